#!/bin/sh
# Builds threading tests with ThreadSanitizer, in a build directory of
# their own (ThreadSanitizer cannot be combined with the default build's
# AddressSanitizer), and runs them.  Any race report fails.
#   tsan-env.sh [BUILD_DIR [TEST_TARGET...]]
#     BUILD_DIR     default: build-tsan in the source tree
#     TEST_TARGET   default: unit_env_threads (server tests need the test
#                   server's DVCI_TESTDB_DIR in the environment)
set -eu
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$src/build-tsan}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- unit_env_threads
cmake -S "$src" -B "$build" -DDVCI_SANITIZE=OFF -DDVCI_TSAN=ON -DDVCI_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
for t in "$@"; do
  TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" "$build/tests/$t"
done
