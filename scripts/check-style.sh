#!/usr/bin/env bash
# Style check of the project's own C++ (common_libs, Vireo_garage, bench,
# fuzz, cmake, examples, tools; not tests/data, not platform/): clang-format must
# change nothing and clang-tidy must find nothing (.clang-format,
# .clang-tidy). Exits non-zero on any finding.
#
# clang-tidy reads the default preset's compile database, so the preset is
# configured first (a no-op when it is up to date); STYLE_BUILD_DIR names
# another, already configured build folder to read instead. Files the build
# does not compile (the libFuzzer target; the example consumer, built against
# an installed package) get their flags here. Two files are checked at a time
# (STYLE_JOBS overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${STYLE_JOBS:-2}"

pick() { # first of the named programs that exists
  local p
  for p in "$@"; do
    if command -v "$p" >/dev/null; then echo "$p"; return 0; fi
  done
  echo "check-style: none of $* found (Debian packages clang-format, clang-tidy)" >&2
  return 1
}
format=$(pick clang-format-14 clang-format)
tidy=$(pick clang-tidy-14 clang-tidy)

mapfile -t sources < <(find common_libs Vireo_garage bench fuzz cmake examples tools \
  -path '*/tests/data' -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' \) -print | sort)
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$')

echo "--- clang-format: ${#sources[@]} files"
if ! "$format" --dry-run --Werror "${sources[@]}"; then
  echo "check-style: clang-format would change the lines above (clang-format -i FILE fixes them)" >&2
  exit 1
fi

if [[ -n "${STYLE_BUILD_DIR:-}" ]]; then
  build="$STYLE_BUILD_DIR"
else
  build=build/default
  cmake --preset default >/dev/null
fi
db="$build/compile_commands.json"
[[ -f "$db" ]] || { echo "check-style: $db is missing" >&2; exit 1; }

# One translation unit: prints clang-tidy's findings and fails when there
# are any (WarningsAsErrors turns every one into an error). The database's
# commands are g++'s, so a warning option only g++ knows is no finding.
tidy_one() {
  local file="$1" out status=0
  if grep -qE "\"file\": \"([^\"]*/)?$file\"" "$db"; then
    out=$("$tidy" -p "$build" --quiet --extra-arg=-Wno-unknown-warning-option "$file" 2>&1) || status=$?
  elif [[ "$file" == fuzz/* || "$file" == examples/* ]]; then
    out=$("$tidy" --quiet "$file" -- -std=c++20 -Icommon_libs/test_framework/include \
      -Icommon_libs/unit_runner/include 2>&1) || status=$?
  else
    out="$file: not in $db, so clang-tidy cannot check it (is it part of the default build?)"
    status=1
  fi
  if [[ $status -ne 0 ]]; then
    grep -v ' warnings\? generated\.$' <<<"$out" >&2 || true
    return 1
  fi
}
export -f tidy_one
export tidy build db

echo "--- clang-tidy: ${#units[@]} files, $jobs at a time"
if ! printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c 'tidy_one "$1"' _ {}; then
  echo "check-style: clang-tidy found problems (above)" >&2
  exit 1
fi
echo "--- style: clean"
