## The few string operations the client needs, so that it does without std/strutils, whose
## compilation would make up a good part of a bot's build time.

proc trimmed*(s: string): string =
  ## `s` without leading and trailing white space.
  var a = 0
  var b = s.len - 1
  while a <= b and s[a] in {' ', '\t', '\n', '\r'}: inc a
  while b >= a and s[b] in {' ', '\t', '\n', '\r'}: dec b
  s[a .. b]

proc splitOn*(text: string, sep: char): seq[string] =
  ## "a,,b" -> @["a", "", "b"]
  var part = ""
  for c in text:
    if c == sep:
      result.add part
      part = ""
    else:
      part.add c
  result.add part

proc lowerAscii*(s: string): string =
  result = s
  for c in result.mitems:
    if c in {'A' .. 'Z'}: c = char(ord(c) + 32)

proc hasPrefix*(s, prefix: string): bool =
  s.len >= prefix.len and s[0 ..< prefix.len] == prefix

proc findText*(s, sub: string, start = 0): int =
  ## The first index of `sub` in `s` from `start` on; -1 when absent.
  for i in start .. s.len - sub.len:
    if s[i ..< i + sub.len] == sub: return i
  -1

proc rfindChar*(s: string, c: char): int =
  ## The last index of `c` in `s`; -1 when absent.
  for i in countdown(s.high, 0):
    if s[i] == c: return i
  -1

proc lastPart*(path: string): string =
  ## "/a/b/" -> "b"
  var cut = path.len
  while cut > 1 and path[cut - 1] == '/': dec cut
  var start = cut
  while start > 0 and path[start - 1] != '/': dec start
  path[start ..< cut]

proc oneLine*(s: string): string =
  ## `s` with line breaks turned into spaces.
  result = s
  for c in result.mitems:
    if c in {'\n', '\r'}: c = ' '
