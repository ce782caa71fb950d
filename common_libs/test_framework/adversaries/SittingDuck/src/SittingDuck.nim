## SittingDuck: joins the battle and then does nothing at all: it never moves, turns or fires.

import bot_client

proc onTick(t: Tick): Intent =
  Intent() # all zero: stand still, hold fire

runBot(onTick)
