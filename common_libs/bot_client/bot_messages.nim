## What a bot receives and sends, as Nim types, and their JSON form on the wire.
##
## Decoding is lenient where the wire varies (members in any order, `type` anywhere, integers or
## decimals with exponents for numbers, `null` for an absent optional member, unknown members and
## unknown event types ignored) and strict where the bot needs a value: a known message that lacks
## one of its required members raises `MessageError`.

import std/math
import wire_json


type
  MessageError* = object of CatchableError
    ## A message the bot cannot use; `msg` says why, on one line.

  GameSetup* = object
    gameType*: string
    arenaWidth*, arenaHeight*: int
    numberOfRounds*: int
    gunCoolingRate*: float
    maxInactivityTurns*: int
    turnTimeout*, readyTimeout*: int  ## microseconds

  BotState* = object
    energy*, x*, y*: float
    direction*, gunDirection*, radarDirection*: float  ## degrees in [0, 360)
    radarSweep*: float   ## the radar's signed movement during the last turn
    speed*: float
    turnRate*, gunTurnRate*, radarTurnRate*: float
    gunHeat*: float      ## the gun fires only at exactly 0
    enemyCount*: int

  BulletState* = object
    bulletId*, ownerId*: int
    power*, x*, y*, direction*: float

  ScannedBot* = object
    ## Another bot inside the sector our radar swept during the turn.
    turnNumber*: int
    scannedBotId*: int
    energy*, x*, y*, direction*, speed*: float

  EventKind* = enum
    BotDeath, BotHitBot, BotHitWall, BulletFired, BulletHitBot, BulletHitBullet, BulletHitWall,
    WonRound

  BotEvent* = object
    ## One event of a tick; which members are set depends on `kind`.
    kind*: EventKind
    turnNumber*: int
    victimId*: int       ## BotDeath, BotHitBot, BotHitWall, BulletHitBot
    botId*: int          ## BotHitBot: the bot that hit the victim
    energy*: float       ## BotHitBot, BulletHitBot: the victim's energy afterwards
    x*, y*: float        ## BotHitBot: the victim's position
    rammed*: bool        ## BotHitBot
    damage*: float       ## BulletHitBot
    bullet*: BulletState ## the four bullet events
    hitBullet*: BulletState ## BulletHitBullet: the other bullet

  Tick* = object
    roundNumber*, turnNumber*: int
    myId*: int
    me*: BotState
    bullets*: seq[BulletState]  ## our bullets in flight
    scans*: seq[ScannedBot]     ## what our radar saw (this turn, and earlier ones not handed over)
    events*: seq[BotEvent]      ## everything else that concerned us, likewise
    skippedTurns*: seq[int]     ## turns the server reported we missed, since the previous tick

  Intent* = object
    ## What the bot wants for the next turn. It is sent whole every turn: a field left at its
    ## default means 0 or false, never "as before".
    targetSpeed*: float    ## -8 .. 8
    turnRate*: float       ## body, degrees per turn, at most 10 - 0.75 * |speed|
    gunTurnRate*: float    ## at most 20
    radarTurnRate*: float  ## at most 45
    firepower*: float      ## 0 = hold fire, else 0.1 .. 3 (fires only with a cold gun)
    adjustGunForBodyTurn*, adjustRadarForBodyTurn*, adjustRadarForGunTurn*: bool
    rescan*: bool
    fireAssist*: bool

proc bad(msg: string) {.noreturn.} =
  raise newException(MessageError, msg)

proc parseMessage*(text: string): JNode =
  ## The message as a JSON object with a string `type`.
  try:
    result = parseJsonText(text)
  except JsonError as e:
    bad("message is not JSON: " & e.msg)
  if result.kind != jObject:
    bad("message is not a JSON object")
  let t = result{"type"}
  if t == nil or t.kind != jString:
    bad("message without a string \"type\"")

proc messageType*(m: JNode): string = m{"type"}.str

# ------------------------------------------------------------------------------------- members

