## Vireo: finds its enemy with a sweeping radar, keeps it locked, aims where the enemy will be when
## the bullet gets there (following its current arc) and fires when the gun is on that spot, while
## circling the enemy at a steady distance, away from the walls, and turning back whenever the
## enemy fires. No randomness and no clock: the same positions play out the same way every time.
##
## Turn mechanics this relies on: an intent answering the tick of turn n takes effect in turn n+1;
## a bullet fired then starts from our position of turn n along the gun direction of turn n; in turn
## n+k it is k steps out and hits a bot that its next step (k to k+1 steps) passes, the bot where it
## is after its k-th move (hits are tested one step ahead, so a bullet meets a bot up to one step
## before reaching it); the gun
## fires only when its heat is exactly 0 (3 at round start, cooling 0.1 per turn); the radar only
## sees bots inside the sector it swept during the turn, so it must keep crossing the enemy. With
## the three adjust flags set, body, gun and radar turn independently by their own rates.

import std/math
import bot_client

const
  BotRadius = 18.0
  WallStick = 120.0        ## how far ahead the path must stay inside the arena
  WallMargin = 30.0
  PreferredDistance = 280.0
  MaxSpeed = 8.0
  RadarOvershoot = 12.0    ## degrees past the enemy, so next turn's sweep crosses it again

type
  Enemy = object
    known: bool
    id: int
    seenTurn: int
    x, y, direction, speed, energy: float
    turnPerTurn: float     ## its heading change per turn, from the last two sightings

var
  arenaW = 800.0
  arenaH = 600.0
  enemy: Enemy
  orbitSign = 1.0          ## +1: counter-clockwise around the enemy, -1: clockwise
  firesSeen = 0

proc clampTo(v, limit: float): float = max(-limit, min(limit, v))

proc bulletSpeed(power: float): float = 20.0 - 3.0 * power

proc damageOf(power: float): float =
  result = 4.0 * power
  if power > 1.0: result += 2.0 * (power - 1.0)

proc choosePower(distance, myEnergy, enemyEnergy: float, still: bool): float =
  # A still enemy is hit at any distance: then the heaviest bullet does most damage per turn.
  result = if still or distance < 250: 3.0 elif distance < 500: 2.4 else: 1.8
  # No more than what kills: a lighter bullet flies faster and costs less.
  let killing = if enemyEnergy <= 4.0: enemyEnergy / 4.0 else: (enemyEnergy + 2.0) / 6.0
  result = min(result, max(killing + 0.05, 0.1))
  # Keep a reserve: a tank that shoots itself empty is disabled.
  result = min(result, (myEnergy - 0.5) / 5.0)
  if result < 0.1: result = 0.0

proc inArena(x, y, margin: float): bool =
  x >= margin and y >= margin and x <= arenaW - margin and y <= arenaH - margin

proc interceptAim(fromX, fromY: float, e: Enemy, power: float): float =
  ## The direction in which a bullet fired from (fromX, fromY) meets the enemy, assuming it keeps
  ## its speed and its rate of turn (stopping at a wall). After the enemy's k-th move the bullet is
  ## k steps out and its hit is tested along the step to k+1: the enemy is met once it is within
  ## (k+1) steps.
  var x = e.x
  var y = e.y
  var heading = e.direction
  let speed = bulletSpeed(power)
  for k in 1 .. 120:
    let nx = x + cos(degToRad(heading)) * e.speed
    let ny = y + sin(degToRad(heading)) * e.speed
    if inArena(nx, ny, BotRadius):
      x = nx
      y = ny
    heading += e.turnPerTurn
    if hypot(x - fromX, y - fromY) <= float(k + 1) * speed:
      break
  angleTo(fromX, fromY, x, y)

proc observe(t: Tick) =
  for s in t.scans:
    if enemy.known and enemy.id == s.scannedBotId and s.turnNumber > enemy.seenTurn:
      let turns = float(s.turnNumber - enemy.seenTurn)
      enemy.turnPerTurn = clampTo(angleDelta(enemy.direction, s.direction) / turns, 10.0)
      # An energy drop the size of a shot, with no hit of ours explaining it: the enemy fired.
      let drop = enemy.energy - s.energy
      if drop >= 0.1 and drop <= 3.0:
        var hitByUs = false
        for e in t.events:
          if e.kind == BulletHitBot and e.victimId == s.scannedBotId: hitByUs = true
        if not hitByUs:
          inc firesSeen
          # Turn back on every other shot: aiming at where we were heading then misses.
          if firesSeen mod 2 == 0: orbitSign = -orbitSign
    else:
      enemy.turnPerTurn = 0.0
    enemy.known = true
    enemy.id = s.scannedBotId
    enemy.seenTurn = s.turnNumber
    enemy.x = s.x
    enemy.y = s.y
    enemy.direction = s.direction
    enemy.speed = s.speed
    enemy.energy = s.energy
  for e in t.events:
    if e.kind == BotDeath and e.victimId == enemy.id:
      enemy.known = false
    if e.kind == BotHitWall and e.victimId == t.myId:
      orbitSign = -orbitSign

