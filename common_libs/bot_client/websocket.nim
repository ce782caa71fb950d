## A small WebSocket client (RFC 6455) for bots: one connection, text messages, blocking calls.
##
## Every wait has a deadline or is a blocking wait for the next message on purpose: `poll` on the
## socket, never a busy loop. The socket is non-blocking, close-on-exec, with TCP_NODELAY; writes
## never raise SIGPIPE.
##
## Any failure closes the connection (after a best-effort close frame with a fitting status code
## when the WebSocket was already open) and raises `WebSocketError` whose message is one line.

import std/[base64, posix]
import textutil

type
  WebSocketError* = object of CatchableError
    ## The connection failed and is closed; `msg` says why, on one line.

  WebSocketClosed* = object of WebSocketError
    ## The server sent a close frame; it was answered and the connection is closed.
    code*: int      ## the server's status code, 1005 when it gave none
    reason*: string

  WebSocket* = object
    fd: SocketHandle
    rx: string      ## bytes received, not yet consumed from `rxPos` on
    rxPos: int
    isOpen: bool
    maxMessage: int

  WsUrl* = object
    host*: string        ## without the brackets of an IPv6 literal
    port*: int
    path*: string        ## with the query, "/" when the URL has none
    hostHeader*: string  ## host[:port] as written in the URL

  Frame = object
    fin: bool
    opcode: int
    payload: string

const
  DefaultMaxMessage* = 1 shl 20
    ## The largest message (all its frames together) accepted: far above any a bot receives.
  ConnectTimeoutMs* = 5000
  HandshakeTimeoutMs* = 5000   ## for the whole HTTP upgrade reply
  PartTimeoutMs* = 3000
    ## Once a frame has begun, or a fragmented message, the rest must come within this.
  SendTimeoutMs* = 5000        ## a server that stops reading fails the send after this
  CloseTimeoutMs* = 1000       ## how long a close we start waits for the server's answer
  MaxReplyHead = 8192          ## the HTTP upgrade reply's status line and headers

  CloseNormal* = 1000
  CloseProtocolError* = 1002
  CloseInvalidData* = 1007
  ClosePolicyViolation* = 1008
  CloseTooBig* = 1009
  CloseInternalError* = 1011

  OpContinuation = 0x0
  OpText = 0x1
  OpBinary = 0x2
  OpClose = 0x8
  OpPing = 0x9
  OpPong = 0xA

  AcceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

# ------------------------------------------------------------------------------------- helpers

proc raiseWs(msg: string) {.noreturn.} =
  raise newException(WebSocketError, msg)

proc nowMs(): int64 =
  var ts: Timespec
  discard clock_gettime(ClockId(CLOCK_MONOTONIC), ts)
  int64(ts.tv_sec) * 1000 + int64(ts.tv_nsec) div 1_000_000

proc deadlineIn(ms: int): int64 =
  ## An absolute deadline `ms` from now; -1 (no deadline) for a negative `ms`.
  if ms < 0: -1'i64 else: nowMs() + ms

