## Mirror: a test bot that prints on standard output what the client handed it, one line per round
## and per tick, and answers each tick with an intent that depends on the turn number, so that a
## test can check both what the client decoded and what it sent.
##
## Turn n's intent: targetSpeed n, turnRate -n, firepower 1.5 on even turns (else 0), rescan on odd
## turns; every other field stays at its default. With MIRROR_RAISE_AT=n the tick handler raises
## at turn n instead, like a bot with a bug.

import std/[os, strutils]
import bot_client

let raiseAt = getEnv("MIRROR_RAISE_AT")

proc show(v: float): string = formatFloat(v, ffDecimal, 4)

proc onRound(r: RoundInfo) =
  echo "round ", r.roundNumber, " myId=", r.myId, " arena=", r.setup.arenaWidth, "x",
    r.setup.arenaHeight, " rounds=", r.setup.numberOfRounds, " cooling=",
    show(r.setup.gunCoolingRate), " turnTimeout=", r.setup.turnTimeout
  stdout.flushFile

proc onTick(t: Tick): Intent =
  var line = "tick round=" & $t.roundNumber & " turn=" & $t.turnNumber & " myId=" & $t.myId
  let m = t.me
  line.add " x=" & show(m.x) & " y=" & show(m.y) & " energy=" & show(m.energy) &
    " dir=" & show(m.direction) & " gun=" & show(m.gunDirection) & " radar=" &
    show(m.radarDirection) & " sweep=" & show(m.radarSweep) & " speed=" & show(m.speed) &
    " heat=" & show(m.gunHeat) & " enemies=" & $m.enemyCount
  var parts: seq[string]
  for b in t.bullets: parts.add $b.bulletId & "@" & show(b.x) & "," & show(b.y)
  line.add " bullets=[" & parts.join(" ") & "]"
  parts.setLen(0)
  for s in t.scans: parts.add $s.scannedBotId & "@" & show(s.x) & "," & show(s.y) & "/" & $s.turnNumber
  line.add " scans=[" & parts.join(" ") & "]"
  parts.setLen(0)
  for e in t.events: parts.add $e.kind & "/" & $e.turnNumber
  line.add " events=[" & parts.join(" ") & "]"
  parts.setLen(0)
  for s in t.skippedTurns: parts.add $s
  line.add " skipped=[" & parts.join(" ") & "]"
  echo line
  stdout.flushFile
  if raiseAt == $t.turnNumber:
    raise newException(ValueError, "raised on purpose at turn " & raiseAt & "\nsecond line")
  let n = float(t.turnNumber)
  Intent(targetSpeed: n, turnRate: -n, firepower: (if t.turnNumber mod 2 == 0: 1.5 else: 0.0),
         rescan: t.turnNumber mod 2 == 1)

runBot(onTick, onRound)