proc drive(me: BotState, heading: float, speed: float, i: var Intent) =
  ## Heads for `heading`, backwards when that needs less turning.
  let forward = angleDelta(me.direction, heading)
  if abs(forward) <= 90.0:
    i.turnRate = forward
    i.targetSpeed = speed
  else:
    i.turnRate = angleDelta(me.direction, heading + 180.0)
    i.targetSpeed = -speed

proc orbitHeading(me: BotState, bearing, distance: float): float =
  ## Square to the enemy, leaning in or out toward the preferred distance, bent away from walls.
  let lean = clamp((distance - PreferredDistance) / 6.0, -40.0, 40.0)
  for attempt in 0 .. 1:
    var heading = bearing + orbitSign * (90.0 - lean)
    for step in 0 .. 36:
      let rad = degToRad(heading)
      if inArena(me.x + cos(rad) * WallStick, me.y + sin(rad) * WallStick, WallMargin):
        return heading
      heading -= orbitSign * 5.0 # swing toward the enemy's side until the path is clear
    orbitSign = -orbitSign
  angleTo(me.x, me.y, arenaW / 2.0, arenaH / 2.0)

proc onRound(r: RoundInfo) =
  arenaW = float(r.setup.arenaWidth)
  arenaH = float(r.setup.arenaHeight)
  enemy = Enemy()
  orbitSign = 1.0
  firesSeen = 0

proc onTick(t: Tick): Intent =
  let me = t.me
  result.adjustGunForBodyTurn = true
  result.adjustRadarForBodyTurn = true
  result.adjustRadarForGunTurn = true
  observe(t)

  if not enemy.known or t.turnNumber - enemy.seenTurn > 2:
    # Search: full radar sweep, gun along, head for the middle of the arena.
    result.radarTurnRate = 45.0
    result.gunTurnRate = 20.0
    drive(me, angleTo(me.x, me.y, arenaW / 2.0, arenaH / 2.0), 4.0, result)
    return

  let distance = hypot(enemy.x - me.x, enemy.y - me.y)
  let bearing = angleTo(me.x, me.y, enemy.x, enemy.y)

  # Radar: past the enemy by a margin, so the next sweep crosses it again.
  let radarOff = angleDelta(me.radarDirection, bearing)
  result.radarTurnRate = clampTo(radarOff + (if radarOff >= 0: RadarOvershoot else: -RadarOvershoot), 45.0)

  # Gun: a bullet fired now leaves from here along the gun's current direction. Fire if that
  # direction meets the enemy; turn toward the aim for the turn after.
  let power = choosePower(distance, me.energy, enemy.energy,
                          enemy.speed == 0.0 and enemy.turnPerTurn == 0.0)
  let aimPower = if power > 0: power else: 2.0
  let aimNow = interceptAim(me.x, me.y, enemy, aimPower)
  let tolerance = radToDeg(arcsin(min(1.0, (BotRadius - 3.0) / max(distance, BotRadius))))
  if power > 0 and me.gunHeat == 0.0 and abs(angleDelta(me.gunDirection, aimNow)) <= tolerance:
    result.firepower = power
  let nextX = me.x + cos(degToRad(me.direction)) * me.speed
  let nextY = me.y + sin(degToRad(me.direction)) * me.speed
  var ahead = enemy
  ahead.x += cos(degToRad(enemy.direction)) * enemy.speed
  ahead.y += sin(degToRad(enemy.direction)) * enemy.speed
  ahead.direction += enemy.turnPerTurn
  result.gunTurnRate = clampTo(angleDelta(me.gunDirection, interceptAim(nextX, nextY, ahead, aimPower)), 20.0)

  # Body: circle the enemy.
  drive(me, orbitHeading(me, bearing, distance), MaxSpeed, result)

runBot(onTick, onRound)