proc waitFd(fd: SocketHandle, events: cshort, deadline: int64): bool =
  ## Blocks until `fd` is ready for `events` (true) or the deadline passes (false).
  while true:
    var p = TPollfd(fd: cint(fd), events: events)
    let timeout = if deadline < 0: -1 else: int(max(0'i64, deadline - nowMs()))
    let r = poll(addr p, 1, timeout)
    if r > 0: return true
    if r == 0: return false
    if errno != EINTR: raiseWs("poll failed: " & $strerror(errno))

proc validUtf8*(s: openArray[char]): bool =
  ## Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
  var i = 0
  while i < s.len:
    let c = uint8(s[i])
    if c < 0x80:
      inc i
      continue
    var follow = 0
    var lo = 0x80'u8
    var hi = 0xBF'u8
    case c
    of 0xC2'u8 .. 0xDF'u8: follow = 1
    of 0xE0'u8: follow = 2; lo = 0xA0
    of 0xE1'u8 .. 0xEC'u8, 0xEE'u8, 0xEF'u8: follow = 2
    of 0xED'u8: follow = 2; hi = 0x9F
    of 0xF0'u8: follow = 3; lo = 0x90
    of 0xF1'u8 .. 0xF3'u8: follow = 3
    of 0xF4'u8: follow = 3; hi = 0x8F
    else: return false
    if i + follow >= s.len: return false
    let c1 = uint8(s[i + 1])
    if c1 < lo or c1 > hi: return false
    for k in 2 .. follow:
      if (uint8(s[i + k]) and 0xC0) != 0x80: return false
    i += follow + 1
  true

proc validCloseCode(code: int): bool =
  ## Codes a peer may put in a close frame (1004-1006 and 1015 are reserved for local use).
  code in 1000 .. 1003 or code in 1007 .. 1014 or code in 3000 .. 4999

proc parseWsUrl*(url: string): WsUrl =
  ## "ws://host[:port][/path]". Raises ValueError with a one-line message for anything else.
  let lower = url.lowerAscii
  if lower.hasPrefix("wss://"):
    raise newException(ValueError, "server URL \"" & url & "\": wss:// (TLS) is not supported")
  if not lower.hasPrefix("ws://"):
    raise newException(ValueError, "server URL \"" & url & "\" does not start with ws://")
  var rest = url[5 .. ^1]
  let hash = rest.find('#')
  if hash >= 0: rest = rest[0 ..< hash]
  var cut = rest.len
  for i, c in rest:
    if c in {'/', '?'}:
      cut = i
      break
  var authority = rest[0 ..< cut]
  result.path = rest[cut .. ^1]
  if result.path.len == 0 or result.path[0] == '?': result.path = "/" & result.path
  let at = authority.rfindChar('@')
  if at >= 0: authority = authority[at + 1 .. ^1]
  result.hostHeader = authority
  var portText = ""
  if authority.hasPrefix("["):
    let close = authority.find(']')
    if close < 0:
      raise newException(ValueError, "server URL \"" & url & "\": unclosed [ in the host")
    result.host = authority[1 ..< close]
    let after = authority[close + 1 .. ^1]
    if after.len > 0:
      if after[0] != ':':
        raise newException(ValueError, "server URL \"" & url & "\": junk after the host")
      portText = after[1 .. ^1]
  else:
    let colon = authority.rfindChar(':')
    if colon >= 0:
      result.host = authority[0 ..< colon]
      portText = authority[colon + 1 .. ^1]
    else:
      result.host = authority
  if result.host.len == 0:
    raise newException(ValueError, "server URL \"" & url & "\" has no host")
  result.port = 80
  if portText.len > 0:
    var p = 0
    for c in portText:
      if c notin {'0' .. '9'} or p > 65535:
        raise newException(ValueError, "server URL \"" & url & "\" has a bad port")
      p = p * 10 + (ord(c) - ord('0'))
    if p < 1 or p > 65535:
      raise newException(ValueError, "server URL \"" & url & "\" has a bad port")
    result.port = p

const RandomPoolSize = 512

var
  randomPool: array[RandomPoolSize, char]
  randomPoolUsed = RandomPoolSize  ## bytes of `randomPool` already handed out

proc fillFromUrandom(dest: pointer, n: int) =
  ## `n` bytes from the system's random source into `dest`.
  let fd = posix.open("/dev/urandom", O_RDONLY or O_CLOEXEC)
  var got = 0
  if fd >= 0:
    while got < n:
      let r = posix.read(fd, cast[pointer](cast[int](dest) + got), n - got)
      if r > 0: got += r
      elif r < 0 and errno == EINTR: continue
      else: break
    discard posix.close(fd)
  if got < n: raiseWs("no random bytes from /dev/urandom")

proc randomBytes(n: int): string =
  ## `n` bytes (at most the pool's size) from the system's random source, taken from a pool read
  ## in one go: a frame mask per message would otherwise cost an open, a read and a close.
  assert n <= RandomPoolSize
  if randomPoolUsed + n > RandomPoolSize:
    fillFromUrandom(addr randomPool[0], RandomPoolSize)
    randomPoolUsed = 0
  result = newString(n)
  copyMem(addr result[0], addr randomPool[randomPoolUsed], n)
  randomPoolUsed += n

proc hasToken(list, token: string): bool =
  ## Whether the comma-separated header value `list` holds `token` (case-insensitive).
  for item in list.splitOn(','):
    if item.trimmed.lowerAscii == token: return true
  false

proc sha1(data: string): string =
  ## The 20-byte SHA-1 digest of `data` (FIPS 180-4). Only for the handshake's accept key.
  var h = [0x67452301'u32, 0xEFCDAB89'u32, 0x98BADCFE'u32, 0x10325476'u32, 0xC3D2E1F0'u32]
  var msg = data & '\x80'
  while msg.len mod 64 != 56: msg.add '\0'
  let bits = uint64(data.len) * 8
  for shift in countdown(56, 0, 8): msg.add char((bits shr shift) and 0xFF)
  proc rotl(x: uint32, n: int): uint32 = (x shl n) or (x shr (32 - n))
  var w: array[80, uint32]
  for chunk in 0 ..< msg.len div 64:
    for i in 0 ..< 16:
      let o = chunk * 64 + i * 4
      w[i] = uint32(uint8(msg[o])) shl 24 or uint32(uint8(msg[o + 1])) shl 16 or
             uint32(uint8(msg[o + 2])) shl 8 or uint32(uint8(msg[o + 3]))
    for i in 16 ..< 80:
      w[i] = rotl(w[i - 3] xor w[i - 8] xor w[i - 14] xor w[i - 16], 1)
    var (a, b, c, d, e) = (h[0], h[1], h[2], h[3], h[4])
    for i in 0 ..< 80:
      var f, k: uint32
      if i < 20: f = (b and c) or ((not b) and d); k = 0x5A827999'u32
      elif i < 40: f = b xor c xor d; k = 0x6ED9EBA1'u32
      elif i < 60: f = (b and c) or (b and d) or (c and d); k = 0x8F1BBCDC'u32
      else: f = b xor c xor d; k = 0xCA62C1D6'u32
      let t = rotl(a, 5) + f + e + k + w[i]
      e = d
      d = c
      c = rotl(b, 30)
      b = a
      a = t
    h[0] += a
    h[1] += b
    h[2] += c
    h[3] += d
    h[4] += e
  for v in h:
    for shift in countdown(24, 0, 8): result.add char((v shr shift) and 0xFF)

proc acceptKey*(key: string): string =
  ## The Sec-WebSocket-Accept value a server must answer to `key`.
  encode(sha1(key & AcceptGuid))

# ------------------------------------------------------------------------------------- socket

proc closeSocket(ws: var WebSocket) =
  if ws.isOpen:
    ws.isOpen = false
    discard posix.close(ws.fd)

proc openTcp(host: string, port: int): SocketHandle =
  var hints: AddrInfo
  hints.ai_family = AF_UNSPEC
  hints.ai_socktype = SOCK_STREAM
  var found: ptr AddrInfo
  let rc = getaddrinfo(host.cstring, cstring($port), addr hints, found)
  if rc != 0:
    raiseWs("cannot resolve " & host & ": " & $gai_strerror(rc))
  defer: freeAddrInfo(found)
  let deadline = deadlineIn(ConnectTimeoutMs)
  var why = "no address"
  var ai = found
  while ai != nil:
    let fd = socket(ai.ai_family, ai.ai_socktype or SOCK_CLOEXEC, ai.ai_protocol)
    if cint(fd) < 0:
      why = $strerror(errno)
    else:
      discard fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) or O_NONBLOCK)
      if connect(fd, ai.ai_addr, ai.ai_addrlen) == 0 or errno == EINPROGRESS:
        if waitFd(fd, POLLOUT, deadline):
          var err: cint = 0
          var len = SockLen(sizeof(err))
          discard getsockopt(fd, SOL_SOCKET, SO_ERROR, addr err, addr len)
          if err == 0:
            var on: cint = 1
            discard setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, addr on, SockLen(sizeof(on)))
            return fd
          why = $strerror(err)
        else:
          why = "timed out after " & $ConnectTimeoutMs & " ms"
      else:
        why = $strerror(errno)
      discard posix.close(fd)
    ai = ai.ai_next
  raiseWs("cannot connect to " & host & ":" & $port & ": " & why)

