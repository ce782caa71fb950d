## Bumper: a test bot that goes where the rules about contact apply. It rams the bot its radar saw
## last (bot collisions, ramming); with nobody in sight it drives into the nearest wall and then
## along it, in turns of 40 (wall hits, and a bot pressing into a wall); and once its energy is below
## 10 it turns away from what it rams and fires all of its energy but 1e-7 away (power 3, the whole
## firepower as cost), which leaves it disabled while it still moves (a disabled bot keeps its speed
## and turn rates). It never aims.

import bot_client

const
  RamMemory = 8       ## turns a scan stays worth chasing
  Phase = 40          ## turns into the wall, then turns along it
  LowEnergy = 10.0
  Leftover = 1e-7     ## energy kept when firing itself down: below the disabled threshold of 1e-6

type Seen = object
  known: bool
  turn: int
  x, y: float

var
  arenaW = 800.0
  arenaH = 600.0
  target: Seen

proc onRound(r: RoundInfo) =
  arenaW = float(r.setup.arenaWidth)
  arenaH = float(r.setup.arenaHeight)
  target = Seen()

proc nearestWall(x, y: float): float =
  ## The direction that points straight at the nearest wall.
  var best = x
  result = 180.0
  if arenaW - x < best: (best, result) = (arenaW - x, 0.0)
  if y < best: (best, result) = (y, 270.0)
  if arenaH - y < best: (best, result) = (arenaH - y, 90.0)

proc onTick(t: Tick): Intent =
  let me = t.me
  result.radarTurnRate = 45.0
  result.targetSpeed = 8.0
  for s in t.scans:
    target = Seen(known: true, turn: s.turnNumber, x: s.x, y: s.y)
  let low = me.energy < LowEnergy
  let chasing = target.known and t.turnNumber - target.turn <= RamMemory
  let heading =
    if chasing and low:
      # Away from what it rammed: the gun turns with the body, so the shot below flies away too.
      angleTo(me.x, me.y, target.x, target.y) + 180.0
    elif chasing:
      angleTo(me.x, me.y, target.x, target.y)
    elif (t.turnNumber div Phase) mod 2 == 0:
      nearestWall(me.x, me.y)
    else:
      nearestWall(me.x, me.y) + 90.0
  result.turnRate = angleDelta(me.direction, heading)
  if low and me.gunHeat == 0.0 and abs(angleDelta(me.direction, heading)) < 10.0:
    # More than 3 is fired at power 3 but costs all of it.
    result.firepower = me.energy - Leftover

runBot(onTick, onRound)
