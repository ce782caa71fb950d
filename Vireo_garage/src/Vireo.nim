## Vireo: finds its enemy with a sweeping radar, keeps it locked, aims ahead of it (linear
## prediction) and fires when the gun is on target, while orbiting it away from the walls.
## No randomness and no clock: the same battle plays out the same way every time.

import std/math
import bot_client

const
  WallMargin = 70.0
  OrbitSpeed = 6.0
  PreferredDistance = 250.0

type
  Target = object
    known: bool
    seenTurn: int
    x, y, direction, speed, distance, energy: float

var
  arenaW = 800.0
  arenaH = 600.0
  target: Target
  orbitSign = 1.0 # +1 orbits counter-clockwise around the target, -1 clockwise

proc clampTo(v, limit: float): float = max(-limit, min(limit, v))

proc bulletSpeed(power: float): float = 20.0 - 3.0 * power

proc choosePower(distance, energy: float): float =
  result = if distance < 200: 3.0 elif distance < 450: 2.0 else: 1.2
  # Keep a reserve: a tank that shoots itself empty stops being able to fight back.
  result = min(result, energy / 4.0)
  if result < 0.1: result = 0.0

proc predictedAim(me: TankState, t: Target, power: float): float =
  ## Direction to where a target on a straight course will be when our bullet gets there.
  var px = t.x
  var py = t.y
  let rad = degToRad(t.direction)
  for _ in 0 ..< 12:
    let flight = hypot(px - me.x, py - me.y) / bulletSpeed(power)
    px = clamp(t.x + cos(rad) * t.speed * flight, 18.0, arenaW - 18.0)
    py = clamp(t.y + sin(rad) * t.speed * flight, 18.0, arenaH - 18.0)
  angleTo(me.x, me.y, px, py)

proc nearWall(x, y: float): bool =
  x < WallMargin or y < WallMargin or x > arenaW - WallMargin or y > arenaH - WallMargin

proc steer(me: TankState, wanted: float): float =
  angleDelta(me.direction, wanted)

proc onRound(a: ArenaInfo) =
  arenaW = a.width
  arenaH = a.height
  target = Target()
  orbitSign = 1.0

proc onTick(t: Tick): Intent =
  let me = t.me
  for s in t.scans:
    target = Target(known: true, seenTurn: t.turn, x: s.x, y: s.y, direction: s.direction,
                    speed: s.speed, distance: s.distance, energy: s.energy)
  for e in t.events:
    if e.kind == "bot_died" and e.name.len > 0:
      target.known = false

  let locked = target.known and t.turn - target.seenTurn <= 1
  if not locked:
    # Search: full-speed radar sweep, drift toward the middle of the arena.
    result.radarTurn = 45.0
    result.gunTurn = 20.0
    result.bodyTurn = steer(me, angleTo(me.x, me.y, arenaW / 2, arenaH / 2))
    result.targetSpeed = 3.0
    return

  let bearing = angleTo(me.x, me.y, target.x, target.y)
  # Radar: aim past the target so that next turn's sweep crosses it again.
  let radarOff = angleDelta(me.radarDirection, bearing)
  result.radarTurn = clampTo(radarOff + (if radarOff >= 0: 10.0 else: -10.0), 45.0)

  # Gun: turn toward the predicted spot; fire once the turn left is within the target's width.
  let power = choosePower(target.distance, me.energy)
  let aim = predictedAim(me, target, max(power, 1.0))
  let gunOff = angleDelta(me.gunDirection, aim)
  result.gunTurn = clampTo(gunOff, 20.0)
  let leftAfterTurn = abs(gunOff - result.gunTurn)
  let tolerance = radToDeg(arctan2(12.0, max(target.distance, 1.0)))
  if power > 0 and me.gunHeat == 0 and leftAfterTurn <= tolerance:
    result.firePower = power

  # Body: orbit the target, closing in or backing off toward the preferred distance.
  let correction = clamp((target.distance - PreferredDistance) / 8.0, -35.0, 35.0)
  var heading = bearing + orbitSign * (90.0 - correction)
  let rad = degToRad(heading)
  if nearWall(me.x + cos(rad) * 40.0, me.y + sin(rad) * 40.0):
    orbitSign = -orbitSign
    heading = bearing + orbitSign * (90.0 - correction)
  let turn = steer(me, heading)
  result.bodyTurn = turn
  # Slow down for sharp turns, so the tank does not run into a wall while coming round.
  result.targetSpeed = if abs(turn) > 60: 2.0 else: OrbitSpeed

runBot("Vireo", onTick, onRound)