proc sendAll(ws: var WebSocket, data: string) =
  if not ws.isOpen: raiseWs("the connection is closed")
  let deadline = deadlineIn(SendTimeoutMs)
  var off = 0
  while off < data.len:
    let n = send(ws.fd, unsafeAddr data[off], data.len - off, MSG_NOSIGNAL)
    if n > 0:
      off += n
    elif errno == EAGAIN or errno == EWOULDBLOCK:
      if not waitFd(ws.fd, POLLOUT, deadline):
        ws.closeSocket()
        raiseWs("the server has not taken our data for " & $SendTimeoutMs & " ms")
    elif errno != EINTR:
      let why = $strerror(errno)
      ws.closeSocket()
      raiseWs("connection lost while sending: " & why)

proc readMore(ws: var WebSocket, deadline: int64): bool =
  ## Appends what the socket has, waiting up to the deadline. False on end of stream or time-out.
  if ws.rxPos > 0 and ws.rxPos * 2 >= ws.rx.len:
    ws.rx = ws.rx[ws.rxPos .. ^1]
    ws.rxPos = 0
  while true:
    let old = ws.rx.len
    ws.rx.setLen(old + 65536)
    let n = recv(ws.fd, addr ws.rx[old], 65536, 0)
    ws.rx.setLen(old + max(n, 0))
    if n > 0: return true
    if n == 0: return false
    if errno == EAGAIN or errno == EWOULDBLOCK:
      if not waitFd(ws.fd, POLLIN, deadline): return false
    elif errno != EINTR:
      let why = $strerror(errno)
      ws.closeSocket()
      raiseWs("connection lost: " & why)

