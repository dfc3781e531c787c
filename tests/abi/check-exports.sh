#!/bin/sh
# Checks what the two libraries export.
#   check-exports.sh LIBDVCLNT EXPORT_LIST LIBDVCI DVCI_EXPORT_LIST
# - libdvclnt exports exactly the listed names, each under DVCLNT_2, and
#   nothing of its connection engine;
# - libdvci exports exactly the names of its own list, none of them
#   versioned and none of them a C++ name;
# - libdvci binds every client-library name it uses to DVCLNT_2;
# - neither library calls exit().
set -u
clnt=$1 list=$2 dvci=$3 dvci_list=$4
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

# libdvci: its list against what it defines (ASan's ODR indicators aside).
sed -e 's/#.*//' -e 's/[[:space:]]//g' "$dvci_list" | grep -v '^$' | sort -u > "$tmp/dvci_want"
nm -D --defined-only "$dvci" | awk '$2 ~ /^[TDBRVWu]$/ {print $3}' | grep -v '^__odr_asan' | sort -u > "$tmp/dvci_have_v"
sed 's/@.*//' "$tmp/dvci_have_v" | sort -u > "$tmp/dvci_have"
versioned=$(grep '@' "$tmp/dvci_have_v")
if [ -n "$versioned" ]; then echo "libdvci exports versioned names:"; echo "$versioned"; fail=1; fi
extra=$(comm -13 "$tmp/dvci_want" "$tmp/dvci_have")
if [ -n "$extra" ]; then echo "libdvci exports names not listed:"; echo "$extra"; fail=1; fi
missing=$(comm -23 "$tmp/dvci_want" "$tmp/dvci_have")
if [ -n "$missing" ]; then echo "libdvci lists names it does not export:"; echo "$missing"; fail=1; fi
mangled=$(grep '^_Z' "$tmp/dvci_want")
if [ -n "$mangled" ]; then echo "libdvci lists C++ names:"; echo "$mangled"; fail=1; fi

unbound=$(nm -D --undefined-only "$dvci" | awk '{print $2}' | grep -E '^(mysql_|dv_|get_use_prepare_execute|get_complex_type|free_complex_type|strtoll10)' | grep -v '@DVCLNT_2$')
if [ -n "$unbound" ]; then echo "libdvci binds client-library names outside DVCLNT_2:"; echo "$unbound"; fail=1; fi

# Client-library calls libdvci must make: the version of its entry lines.
for name in dv_get_libdvclient_version; do
  nm -D --undefined-only "$dvci" | awk '{print $2}' | grep -x "$name@DVCLNT_2" >/dev/null ||
    { echo "libdvci does not call $name"; fail=1; }
done

for lib in "$clnt" "$dvci"; do
  if nm -D --undefined-only "$lib" | awk '{print $2}' | grep -E '^(exit|_exit)(@|$)' >/dev/null; then
    echo "$lib calls exit()"; fail=1
  fi
done

[ "$fail" = 0 ] && echo "exports: libdvclnt $(wc -l < "$tmp/have") names, all listed and versioned;" \
  "libdvci $(wc -l < "$tmp/dvci_have") names, all listed"
exit "$fail"
