## Who the bot is and where it plays, as a booter hands it over.
##
## The booter starts a bot in its directory with BOT_NAME, BOT_VERSION, BOT_AUTHORS and the optional
## BOT_* variables set from the directory's `<dir name>.json`, plus SERVER_URL and SERVER_SECRET.
## A bot started by hand has no BOT_* variables: it then reads that same file from the current
## directory itself.

import std/[parseutils, posix]
import textutil, wire_json

type
  IdentityError* = object of CatchableError
    ## The bot cannot tell who it is; `msg` says why, on one line.

  InitialPosition* = object
    hasX*, hasY*, hasDirection*: bool
    x*, y*, direction*: float

  BotIdentity* = object
    name*, version*: string
    authors*: seq[string]
    description*, homepage*: string
    countryCodes*, gameTypes*: seq[string]
    platform*, programmingLang*: string
    initialPosition*: InitialPosition
    teamId*: int          ## 0 when not in a team
    teamName*, teamVersion*: string

const DefaultServerUrl* = "ws://localhost:7654"

proc c_getenv(name: cstring): cstring {.importc: "getenv", header: "<stdlib.h>".}

proc bad(msg: string) {.noreturn.} =
  raise newException(IdentityError, msg)

proc env(name: string): string =
  ## The variable's value, trimmed; empty when unset.
  let v = c_getenv(name.cstring)
  if v == nil: "" else: trimmed($v)

proc splitList(text: string): seq[string] =
  ## "a, b,,c" -> @["a", "b", "c"]
  for item in text.splitOn(','):
    let s = trimmed(item)
    if s.len > 0: result.add s

proc parseNumberText(text: string, v: var float): bool =
  ## Whether all of `text` is a decimal number (as JSON writes them, or with a leading +).
  let t = if text.len > 1 and text[0] == '+': text[1 .. ^1] else: text
  if t.len == 0 or t[^1] notin {'0' .. '9', '.'}: return false
  for c in t:
    if c notin {'0' .. '9', '.', '-', '+', 'e', 'E'}: return false
  parseFloat(t, v) == t.len

proc parseInitialPosition*(text, source: string): InitialPosition =
  ## "x,y,direction"; any part may be empty (the server then picks it).
  let parts = text.splitOn(',')
  if parts.len > 3: bad(source & ": initial position \"" & text & "\" has more than three parts")
  for i, part in parts:
    let p = trimmed(part)
    if p.len == 0: continue
    var v: float
    if not parseNumberText(p, v) or v != v or v == Inf or v == -Inf:
      bad(source & ": initial position \"" & text & "\" holds a part that is not a number")
    case i
    of 0: result.hasX = true; result.x = v
    of 1: result.hasY = true; result.y = v
    else: result.hasDirection = true; result.direction = v

proc serverUrl*(): string =
  let url = env("SERVER_URL")
  if url.len > 0: url else: DefaultServerUrl

proc serverSecret*(): string = env("SERVER_SECRET")

proc identityFromEnv(): BotIdentity =
  for required in ["BOT_NAME", "BOT_VERSION", "BOT_AUTHORS"]:
    if env(required).len == 0:
      bad("missing environment variable " & required & " (some BOT_* variables are set)")
  result.name = env("BOT_NAME")
  result.version = env("BOT_VERSION")
  result.authors = splitList(env("BOT_AUTHORS"))
  result.description = env("BOT_DESCRIPTION")
  result.homepage = env("BOT_HOMEPAGE")
  result.countryCodes = splitList(env("BOT_COUNTRY_CODES"))
  result.gameTypes = splitList(env("BOT_GAME_TYPES"))
  result.platform = env("BOT_PLATFORM")
  result.programmingLang = env("BOT_PROG_LANG")
  let pos = env("BOT_INITIAL_POS")
  if pos.len > 0: result.initialPosition = parseInitialPosition(pos, "BOT_INITIAL_POS")
  let team = env("TEAM_ID")
  if team.len > 0:
    var id = 0
    if parseInt(team, id) != team.len or id <= 0:
      bad("TEAM_ID \"" & team & "\" is not a positive number")
    result.teamId = id
    result.teamName = env("TEAM_NAME")
    result.teamVersion = env("TEAM_VERSION")

