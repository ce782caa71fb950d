## Rover: a sample opponent for Vireo's tests. It drives at full speed in arcs whose bend changes
## every few dozen turns, turns toward the middle of the arena near a wall, keeps its radar on the
## last bot it saw and fires where that bot will be if it goes straight on (linear lead), harder
## when it is close.

import std/math
import bot_client

const
  Bends = [6.0, -4.0, 2.0, -6.0, 4.0, -2.0]  ## degrees per turn, one leg after the other
  LegTurns = 37
  WallMargin = 90.0

type Seen = object
  known: bool
  turn: int
  x, y, direction, speed: float

var
  arenaW = 800.0
  arenaH = 600.0
  target: Seen

proc onRound(r: RoundInfo) =
  arenaW = float(r.setup.arenaWidth)
  arenaH = float(r.setup.arenaHeight)
  target = Seen()

proc onTick(t: Tick): Intent =
  let me = t.me
  result.adjustGunForBodyTurn = true
  result.adjustRadarForBodyTurn = true
  result.adjustRadarForGunTurn = true
  for s in t.scans:
    target = Seen(known: true, turn: s.turnNumber, x: s.x, y: s.y, direction: s.direction,
                  speed: s.speed)

  result.targetSpeed = 8.0
  result.turnRate = Bends[(t.turnNumber div LegTurns) mod Bends.len]
  if me.x < WallMargin or me.y < WallMargin or me.x > arenaW - WallMargin or
      me.y > arenaH - WallMargin:
    result.turnRate = angleDelta(me.direction, angleTo(me.x, me.y, arenaW / 2.0, arenaH / 2.0))

  if not target.known or t.turnNumber - target.turn > 3:
    result.radarTurnRate = 45.0
    result.gunTurnRate = 20.0
    return
  let bearing = angleTo(me.x, me.y, target.x, target.y)
  let radarOff = angleDelta(me.radarDirection, bearing)
  result.radarTurnRate = radarOff + (if radarOff >= 0: 15.0 else: -15.0)
  let distance = hypot(target.x - me.x, target.y - me.y)
  let power = if distance < 300: 2.5 else: 1.5
  let flight = distance / (20.0 - 3.0 * power)
  let aim = angleTo(me.x, me.y,
    clamp(target.x + cos(degToRad(target.direction)) * target.speed * flight, 18.0, arenaW - 18.0),
    clamp(target.y + sin(degToRad(target.direction)) * target.speed * flight, 18.0, arenaH - 18.0))
  let gunOff = angleDelta(me.gunDirection, aim)
  result.gunTurnRate = gunOff
  if me.gunHeat == 0.0 and abs(gunOff) < 3.0 and me.energy > 3.0:
    result.firepower = power

runBot(onTick, onRound)
