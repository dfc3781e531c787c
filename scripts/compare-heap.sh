#!/usr/bin/env bash
# Runs the heap benchmark (bench/heap_wait.cpp: one thread waiting inside a
# call while 5 and 8 threads churn) against several builds of the library
# in turns, in one run, and prints the heap figures of each side by side:
#   compare-heap.sh [-r ROUNDS] [-t TIMELINE_CSV] NAME=BUILD_DIR... [-- BENCHMARK_ARGS...]
# BUILD_DIR is a build tree holding dvoci/libdvci.so and
# libmariadb/libdvclnt.so.2 (Release builds); the program itself comes
# from build-release/ of this tree (scripts/run-benchmarks.sh builds it).
# Each round runs every build once.  -t appends every heap sample (build,
# threads, phase, seconds, MB, churn rounds) to the given CSV file.  Needs
# the test server: DVCI_TESTDB_DIR (scripts/testdb.sh start DIR).
# BENCH_HEAP_SECONDS="pre,wait,after,endless" sets the phase lengths.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=1
timeline=
while [ $# -gt 0 ]; do
  case "$1" in
  -r) rounds=$2; shift 2 ;;
  -t) timeline=$2; shift 2 ;;
  *) break ;;
  esac
done
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  builds+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#builds[@]} -gt 0 ] || {
  echo "usage: $0 [-r ROUNDS] [-t CSV] NAME=BUILD_DIR... [-- ARGS...]" >&2
  exit 2
}
prog=build-release/bench/bench_heap_wait
[ -x "$prog" ] || { echo "$prog is not built (scripts/run-benchmarks.sh)" >&2; exit 1; }
for ((r = 1; r <= rounds; r++)); do
  for b in "${builds[@]}"; do
    name=${b%%=*}
    dir=${b#*=}
    echo "== round $r: $name ($dir)"
    env BENCH_HEAP_LABEL="$name" ${timeline:+BENCH_HEAP_TIMELINE="$timeline"} \
      LD_LIBRARY_PATH="$dir/dvoci:$dir/libmariadb" "$prog" "$@"
  done
done
