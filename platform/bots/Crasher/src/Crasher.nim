## Crasher: a bot that misbehaves on purpose, to check how the platform copes.
## CRASHER_MODE picks how:
##   exit (default)  plays four turns, then exits with code 3 in the middle of the round
##   hang            plays four turns, then stops answering (still connected)
##   slow            stands still and answers every turn 20 ms late, for as long as the battle lasts
##   nojoin          starts but never connects to the server

import std/[os, strutils]
import bot_client

let mode = getEnv("CRASHER_MODE", "exit").toLowerAscii

proc onTick(t: Tick): Intent =
  case mode
  of "slow":
    sleep(20)
  of "hang":
    if t.turnNumber >= 4:
      stderr.writeLine("Crasher: going silent at turn " & $t.turnNumber)
      while true: sleep(1000)
  else:
    if t.turnNumber >= 4:
      stderr.writeLine("Crasher: exiting at turn " & $t.turnNumber)
      quit(3)
  Intent(radarTurnRate: 45.0)

if mode == "nojoin":
  stderr.writeLine("Crasher: not joining")
  while true: sleep(1000)
runBot(onTick)
