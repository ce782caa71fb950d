## The client every bot is built on: it joins a Tank Royale server over a WebSocket and turns the
## game's messages into calls of the bot's handlers.
##
## A bot calls `runBot` with a tick handler (and optionally a round handler). The client reads who
## the bot is (see bot_identity), connects to SERVER_URL, answers the server's handshake, reports
## ready when a game starts, calls the tick handler once per tick and sends the intent it returns,
## whole, at once. A tick that is already followed by a newer one when its turn comes (the bot fell
## behind) is not handed over: its scans and events go with the newer tick, which alone is answered.
## When the game ends or is aborted it closes the connection cleanly and returns.
##
## Any failure (no server, a close from the server, a broken frame, a message that makes no sense,
## a handler that raises) ends the program with one line "<bot name>: <why>" on standard error and
## exit status 1.
##
## Geometry: x to the right, y up, origin bottom-left; angles in degrees, 0 along +x, growing
## counter-clockwise.

import std/math
import websocket, bot_messages, bot_identity, textutil, wire_json

export GameSetup, BotState, BulletState, ScannedBot, EventKind, BotEvent, Tick, Intent

type
  RoundInfo* = object
    roundNumber*: int
    myId*: int
    setup*: GameSetup

  TickHandler* = proc (t: Tick): Intent
  RoundHandler* = proc (r: RoundInfo)

  HandlerError = object of CatchableError

proc normalizeAngle*(deg: float): float =
  ## The same direction in [0, 360).
  result = floorMod(deg, 360.0)
  if result >= 360.0: result = 0.0

proc angleDelta*(fromDeg, toDeg: float): float =
  ## The turn in (-180, 180] that brings `fromDeg` onto `toDeg`.
  result = normalizeAngle(toDeg - fromDeg)
  if result > 180.0: result -= 360.0

proc angleTo*(x, y, tx, ty: float): float =
  ## The direction from (x, y) to (tx, ty).
  normalizeAngle(radToDeg(arctan2(ty - y, tx - x)))

proc die(who, msg: string) {.noreturn.} =
  stderr.writeLine(who & ": " & oneLine(msg))
  quit(1)

template guarded(what: string, body: untyped) =
  ## Runs one of the bot's handlers; whatever it raises becomes a HandlerError naming it.
  try:
    body
  except Exception as e:
    raise newException(HandlerError, "the " & what & " handler failed: " & e.msg)

proc isEnd(m: JNode): bool =
  m.messageType in ["GameEndedEventForBot", "GameAbortedEvent"]

proc tickWaiting(queue: seq[JNode]): bool =
  for m in queue:
    if m.messageType == "TickEventForBot": return true
  false

proc play(ws: var WebSocket, id: BotIdentity, onTick: TickHandler, onRound: RoundHandler) =
  let hello = parseMessage(ws.receive(HandshakeTimeoutMs))
  if hello.messageType != "ServerHandshake":
    raise newException(MessageError, "the server's first message is a " & hello.messageType &
      ", not a ServerHandshake")
  ws.send(handshakeMessage(id, decodeSessionId(hello), serverSecret()))
  var myId = 0
  var setup: GameSetup
  var queue: seq[JNode]
  var carried: Tick  # what stale ticks held, for the next tick handed over
  while true:
    if queue.len == 0:
      # Take everything that has already arrived, so that a tick can see whether a newer one
      # waits behind it (up to the end of the game, after which nothing is of use).
      queue.add parseMessage(ws.receive())
      while ws.hasPending() and not queue[^1].isEnd:
        queue.add parseMessage(ws.receive())
    let m = queue[0]
    queue.delete(0)
    case m.messageType
    of "GameStartedEventForBot":
      myId = decodeMyId(m)
      setup = decodeGameSetup(m)
      ws.send(BotReadyMessage)
    of "RoundStartedEvent":
      let info = RoundInfo(roundNumber: decodeRoundNumber(m), myId: myId, setup: setup)
      carried = Tick()
      if onRound != nil:
        guarded("round"): onRound(info)
    of "TickEventForBot":
      var t = decodeTick(m, myId)
      carried.scans.add t.scans
      carried.events.add t.events
      if tickWaiting(queue):
        # The server has moved on already: an answer to this tick would be taken for the newer
        # turn's and keep us a turn behind from then on. Its news go with the newer tick.
        continue
      t.scans = move carried.scans
      t.events = move carried.events
      t.skippedTurns = move carried.skippedTurns
      var intent: Intent
      guarded("tick"): intent = onTick(t)
      ws.send(encodeIntent(intent))
    of "SkippedTurnEvent":
      carried.skippedTurns.add decodeSkippedTurn(m)
    of "GameEndedEventForBot", "GameAbortedEvent":
      ws.close(CloseNormal)
      return
    else:
      discard  # what a bot needs nothing from: round results, a repeated handshake, newer messages

proc runBot*(onTick: TickHandler, onRound: RoundHandler = nil) =
  ## Plays one game from the server's handshake to its end, then returns (the program should then
  ## end with status 0). Never returns on failure: see the module's description.
  var who = programName()
  var ws: WebSocket
  try:
    let id = readIdentity()
    who = id.name
    ws = connect(serverUrl())
    play(ws, id, onTick, onRound)
  except IdentityError as e:
    die(who, e.msg)
  except WebSocketError as e:
    die(who, e.msg)
  except MessageError as e:
    ws.abort(ClosePolicyViolation)
    die(who, e.msg)
  except HandlerError as e:
    ws.abort(CloseInternalError)
    die(who, e.msg)
