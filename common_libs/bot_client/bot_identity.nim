## Who the bot is and where it plays, as a booter hands it over.
##
## The booter starts a bot in its directory with BOT_NAME, BOT_VERSION, BOT_AUTHORS and the optional
## BOT_* variables set from the directory's `<dir name>.json`, plus SERVER_URL and SERVER_SECRET.
## A bot started by hand has no BOT_* variables: it then reads that same file from the current
## directory itself.

import std/[json, os, strutils]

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

proc bad(msg: string) {.noreturn.} =
  raise newException(IdentityError, msg)

proc env(name: string): string = getEnv(name).strip

proc splitList(text: string): seq[string] =
  ## "a, b,,c" -> @["a", "b", "c"]
  for item in text.split(','):
    let s = item.strip
    if s.len > 0: result.add s

proc parseInitialPosition*(text, source: string): InitialPosition =
  ## "x,y,direction"; any part may be empty (the server then picks it).
  let parts = text.split(',')
  if parts.len > 3: bad(source & ": initial position \"" & text & "\" has more than three parts")
  for i, part in parts:
    let p = part.strip
    if p.len == 0: continue
    var v: float
    try:
      v = parseFloat(p)
    except ValueError:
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
    try:
      result.teamId = parseInt(team)
    except ValueError:
      bad("TEAM_ID \"" & team & "\" is not a number")
    result.teamName = env("TEAM_NAME")
    result.teamVersion = env("TEAM_VERSION")

proc identityFromFile*(path: string): BotIdentity =
  ## The bot's `<dir name>.json`, read as strictly as a booter reads it.
  var text: string
  try:
    text = readFile(path)
  except IOError:
    bad("BOT_NAME is not set and there is no readable " & path)
  var n: JsonNode
  try:
    n = parseJson(text)
  except CatchableError:
    bad(path & " is not valid JSON")
  if n.kind != JObject: bad(path & " does not hold a JSON object")
  proc str(key: string, required: bool): string =
    let v = n{key}
    if v == nil or v.kind == JNull:
      if required: bad(path & " has no \"" & key & "\"")
      return ""
    if v.kind != JString: bad(path & ": \"" & key & "\" is not a string")
    if required and v.str.strip.len == 0: bad(path & ": \"" & key & "\" is empty")
    v.str
  proc list(key: string, required: bool): seq[string] =
    let v = n{key}
    if v == nil or v.kind == JNull:
      if required: bad(path & " has no \"" & key & "\"")
      return
    if v.kind != JArray: bad(path & ": \"" & key & "\" is not an array")
    for item in v:
      if item.kind != JString: bad(path & ": \"" & key & "\" holds something that is not a string")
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

proc readIdentity*(): BotIdentity =
  ## From the BOT_* variables when any is set, otherwise from `<current dir name>.json`.
  var anySet = false
  for v in ["BOT_NAME", "BOT_VERSION", "BOT_AUTHORS"]:
    if env(v).len > 0: anySet = true
  if anySet: return identityFromEnv()
  let dir = getCurrentDir()
  identityFromFile(dir / (extractFilename(dir) & ".json"))

proc handshakeMessage*(id: BotIdentity, sessionId, secret: string): string =
  ## The BotHandshake answering a ServerHandshake with `sessionId`. Optional members are left out
  ## when empty.
  let m = %*{"type": "BotHandshake", "sessionId": sessionId, "name": id.name,
             "version": id.version, "authors": id.authors}
  proc opt(key, value: string) =
    if value.len > 0: m[key] = %value
  proc optList(key: string, value: seq[string]) =
    if value.len > 0: m[key] = %value
  opt("description", id.description)
  opt("homepage", id.homepage)
  optList("countryCodes", id.countryCodes)
  optList("gameTypes", id.gameTypes)
  opt("platform", id.platform)
  opt("programmingLang", id.programmingLang)
  let p = id.initialPosition
  if p.hasX or p.hasY or p.hasDirection:
    let pos = newJObject()
    if p.hasX: pos["x"] = %p.x
    if p.hasY: pos["y"] = %p.y
    if p.hasDirection: pos["direction"] = %p.direction
    m["initialPosition"] = pos
  if id.teamId != 0:
    m["teamId"] = %id.teamId
    opt("teamName", id.teamName)
    opt("teamVersion", id.teamVersion)
  opt("secret", secret)
  $m