proc timedOut(deadline: int64): bool = deadline >= 0 and nowMs() >= deadline

proc available(ws: WebSocket): int = ws.rx.len - ws.rxPos

proc need(ws: var WebSocket, n: int, deadline: int64, midFrame: bool, waitingFor = "") =
  ## Makes `n` unconsumed bytes available, or fails the connection saying what went wrong.
  while ws.available < n:
    if not ws.readMore(deadline):
      ws.closeSocket()
      if timedOut(deadline):
        if midFrame: raiseWs("frame incomplete after " & $PartTimeoutMs & " ms")
        raiseWs("nothing from the server within " & waitingFor)
      if midFrame: raiseWs("connection closed by the server in the middle of a frame")
      raiseWs("connection closed by the server without a close frame")

# ------------------------------------------------------------------------------------- frames

proc sendFrame(ws: var WebSocket, opcode: int, payload: string) =
  ## One final frame, masked as a client must.
  var head = newStringOfCap(14 + payload.len)
  head.add char(0x80 or opcode)
  let n = payload.len
  if n < 126:
    head.add char(0x80 or n)
  elif n < 65536:
    head.add char(0x80 or 126)
    head.add char((n shr 8) and 0xFF)
    head.add char(n and 0xFF)
  else:
    head.add char(0x80 or 127)
    for shift in countdown(56, 0, 8):
      head.add char((n shr shift) and 0xFF)
  let mask = randomBytes(4)
  head.add mask
  let start = head.len
  head.setLen(start + n)
  for i in 0 ..< n:
    head[start + i] = char(uint8(payload[i]) xor uint8(mask[i and 3]))
  ws.sendAll(head)

proc statusBody(code: int): string =
  char((code shr 8) and 0xFF) & char(code and 0xFF)

proc fail(ws: var WebSocket, code: int, msg: string) {.noreturn.} =
  ## Fails the connection: a close frame with `code` if it can still be sent, then the socket is
  ## closed and the error raised.
  if ws.isOpen:
    try:
      ws.sendFrame(OpClose, statusBody(code))
    except WebSocketError:
      discard
  ws.closeSocket()
  raiseWs(msg)

