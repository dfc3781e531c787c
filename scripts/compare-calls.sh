#!/usr/bin/env bash
# Runs the call-scaling benchmark (bench/call_threads.cpp) against several
# builds of the library in turns, in one run, so that their figures share
# the machine's state:
#   compare-calls.sh [-r ROUNDS] [-p PROGRAM] NAME=BUILD_DIR... [-- BENCHMARK_ARGS...]
# BUILD_DIR is a build tree holding dvoci/libdvci.so and
# libmariadb/libdvclnt.so.2; the program itself (bench_call_threads, or
# another of the benchmarks that use only the published calls, such as
# bench_live_records) comes from build-release/bench/ of this tree
# (scripts/run-benchmarks.sh builds it).  Each round runs every
# build once; the output of each run is printed under its name.  The
# server benchmarks need DVCI_TESTDB_DIR (scripts/testdb.sh start DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=1
program=bench_call_threads
while [ "${1:-}" = "-r" ] || [ "${1:-}" = "-p" ]; do
  case $1 in
    -r) rounds=$2 ;;
    -p) program=$2 ;;
  esac
  shift 2
done
builds=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  builds+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ ${#builds[@]} -gt 0 ] || { echo "usage: $0 [-r ROUNDS] [-p PROGRAM] NAME=BUILD_DIR... [-- ARGS...]" >&2; exit 2; }
prog=build-release/bench/$program
[ -x "$prog" ] || { echo "$prog is not built (scripts/run-benchmarks.sh)" >&2; exit 1; }
for ((r = 1; r <= rounds; r++)); do
  for b in "${builds[@]}"; do
    name=${b%%=*}
    dir=${b#*=}
    echo "== round $r: $name ($dir)"
    LD_LIBRARY_PATH="$dir/dvoci:$dir/libmariadb" "$prog" "$@"
  done
done
