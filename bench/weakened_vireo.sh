#!/bin/sh
# Makes a weakened copy of Vireo for campaign measurements, outside the
# repository: OUT/Vireo_garage with one line of src/Vireo.nim changed, and
# OUT/common_libs a link to this tree's, so the copy's nim.cfg finds the bot
# client where the original does.
#   no-lead   the gun aims at where the enemy is, not where it will be
#   power-1   every bullet has power 1 (the heaviest would do most damage)
# Usage: bench/weakened_vireo.sh no-lead|power-1 OUT
set -eu
kind=${1:?kind: no-lead or power-1}
out=${2:?output folder}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
rm -rf "$out/Vireo_garage"
cp -R "$root/Vireo_garage" "$out/Vireo_garage"
rm -rf "$out/Vireo_garage/out"
ln -sfn "$root/common_libs" "$out/common_libs"
src="$out/Vireo_garage/src/Vireo.nim"
case "$kind" in
  no-lead)
    old='  angleTo(fromX, fromY, x, y)'
    new='  angleTo(fromX, fromY, e.x, e.y)' ;;
  power-1)
    old='  result = if still or distance < 250: 3.0 elif distance < 500: 2.4 else: 1.8'
    new='  result = 1.0' ;;
  *) echo "unknown kind $kind (no-lead, power-1)" >&2; exit 2 ;;
esac
grep -qxF "$old" "$src" || { echo "the line to change is not in $src: $old" >&2; exit 1; }
awk -v old="$old" -v new="$new" '$0 == old { print new; next } { print }' "$src" > "$src.tmp"
mv "$src.tmp" "$src"
echo "$out/Vireo_garage"