proc readFrame(ws: var WebSocket, deadline: int64, sofar: int, waitingFor = ""): Frame =
  ## The next frame. `deadline` applies to its first byte, `PartTimeoutMs` to the rest; `sofar` is
  ## the size of the message it may continue, for the size limit.
  ws.need(1, deadline, false, waitingFor)
  let partDeadline = deadlineIn(PartTimeoutMs)
  ws.need(2, partDeadline, true)
  let b0 = uint8(ws.rx[ws.rxPos])
  let b1 = uint8(ws.rx[ws.rxPos + 1])
  result.fin = (b0 and 0x80) != 0
  result.opcode = int(b0 and 0x0F)
  if (b0 and 0x70) != 0:
    ws.fail(CloseProtocolError, "frame with reserved bits set (no extension was agreed)")
  if (b1 and 0x80) != 0:
    ws.fail(CloseProtocolError, "masked frame from the server")
  var len = int64(b1 and 0x7F)
  var headLen = 2
  if len == 126:
    headLen = 4
    ws.need(headLen, partDeadline, true)
    len = int64(uint8(ws.rx[ws.rxPos + 2])) shl 8 or int64(uint8(ws.rx[ws.rxPos + 3]))
  elif len == 127:
    headLen = 10
    ws.need(headLen, partDeadline, true)
    if (uint8(ws.rx[ws.rxPos + 2]) and 0x80) != 0:
      ws.fail(CloseProtocolError, "frame length with the most significant bit set")
    len = 0
    for i in 2 .. 9:
      len = (len shl 8) or int64(uint8(ws.rx[ws.rxPos + i]))
  let control = result.opcode >= 8
  if control and not result.fin:
    ws.fail(CloseProtocolError, "fragmented control frame (opcode " & $result.opcode & ")")
  if control and len > 125:
    ws.fail(CloseProtocolError, "control frame of " & $len & " bytes (at most 125)")
  if not control and int64(sofar) + len > int64(ws.maxMessage):
    ws.fail(CloseTooBig, "message of more than " & $ws.maxMessage & " bytes (frame of " & $len &
      " bytes)")
  ws.need(headLen + int(len), partDeadline, true)
  let start = ws.rxPos + headLen
  result.payload = ws.rx[start ..< start + int(len)]
  ws.rxPos = start + int(len)

# ------------------------------------------------------------------------------------- API

proc connect*(url: string, maxMessage = DefaultMaxMessage): WebSocket =
  ## Opens the connection and does the HTTP upgrade, checking the server's accept key.
  let u = try: parseWsUrl(url) except ValueError as e: raiseWs(e.msg)
  result.maxMessage = maxMessage
  result.fd = openTcp(u.host, u.port)
  result.isOpen = true
  let key = encode(randomBytes(16))
  result.sendAll("GET " & u.path & " HTTP/1.1\r\n" &
    "Host: " & u.hostHeader & "\r\n" &
    "Upgrade: websocket\r\n" &
    "Connection: Upgrade\r\n" &
    "Sec-WebSocket-Key: " & key & "\r\n" &
    "Sec-WebSocket-Version: 13\r\n\r\n")
  let deadline = deadlineIn(HandshakeTimeoutMs)
  var headEnd = -1
  while true:
    headEnd = result.rx.findText("\r\n\r\n")
    if headEnd >= 0: break
    if result.rx.len > MaxReplyHead:
      result.closeSocket()
      raiseWs("WebSocket handshake: the reply's head is longer than " & $MaxReplyHead & " bytes")
    if not result.readMore(deadline):
      result.closeSocket()
      if timedOut(deadline):
        raiseWs("WebSocket handshake: no complete reply within " & $HandshakeTimeoutMs & " ms")
      raiseWs("WebSocket handshake: the server closed the connection before replying")
  let lines = result.rx[0 ..< headEnd].splitOn('\n')
  result.rxPos = headEnd + 4
  let statusLine = lines[0].trimmed
  let status = statusLine.splitOn(' ')
  if status.len < 2 or not status[0].hasPrefix("HTTP/1.") or status[1] != "101":
    result.closeSocket()
    raiseWs("WebSocket handshake refused: " & statusLine)
  var upgrade, connection, accept, extensions, protocol: string
  for line in lines[1 .. ^1]:
    let colon = line.find(':')
    if colon <= 0: continue
    let value = line[colon + 1 .. ^1].trimmed
    case line[0 ..< colon].trimmed.lowerAscii
    of "upgrade": upgrade = value
    of "connection": connection.add "," & value
    of "sec-websocket-accept": accept = value
    of "sec-websocket-extensions": extensions.add value
    of "sec-websocket-protocol": protocol.add value
    else: discard
  var why = ""
  if upgrade.lowerAscii != "websocket":
    why = "Upgrade is \"" & upgrade & "\", not websocket"
  elif not hasToken(connection, "upgrade"):
    why = "Connection does not say Upgrade"
  elif accept != acceptKey(key):
    why = "wrong Sec-WebSocket-Accept \"" & accept & "\""
  elif extensions.len > 0:
    why = "the server chose an extension we did not offer: " & extensions
  elif protocol.len > 0:
    why = "the server chose a subprotocol we did not offer: " & protocol
  if why.len > 0:
    result.closeSocket()
    raiseWs("WebSocket handshake: " & why)