proc readWholeFile(path: string): string =
  var f: File
  if not open(f, path): bad("BOT_NAME is not set and there is no readable " & path)
  try:
    result = readAll(f)
  except IOError:
    bad("cannot read " & path)
  finally:
    close(f)

proc identityFromFile*(path: string): BotIdentity =
  ## The bot's `<dir name>.json`, read as strictly as a booter reads it.
  let text = readWholeFile(path)
  var n: JNode
  try:
    n = parseJsonText(text)
  except JsonError as e:
    bad(path & " is not valid JSON: " & e.msg)
  if n.kind != jObject: bad(path & " does not hold a JSON object")
  proc str(key: string, required: bool): string =
    let v = n{key}
    if v.isAbsent:
      if required: bad(path & " has no \"" & key & "\"")
      return ""
    if v.kind != jString: bad(path & ": \"" & key & "\" is not a string")
    if required and trimmed(v.str).len == 0: bad(path & ": \"" & key & "\" is empty")
    v.str
  proc list(key: string, required: bool): seq[string] =
    let v = n{key}
    if v.isAbsent:
      if required: bad(path & " has no \"" & key & "\"")
      return
    if v.kind != jArray: bad(path & ": \"" & key & "\" is not an array")
    for item in v.items:
      if item.kind != jString: bad(path & ": \"" & key & "\" holds something that is not a string")
      result.add item.str
  result.name = str("name", true)
  result.version = str("version", true)
  result.authors = list("authors", true)
  result.description = str("description", false)
  result.homepage = str("homepage", false)
  result.countryCodes = list("countryCodes", false)
  result.gameTypes = list("gameTypes", false)
  result.platform = str("platform", false)
  result.programmingLang = str("programmingLang", false)
  let pos = str("initialPosition", false)
  if pos.len > 0: result.initialPosition = parseInitialPosition(pos, path)

proc currentDir(): string =
  var buf = newString(4096)
  if getcwd(buf.cstring, buf.len) == nil: bad("cannot tell the current directory")
  $buf.cstring

proc readIdentity*(): BotIdentity =
  ## From the BOT_* variables when any is set, otherwise from `<current dir name>.json`.
  var anySet = false
  for v in ["BOT_NAME", "BOT_VERSION", "BOT_AUTHORS"]:
    if env(v).len > 0: anySet = true
  if anySet: return identityFromEnv()
  let dir = currentDir()
  identityFromFile(dir & "/" & lastPart(dir) & ".json")

proc programName*(): string =
  ## The running executable's file name, for messages before the bot knows its name.
  var buf = newString(4096)
  let n = readlink("/proc/self/exe", buf.cstring, buf.len)
  if n <= 0: "bot" else: lastPart(buf[0 ..< n])

proc handshakeMessage*(id: BotIdentity, sessionId, secret: string): string =
  ## The BotHandshake answering a ServerHandshake with `sessionId`. Optional members are left out
  ## when empty.
  var m = "{\"type\":\"BotHandshake\",\"sessionId\":" & jsonString(sessionId)
  proc member(key: string) =
    m.add ",\""
    m.add key
    m.add "\":"
  proc text(key, value: string, always = false) =
    if value.len > 0 or always:
      member(key)
      m.addJsonString(value)
  proc list(key: string, values: seq[string], always = false) =
    if values.len > 0 or always:
      member(key)
      m.add '['
      for i, v in values:
        if i > 0: m.add ','
        m.addJsonString(v)
      m.add ']'
  text("name", id.name, true)
  text("version", id.version, true)
  list("authors", id.authors, true)
  text("description", id.description)
  text("homepage", id.homepage)
  list("countryCodes", id.countryCodes)
  list("gameTypes", id.gameTypes)
  text("platform", id.platform)
  text("programmingLang", id.programmingLang)
  let p = id.initialPosition
  if p.hasX or p.hasY or p.hasDirection:
    member("initialPosition")
    var sep = "{"
    for (has, key, v) in [(p.hasX, "x", p.x), (p.hasY, "y", p.y), (p.hasDirection, "direction", p.direction)]:
      if has:
        m.add sep & "\"" & key & "\":" & $v
        sep = ","
    m.add '}'
  if id.teamId != 0:
    member("teamId")
    m.add $id.teamId
    text("teamName", id.teamName)
    text("teamVersion", id.teamVersion)
  text("secret", secret)
  m.add '}'
  m
