#!/usr/bin/env bash
# Installs the Debian packages the project needs, when some are missing.
# Does nothing when all are there; needs root (or sudo) otherwise.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libboost-json1.81-dev libgtest-dev libgmock-dev libbenchmark-dev libexpat1-dev
  openjdk-17-jdk-headless nim
  libjetty9-java libjetty9-extra-java libservlet-api-java
  clang clang-format clang-tidy libclang-rt-14-dev
  procps iproute2 git python3
  chromium libpng-dev zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
run=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Missing packages (${missing[*]}); run as root to install them." >&2; exit 1; }
  run=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