proc member(n: JNode, key, where: string): JNode =
  result = n{key}
  if result.isAbsent:
    bad(where & " has no \"" & key & "\"")

proc numberAt(n: JNode, key, where: string): float =
  let v = n.member(key, where)
  if v.kind != jNumber: bad(where & "." & key & " is not a number")
  v.num

proc intAt(n: JNode, key, where: string): int =
  let v = n.member(key, where)
  if v.kind == jNumber:
    if v.isInt: return int(v.intValue)
    if v.num == trunc(v.num) and abs(v.num) < 1e15: return int(v.num)
  bad(where & "." & key & " is not an integer")

proc boolAt(n: JNode, key, where: string): bool =
  let v = n.member(key, where)
  if v.kind != jBool: bad(where & "." & key & " is not true or false")
  v.b

proc objAt(n: JNode, key, where: string): JNode =
  result = n.member(key, where)
  if result.kind != jObject: bad(where & "." & key & " is not an object")

proc arrAt(n: JNode, key, where: string): seq[JNode] =
  let v = n.member(key, where)
  if v.kind != jArray: bad(where & "." & key & " is not an array")
  v.items

proc optString(n: JNode, key: string): string =
  let v = n{key}
  if v != nil and v.kind == jString: v.str else: ""

proc optInt(n: JNode, key: string, fallback: int): int =
  let v = n{key}
  if v != nil and v.kind == jNumber and v.isInt: int(v.intValue) else: fallback

# ------------------------------------------------------------------------------------- decoding

proc decodeGameSetup*(m: JNode): GameSetup =
  let s = m.objAt("gameSetup", "GameStartedEventForBot")
  const where = "gameSetup"
  GameSetup(gameType: s.optString("gameType"),
    arenaWidth: s.intAt("arenaWidth", where), arenaHeight: s.intAt("arenaHeight", where),
    numberOfRounds: s.intAt("numberOfRounds", where),
    gunCoolingRate: s.numberAt("gunCoolingRate", where),
    maxInactivityTurns: s.intAt("maxInactivityTurns", where),
    turnTimeout: s.intAt("turnTimeout", where), readyTimeout: s.intAt("readyTimeout", where))

proc decodeBullet(b: JNode, where: string): BulletState =
  if b.kind != jObject: bad(where & " is not an object")
  BulletState(bulletId: b.intAt("bulletId", where), ownerId: b.intAt("ownerId", where),
    power: b.numberAt("power", where), x: b.numberAt("x", where), y: b.numberAt("y", where),
    direction: b.numberAt("direction", where))

proc decodeBotState(s: JNode): BotState =
  const where = "botState"
  BotState(energy: s.numberAt("energy", where), x: s.numberAt("x", where), y: s.numberAt("y", where),
    direction: s.numberAt("direction", where), gunDirection: s.numberAt("gunDirection", where),
    radarDirection: s.numberAt("radarDirection", where), radarSweep: s.numberAt("radarSweep", where),
    speed: s.numberAt("speed", where), turnRate: s.numberAt("turnRate", where),
    gunTurnRate: s.numberAt("gunTurnRate", where), radarTurnRate: s.numberAt("radarTurnRate", where),
    gunHeat: s.numberAt("gunHeat", where), enemyCount: s.intAt("enemyCount", where))

