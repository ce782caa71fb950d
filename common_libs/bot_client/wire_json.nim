## JSON as the game's messages need it: a strict reader (RFC 8259: no comments, no trailing
## commas, no NaN, no leading zeros; \u escapes with surrogate pairs; a nesting limit) giving a small
## tree, and a string writer.
##
## Written here rather than taken from std/json because std/json and what it imports (strutils,
## tables, streams, macros, ...) make up most of a bot's compile time; a bot is compiled before
## every battle.

import std/parseutils

type
  JsonError* = object of CatchableError
    ## Text that is not one well-formed JSON value; `msg` says where, on one line.

  JKind* = enum
    jNull, jBool, jNumber, jString, jArray, jObject

  JNode* = ref object
    case kind*: JKind
    of jNull: discard
    of jBool: b*: bool
    of jNumber:
      num*: float     ## the value, for every number
      isInt*: bool    ## written as an integer (no fraction, no exponent) that fits in an int64
      intValue*: int64  ## the value when `isInt`
    of jString: str*: string
    of jArray: items*: seq[JNode]
    of jObject:
      keys*: seq[string]
      values*: seq[JNode]

const MaxDepth* = 32
  ## Deeper nesting is refused: no message of the game nests more than a few levels.

type Parser = object
  s: string
  pos: int
  depth: int

proc fail(p: Parser, what: string) {.noreturn.} =
  raise newException(JsonError, what & " at offset " & $p.pos)

proc skipSpace(p: var Parser) =
  while p.pos < p.s.len and p.s[p.pos] in {' ', '\t', '\n', '\r'}: inc p.pos

proc expectWord(p: var Parser, word: string) =
  for c in word:
    if p.pos >= p.s.len or p.s[p.pos] != c: p.fail("bad literal")
    inc p.pos

proc hex4(p: var Parser): int =
  if p.pos + 4 > p.s.len: p.fail("short \\u escape")
  for i in 0 ..< 4:
    let c = p.s[p.pos + i]
    let d = case c
      of '0' .. '9': ord(c) - ord('0')
      of 'a' .. 'f': ord(c) - ord('a') + 10
      of 'A' .. 'F': ord(c) - ord('A') + 10
      else: p.fail("bad \\u escape")
    result = result * 16 + d
  p.pos += 4

proc addUtf8(s: var string, cp: int) =
  if cp < 0x80:
    s.add char(cp)
  elif cp < 0x800:
    s.add char(0xC0 or (cp shr 6))
    s.add char(0x80 or (cp and 0x3F))
  elif cp < 0x10000:
    s.add char(0xE0 or (cp shr 12))
    s.add char(0x80 or ((cp shr 6) and 0x3F))
    s.add char(0x80 or (cp and 0x3F))
  else:
    s.add char(0xF0 or (cp shr 18))
    s.add char(0x80 or ((cp shr 12) and 0x3F))
    s.add char(0x80 or ((cp shr 6) and 0x3F))
    s.add char(0x80 or (cp and 0x3F))

proc parseString(p: var Parser): string =
  inc p.pos # the opening quote
  while true:
    if p.pos >= p.s.len: p.fail("unterminated string")
    let c = p.s[p.pos]
    inc p.pos
    case c
    of '"': return
    of '\\':
      if p.pos >= p.s.len: p.fail("unterminated string")
      let e = p.s[p.pos]
      inc p.pos
      case e
      of '"', '\\', '/': result.add e
      of 'b': result.add '\b'
      of 'f': result.add '\f'
      of 'n': result.add '\n'
      of 'r': result.add '\r'
      of 't': result.add '\t'
      of 'u':
        var cp = p.hex4()
        if cp >= 0xD800 and cp <= 0xDBFF:
          if p.pos + 1 < p.s.len and p.s[p.pos] == '\\' and p.s[p.pos + 1] == 'u':
            p.pos += 2
            let low = p.hex4()
            if low < 0xDC00 or low > 0xDFFF: p.fail("unpaired surrogate in a \\u escape")
            cp = 0x10000 + ((cp - 0xD800) shl 10) + (low - 0xDC00)
          else:
            p.fail("unpaired surrogate in a \\u escape")
        elif cp >= 0xDC00 and cp <= 0xDFFF:
          p.fail("unpaired surrogate in a \\u escape")
        result.addUtf8(cp)
      else: p.fail("bad escape")
    of '\0' .. '\x1F': p.fail("control character in a string")
    else: result.add c