proc send*(ws: var WebSocket, text: string) =
  ## Sends one text message in one frame.
  ws.sendFrame(OpText, text)

proc receive*(ws: var WebSocket, timeoutMs = -1): string =
  ## The next text message, waiting at most `timeoutMs` for it to begin (forever when negative).
  ## Pings are answered on the way; binary messages are skipped. Raises `WebSocketClosed` when the
  ## server closes, `WebSocketError` on anything else that ends the connection.
  if not ws.isOpen: raiseWs("the connection is closed")
  let idleDeadline = deadlineIn(timeoutMs)
  var inMessage = false
  var isText = false
  var message = ""
  while true:
    let deadline = if inMessage: deadlineIn(PartTimeoutMs) else: idleDeadline
    let f = ws.readFrame(deadline, message.len, $timeoutMs & " ms")
    case f.opcode
    of OpPing:
      ws.sendFrame(OpPong, f.payload)
    of OpPong:
      discard
    of OpClose:
      if f.payload.len == 1:
        ws.fail(CloseProtocolError, "close frame with a one-byte body")
      var code = 1005
      var reason = ""
      if f.payload.len >= 2:
        code = int(uint8(f.payload[0])) shl 8 or int(uint8(f.payload[1]))
        reason = f.payload[2 .. ^1]
        if not validCloseCode(code):
          ws.fail(CloseProtocolError, "close frame with the invalid status code " & $code)
        if not validUtf8(reason):
          ws.fail(CloseInvalidData, "close frame whose reason is not valid UTF-8")
      try:
        ws.sendFrame(OpClose, if f.payload.len >= 2: f.payload[0 .. 1] else: "")
      except WebSocketError:
        discard
      ws.closeSocket()
      var e = newException(WebSocketClosed, "the server closed the connection (status " & $code &
        (if reason.len > 0: ": " & reason else: "") & ")")
      e.code = code
      e.reason = reason
      raise e
    of OpContinuation:
      if not inMessage:
        ws.fail(CloseProtocolError, "continuation frame with no message to continue")
      message.add f.payload
    of OpText, OpBinary:
      if inMessage:
        ws.fail(CloseProtocolError, "new message before the fragmented one ended")
      inMessage = true
      isText = f.opcode == OpText
      message = f.payload
    else:
      ws.fail(CloseProtocolError, "frame with the unknown opcode " & $f.opcode)
    if f.opcode < 8 and f.fin:
      if isText:
        if not validUtf8(message):
          ws.fail(CloseInvalidData, "text message that is not valid UTF-8")
        return message
      inMessage = false  # a binary message means nothing to a bot: skipped
      message = ""

proc abort*(ws: var WebSocket, code: int) =
  ## Fails the connection from our side: a close frame with `code` if it can still be sent, no
  ## wait for the answer, socket closed. Never raises.
  try:
    ws.fail(code, "")
  except WebSocketError:
    discard

proc close*(ws: var WebSocket, code = CloseNormal) =
  ## The closing handshake: our close frame, then the server's answer awaited for up to
  ## `CloseTimeoutMs` (frames before it are dropped). Never raises.
  if not ws.isOpen: return
  try:
    ws.sendFrame(OpClose, statusBody(code))
    let deadline = deadlineIn(CloseTimeoutMs)
    while ws.readFrame(deadline, 0, $CloseTimeoutMs & " ms").opcode != OpClose:
      discard
  except WebSocketError:
    discard
  ws.closeSocket()

proc isOpen*(ws: WebSocket): bool = ws.isOpen

proc hasPending*(ws: WebSocket): bool =
  ## Whether something is already there to read, without waiting: received bytes not yet taken,
  ## or data (or the end of the stream) waiting on the socket.
  if not ws.isOpen: return false
  if ws.available > 0: return true
  var p = TPollfd(fd: cint(ws.fd), events: POLLIN)
  poll(addr p, 1, 0) > 0
