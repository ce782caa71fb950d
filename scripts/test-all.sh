#!/usr/bin/env bash
# The whole test suite: set up, then build and test the normal and the
# AddressSanitizer+UndefinedBehaviorSanitizer configurations, check the C++
# style (clang-format, clang-tidy) and fuzz the output parser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

for preset in default asan; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
done

echo "=== style: clang-format and clang-tidy over our C++ sources"
scripts/check-style.sh

echo "=== fuzz: the output parser, 60 s"
scripts/fuzz.sh 60