proc parseNumber(p: var Parser): JNode =
  let start = p.pos
  if p.s[p.pos] == '-': inc p.pos
  if p.pos >= p.s.len or p.s[p.pos] notin {'0' .. '9'}: p.fail("bad number")
  if p.s[p.pos] == '0':
    inc p.pos
    if p.pos < p.s.len and p.s[p.pos] in {'0' .. '9'}: p.fail("leading zero in a number")
  else:
    while p.pos < p.s.len and p.s[p.pos] in {'0' .. '9'}: inc p.pos
  var integral = true
  if p.pos < p.s.len and p.s[p.pos] == '.':
    integral = false
    inc p.pos
    if p.pos >= p.s.len or p.s[p.pos] notin {'0' .. '9'}: p.fail("bad fraction")
    while p.pos < p.s.len and p.s[p.pos] in {'0' .. '9'}: inc p.pos
  if p.pos < p.s.len and p.s[p.pos] in {'e', 'E'}:
    integral = false
    inc p.pos
    if p.pos < p.s.len and p.s[p.pos] in {'+', '-'}: inc p.pos
    if p.pos >= p.s.len or p.s[p.pos] notin {'0' .. '9'}: p.fail("bad exponent")
    while p.pos < p.s.len and p.s[p.pos] in {'0' .. '9'}: inc p.pos
  result = JNode(kind: jNumber)
  var f: BiggestFloat
  discard parseBiggestFloat(p.s, f, start)
  result.num = f
  if integral:
    # Exact for every int64; too many digits leave it a plain number.
    var v: int64 = 0
    var ok = true
    let negative = p.s[start] == '-'
    for i in (if negative: start + 1 else: start) ..< p.pos:
      let d = int64(ord(p.s[i]) - ord('0'))
      if v > (high(int64) - d) div 10:
        ok = false
        break
      v = v * 10 + d
    if ok:
      result.isInt = true
      result.intValue = if negative: -v else: v

proc enter(p: var Parser) =
  ## Steps into an array or object.
  inc p.depth
  if p.depth > MaxDepth: p.fail("nested deeper than " & $MaxDepth & " levels")
  inc p.pos
  p.skipSpace()

proc goesOn(p: var Parser, close: char): bool =
  ## After an item: true at a ',' (consumed), false at `close` (consumed, depth restored).
  p.skipSpace()
  if p.pos < p.s.len and p.s[p.pos] == ',':
    inc p.pos
    return true
  if p.pos < p.s.len and p.s[p.pos] == close:
    inc p.pos
    dec p.depth
    return false
  p.fail("expected ',' or '" & close & "'")

proc isEmpty(p: var Parser, close: char): bool =
  ## Right after `enter`: true (and closed) when the array or object has no items.
  result = p.pos < p.s.len and p.s[p.pos] == close
  if result:
    inc p.pos
    dec p.depth

proc parseValue(p: var Parser): JNode =
  p.skipSpace()
  if p.pos >= p.s.len: p.fail("unexpected end")
  case p.s[p.pos]
  of '{':
    result = JNode(kind: jObject)
    p.enter()
    if not p.isEmpty('}'):
      while true:
        p.skipSpace()
        if p.pos >= p.s.len or p.s[p.pos] != '"': p.fail("expected a member name")
        result.keys.add p.parseString()
        p.skipSpace()
        if p.pos >= p.s.len or p.s[p.pos] != ':': p.fail("expected ':'")
        inc p.pos
        result.values.add p.parseValue()
        if not p.goesOn('}'): break
  of '[':
    result = JNode(kind: jArray)
    p.enter()
    if not p.isEmpty(']'):
      while true:
        result.items.add p.parseValue()
        if not p.goesOn(']'): break
  of '"': result = JNode(kind: jString, str: p.parseString())
  of 't': p.expectWord("true"); result = JNode(kind: jBool, b: true)
  of 'f': p.expectWord("false"); result = JNode(kind: jBool, b: false)
  of 'n': p.expectWord("null"); result = JNode(kind: jNull)
  of '-', '0' .. '9': result = p.parseNumber()
  else: p.fail("unexpected character")

proc parseJsonText*(text: string): JNode =
  ## Exactly one JSON value, surrounded by white space at most.
  var p = Parser(s: text)
  result = p.parseValue()
  p.skipSpace()
  if p.pos != text.len: p.fail("text after the value")

proc `{}`*(n: JNode, key: string): JNode =
  ## The member `key` of an object; nil when `n` is not an object or has no such member.
  if n == nil or n.kind != jObject: return nil
  for i, k in n.keys:
    if k == key: return n.values[i]
  nil

proc isAbsent*(n: JNode): bool = n == nil or n.kind == jNull

# ------------------------------------------------------------------------------------- writing

proc addJsonString*(s: var string, text: string) =
  ## `text` as a JSON string literal: quotes, backslashes and control characters escaped.
  const hex = "0123456789abcdef"
  s.add '"'
  for c in text:
    case c
    of '"': s.add "\\\""
    of '\\': s.add "\\\\"
    of '\n': s.add "\\n"
    of '\r': s.add "\\r"
    of '\t': s.add "\\t"
    of '\0' .. '\x08', '\x0B', '\x0C', '\x0E' .. '\x1F':
      s.add "\\u00"
      s.add hex[ord(c) shr 4]
      s.add hex[ord(c) and 15]
    else: s.add c
  s.add '"'

proc jsonString*(text: string): string =
  result.addJsonString(text)
