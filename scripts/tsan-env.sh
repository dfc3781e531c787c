#!/bin/sh
# Builds the environment threading tests with ThreadSanitizer, in a build
# directory of their own (ThreadSanitizer cannot be combined with the
# default build's AddressSanitizer), and runs them.  Any race report fails.
#   tsan-env.sh [BUILD_DIR]      default: build-tsan in the source tree
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-tsan}
cmake -S "$src" -B "$build" -DDVCI_SANITIZE=OFF -DDVCI_TSAN=ON -DDVCI_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target unit_env_threads >/dev/null
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$build/tests/unit_env_threads"
