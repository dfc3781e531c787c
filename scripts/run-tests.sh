#!/usr/bin/env bash
# Builds what changed and runs every test; the server tests start and stop
# their own throwaway MariaDB server.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d build ] || cmake -S . -B build
cmake --build build -j"$(nproc)"
ctest --test-dir build -j"$(nproc)" --output-on-failure "$@"
