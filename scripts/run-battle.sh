#!/usr/bin/env bash
# The main job: set up, build everything (library, test program and the
# offline battle platform) and run test_basic_battle with its report.
# Arguments are passed to test_basic_battle as test filters.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec build/default/Vireo_garage/tests/test_basic_battle "$@"
