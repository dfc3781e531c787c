#!/usr/bin/env bash
# Installs what libdvci needs on Debian 12 and builds it (default build:
# debug information with AddressSanitizer and UBSan, in build/).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake g++ pkg-config
  libmariadb-dev zlib1g-dev libssl-dev
  libcctz-dev tzdata
  mariadb-server
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)

sudo_cmd=()
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup: run as root or install sudo" >&2; exit 1; }
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}" </dev/null

cmake -S . -B build
cmake --build build -j"$(nproc)"
