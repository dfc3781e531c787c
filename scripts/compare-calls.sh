#!/usr/bin/env bash
# Runs the call-scaling benchmark (bench/call_threads.cpp) against several
# builds of the library in turns, in one run, so that their figures share
# the machine's state:
#   compare-calls.sh [-r ROUNDS] NAME=BUILD_DIR... [-- BENCHMARK_ARGS...]
# BUILD_DIR is a build tree holding dvoci/libdvci.so and
# libmariadb/libdvclnt.so.2; the program itself comes from build-release/
# of this tree (scripts/run-benchmarks.sh builds it).  Each round runs every
# build once; the output of each run is printed under its name.  The
# server benchmarks need DVCI_TESTDB_DIR (scripts/testdb.sh start DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=1
if [ "${1:-}" = "-r" ]; then
  rounds=$2
  shift 2
fi
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  builds+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#builds[@]} -gt 0 ] || { echo "usage: $0 [-r ROUNDS] NAME=BUILD_DIR... [-- ARGS...]" >&2; exit 2; }
prog=build-release/bench/bench_call_threads
[ -x "$prog" ] || { echo "$prog is not built (scripts/run-benchmarks.sh)" >&2; exit 1; }
for ((r = 1; r <= rounds; r++)); do
  for b in "${builds[@]}"; do
    name=${b%%=*}
    dir=${b#*=}
    echo "== round $r: $name ($dir)"
    LD_LIBRARY_PATH="$dir/dvoci:$dir/libmariadb" "$prog" "$@"
  done
done
