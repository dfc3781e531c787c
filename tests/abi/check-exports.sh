#!/bin/sh
# Checks what the two libraries export.
#   check-exports.sh LIBDVCLNT EXPORT_LIST LIBDVCI
# - libdvclnt exports exactly the listed names, each under DVCLNT_2, and
#   nothing of its connection engine;
# - libdvci binds every client-library name it uses to DVCLNT_2;
# - neither library calls exit().
set -u
clnt=$1 list=$2 dvci=$3
fail=0
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

sed -e 's/#.*//' -e 's/[[:space:]]//g' "$list" | grep -v '^$' | sort -u > "$tmp/want"
nm -D --defined-only "$clnt" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v '^DVCLNT_2$' | sort -u > "$tmp/have_v"
sed 's/@.*//' "$tmp/have_v" | sort -u > "$tmp/have"

unversioned=$(grep -v '@@DVCLNT_2$' "$tmp/have_v")
if [ -n "$unversioned" ]; then echo "exported without version DVCLNT_2:"; echo "$unversioned"; fail=1; fi
extra=$(comm -13 "$tmp/want" "$tmp/have")
if [ -n "$extra" ]; then echo "exported but not listed:"; echo "$extra"; fail=1; fi
missing=$(comm -23 "$tmp/want" "$tmp/have")
if [ -n "$missing" ]; then echo "listed but not exported:"; echo "$missing"; fail=1; fi
leak=$(grep -E '^(dvmdb_|ma_|mariadb_|my_|pvio_|mthd_|net_)' "$tmp/have")
if [ -n "$leak" ]; then echo "engine symbols leak out:"; echo "$leak"; fail=1; fi

unbound=$(nm -D --undefined-only "$dvci" | awk '{print $2}' | grep -E '^(mysql_|dv_|get_use_prepare_execute|get_complex_type|free_complex_type|strtoll10)' | grep -v '@DVCLNT_2$')
if [ -n "$unbound" ]; then echo "libdvci binds client-library names outside DVCLNT_2:"; echo "$unbound"; fail=1; fi

# Client-library calls libdvci must make: the version of its entry lines.
for name in dv_get_libdvclient_version; do
  nm -D --undefined-only "$dvci" | awk '{print $2}' | grep -qx "$name@DVCLNT_2" ||
    { echo "libdvci does not call $name"; fail=1; }
done

for lib in "$clnt" "$dvci"; do
  if nm -D --undefined-only "$lib" | awk '{print $2}' | grep -qE '^(exit|_exit)(@|$)'; then
    echo "$lib calls exit()"; fail=1
  fi
done

[ "$fail" = 0 ] && echo "exports: $(wc -l < "$tmp/have") names, all listed and versioned"
exit "$fail"
