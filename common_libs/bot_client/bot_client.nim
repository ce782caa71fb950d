## Client side of the arena's line protocol, shared by every bot.
##
## A bot calls `runBot` with its name and a tick handler. The client connects to the server named
## by the SERVER_URL environment variable ("ws://host:port"; the transport is plain JSON lines over
## TCP), joins under that name, answers each tick with the handler's intent and returns when the
## server closes the connection, which it does once the battle is over.
##
## Geometry: x to the right, y up, origin bottom-left; angles in degrees, 0 along +x, growing
## counter-clockwise. Turn amounts in an intent are per turn; the server clamps them to what the
## tank can do.

import std/[json, math, net, os, strutils]

type
  TankState* = object
    name*: string
    x*, y*, energy*, direction*, gunDirection*, radarDirection*, speed*, gunHeat*: float

  ScannedBot* = object
    name*: string
    x*, y*, energy*, direction*, speed*, distance*, bearing*: float

  BotEvent* = object
    kind*: string   ## "bullet_hit", "hit_by_bullet", "hit_wall", "hit_bot" or "bot_died"
    name*: string   ## the other bot: victim, shooter, rammed or dead bot; empty for walls
    damage*: float  ## bullet damage, for the two bullet events
    bearing*: float ## where a bullet that hit us came from

  Tick* = object
    round*, turn*: int
    me*: TankState
    scans*: seq[ScannedBot]  ## bots our radar swept over last turn
    events*: seq[BotEvent]   ## what happened to us last turn

  Intent* = object
    targetSpeed*: float  ## -8 .. 8
    bodyTurn*: float     ## degrees this turn, at most 10 - 0.75 * |speed|
    gunTurn*: float      ## degrees this turn, at most 20
    radarTurn*: float    ## degrees this turn, at most 45
    firePower*: float    ## 0 = hold fire, else 0.1 .. 3 (fires only with a cold gun)

  ArenaInfo* = object
    round*: int
    width*, height*: float

  TickHandler* = proc (t: Tick): Intent
  RoundHandler* = proc (a: ArenaInfo)

  ServerAddress* = tuple[host: string, port: Port]

proc normalizeAngle*(deg: float): float =
  ## The same direction in [0, 360).
  result = floorMod(deg, 360.0)
  if result >= 360.0: result = 0.0

proc angleDelta*(fromDeg, toDeg: float): float =
  ## The turn in (-180, 180] that brings `fromDeg` onto `toDeg`.
  result = normalizeAngle(toDeg - fromDeg)
  if result > 180.0: result -= 360.0

proc angleTo*(x, y, tx, ty: float): float =
  normalizeAngle(radToDeg(arctan2(ty - y, tx - x)))

proc parseServerUrl*(url: string): ServerAddress =
  ## "ws://host:port[/path]". "localhost" becomes 127.0.0.1, where the server listens.
  const prefix = "ws://"
  if not url.startsWith(prefix):
    raise newException(ValueError, "server URL must start with ws://, got \"" & url & "\"")
  var rest = url[prefix.len .. ^1]
  let slash = rest.find('/')
  if slash >= 0: rest = rest[0 ..< slash]
  let colon = rest.rfind(':')
  if colon <= 0 or colon == rest.high:
    raise newException(ValueError, "server URL needs a host and a port: \"" & url & "\"")
  var port: int
  try:
    port = parseInt(rest[colon + 1 .. ^1])
  except ValueError:
    port = -1
  if port < 1 or port > 65535:
    raise newException(ValueError, "bad port in server URL \"" & url & "\"")
  var host = rest[0 ..< colon]
  if host == "localhost": host = "127.0.0.1"
  (host: host, port: Port(port))

proc floatAt(n: JsonNode, key: string): float =
  let v = n{key}
  if v == nil: 0.0
  elif v.kind == JFloat: v.getFloat
  elif v.kind == JInt: float(v.getInt)
  else: 0.0

proc parseTick*(m: JsonNode): Tick =
  result.round = m{"round"}.getInt
  result.turn = m{"turn"}.getInt
  let me = m{"me"}
  if me != nil:
    result.me = TankState(name: me{"name"}.getStr, x: me.floatAt("x"), y: me.floatAt("y"),
      energy: me.floatAt("energy"), direction: me.floatAt("direction"),
      gunDirection: me.floatAt("gunDirection"), radarDirection: me.floatAt("radarDirection"),
      speed: me.floatAt("speed"), gunHeat: me.floatAt("gunHeat"))
  for s in m{"scans"}.getElems:
    result.scans.add ScannedBot(name: s{"name"}.getStr, x: s.floatAt("x"), y: s.floatAt("y"),
      energy: s.floatAt("energy"), direction: s.floatAt("direction"), speed: s.floatAt("speed"),
      distance: s.floatAt("distance"), bearing: s.floatAt("bearing"))
  for e in m{"events"}.getElems:
    var name = e{"name"}.getStr
    if name.len == 0: name = e{"victim"}.getStr
    if name.len == 0: name = e{"shooter"}.getStr
    result.events.add BotEvent(kind: e{"type"}.getStr, name: name, damage: e.floatAt("damage"),
      bearing: e.floatAt("bearing"))

proc finiteOr0(v: float): float =
  ## JSON has no NaN or infinity; a bot's arithmetic slip must not break the line.
  if classify(v) in {fcNan, fcInf, fcNegInf}: 0.0 else: v

proc intentMessage*(turn: int, i: Intent): string =
  $(%*{"type": "intent", "turn": turn, "targetSpeed": finiteOr0(i.targetSpeed),
       "bodyTurn": finiteOr0(i.bodyTurn), "gunTurn": finiteOr0(i.gunTurn),
       "radarTurn": finiteOr0(i.radarTurn), "firePower": finiteOr0(i.firePower)})

proc fail(msg: string) {.noreturn.} =
  stderr.writeLine(msg)
  quit(1)

proc runBot*(name: string, onTick: TickHandler, onRound: RoundHandler = nil) =
  ## Plays until the server closes the connection, then returns.
  let url = getEnv("SERVER_URL")
  if url.len == 0:
    fail(name & ": SERVER_URL is not set (expected ws://host:port)")
  var address: ServerAddress
  try:
    address = parseServerUrl(url)
  except ValueError as e:
    fail(name & ": " & e.msg)
  let sock = newSocket()
  defer: sock.close()
  try:
    sock.connect(address.host, address.port)
    sock.setSockOpt(OptNoDelay, true, level = IPPROTO_TCP.cint)
    sock.send($(%*{"type": "join", "name": name}) & "\n")
  except OSError as e:
    fail(name & ": cannot reach the server at " & url & ": " & e.msg)
  while true:
    var line: string
    try:
      line = sock.recvLine()
    except OSError:
      return # connection reset: the battle is over for us
    if line.len == 0:
      return # closed by the server
    var m: JsonNode
    try:
      m = parseJson(line)
    except JsonParsingError, ValueError:
      fail(name & ": unreadable message from the server: " & line)
    case m{"type"}.getStr
    of "rejected":
      fail(name & ": the server refused us: " & m{"reason"}.getStr)
    of "round_started":
      if onRound != nil:
        onRound(ArenaInfo(round: m{"round"}.getInt, width: m.floatAt("arenaWidth"),
                          height: m.floatAt("arenaHeight")))
    of "tick":
      let t = parseTick(m)
      let answer = onTick(t)
      try:
        sock.send(intentMessage(t.turn, answer) & "\n")
      except OSError:
        return
    else:
      discard # "joined", "died", "round_ended", "battle_ended": nothing to answer