proc decodeTick*(m: JNode, myId: int): Tick =
  ## A TickEventForBot. Events of types a bot does not handle are left out.
  const where = "TickEventForBot"
  result.roundNumber = m.intAt("roundNumber", where)
  result.turnNumber = m.intAt("turnNumber", where)
  result.myId = myId
  result.me = decodeBotState(m.objAt("botState", where))
  for b in m.arrAt("bulletStates", where):
    result.bullets.add decodeBullet(b, "bulletStates[]")
  for e in m.arrAt("events", where):
    if e.kind != jObject: bad("events[] holds something that is not an object")
    let t = e{"type"}
    if t == nil or t.kind != jString: bad("events[] holds an event without a string \"type\"")
    let kind = t.str
    let w = kind
    let turn = e.optInt("turnNumber", result.turnNumber)
    var ev = BotEvent(turnNumber: turn)
    case kind
    of "ScannedBotEvent":
      result.scans.add ScannedBot(turnNumber: turn, scannedBotId: e.intAt("scannedBotId", w),
        energy: e.numberAt("energy", w), x: e.numberAt("x", w), y: e.numberAt("y", w),
        direction: e.numberAt("direction", w), speed: e.numberAt("speed", w))
      continue
    of "BotDeathEvent":
      ev.kind = BotDeath
      ev.victimId = e.intAt("victimId", w)
    of "BotHitBotEvent":
      ev.kind = BotHitBot
      ev.victimId = e.intAt("victimId", w)
      ev.botId = e.intAt("botId", w)
      ev.energy = e.numberAt("energy", w)
      ev.x = e.numberAt("x", w)
      ev.y = e.numberAt("y", w)
      ev.rammed = e.boolAt("rammed", w)
    of "BotHitWallEvent":
      ev.kind = BotHitWall
      ev.victimId = e.intAt("victimId", w)
    of "BulletFiredEvent":
      ev.kind = BulletFired
      ev.bullet = decodeBullet(e.member("bullet", w), w & ".bullet")
    of "BulletHitBotEvent":
      ev.kind = BulletHitBot
      ev.victimId = e.intAt("victimId", w)
      ev.bullet = decodeBullet(e.member("bullet", w), w & ".bullet")
      ev.damage = e.numberAt("damage", w)
      ev.energy = e.numberAt("energy", w)
    of "BulletHitBulletEvent":
      ev.kind = BulletHitBullet
      ev.bullet = decodeBullet(e.member("bullet", w), w & ".bullet")
      ev.hitBullet = decodeBullet(e.member("hitBullet", w), w & ".hitBullet")
    of "BulletHitWallEvent":
      ev.kind = BulletHitWall
      ev.bullet = decodeBullet(e.member("bullet", w), w & ".bullet")
    of "WonRoundEvent":
      ev.kind = WonRound
    else:
      continue  # team messages and anything newer: nothing this client handles
    result.events.add ev

proc decodeMyId*(m: JNode): int = m.intAt("myId", "GameStartedEventForBot")
proc decodeRoundNumber*(m: JNode): int = m.intAt("roundNumber", "RoundStartedEvent")
proc decodeSkippedTurn*(m: JNode): int = m.intAt("turnNumber", "SkippedTurnEvent")

proc decodeSessionId*(m: JNode): string =
  let v = m.member("sessionId", "ServerHandshake")
  if v.kind != jString or v.str.len == 0: bad("ServerHandshake.sessionId is not a non-empty string")
  v.str

# ------------------------------------------------------------------------------------- encoding

proc jsonNumber(v: float): string =
  ## JSON has no NaN or infinity: a bot's arithmetic slip becomes 0 rather than a broken message.
  if classify(v) in {fcNan, fcInf, fcNegInf}: "0.0" else: $v

proc encodeIntent*(i: Intent): string =
  ## The complete BotIntent: every movement and firing member, every flag.
  result = "{\"type\":\"BotIntent\"" &
    ",\"targetSpeed\":" & jsonNumber(i.targetSpeed) &
    ",\"turnRate\":" & jsonNumber(i.turnRate) &
    ",\"gunTurnRate\":" & jsonNumber(i.gunTurnRate) &
    ",\"radarTurnRate\":" & jsonNumber(i.radarTurnRate) &
    ",\"firepower\":" & jsonNumber(i.firepower) &
    ",\"adjustGunForBodyTurn\":" & $i.adjustGunForBodyTurn &
    ",\"adjustRadarForBodyTurn\":" & $i.adjustRadarForBodyTurn &
    ",\"adjustRadarForGunTurn\":" & $i.adjustRadarForGunTurn &
    ",\"rescan\":" & $i.rescan &
    ",\"fireAssist\":" & $i.fireAssist & "}"

const BotReadyMessage* = "{\"type\":\"BotReady\"}"
