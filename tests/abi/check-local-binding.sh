#!/bin/sh
# Checks that a shared library's references to the names it defines and
# exports bind to its own definitions when it is linked: no call through
# the PLT (JUMP_SLOT) and no GOT or data slot (GLOB_DAT, 64) filled by the
# dynamic linker for such a name, so that no object loaded before the
# library receives them.
#   check-local-binding.sh LIBRARY [DYNAMIC_LIST]
# DYNAMIC_LIST: the linker's dynamic list of the library, the names that
# stay bound through the dynamic symbol table on purpose; it must hold
# every exported object in a writable section (a program that reads one
# directly holds a copy the library must use).
set -u
lib=$1 keep=${2:-}
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

nm -D --defined-only "$lib" | awk 'NF == 3 {print $3}' | sed 's/@.*//' | sort -u > "$tmp/defined"
readelf -r --wide "$lib" |
  awk '$3 ~ /^R_X86_64_(JUMP_SLOT|GLOB_DAT|64)$/ && NF >= 5 {sub(/@.*/, "", $5); print $3, $5}' |
  sort -u > "$tmp/relocs"
: > "$tmp/keep"
if [ -n "$keep" ]; then
  # The names of a dynamic list: its words between the braces, comments out.
  sed -e 's:/\*.*\*/::g' "$keep" | sed -e '/\/\*/,/\*\//d' | tr -d '{};' | tr -s ' \t' '\n' |
    grep -v '^$' | sort -u > "$tmp/keep"
fi

# The check reads what it means to read: a library that calls anything at
# all through its PLT shows JUMP_SLOT relocations (its C library calls).
if ! grep -q '^R_X86_64_JUMP_SLOT ' "$tmp/relocs"; then
  echo "$lib: no PLT relocations found; cannot check"
  exit 1
fi

awk 'NR == FNR {d[$1] = 1; next} ($2 in d) {print $2, $1}' "$tmp/defined" "$tmp/relocs" |
  sort -u > "$tmp/self"
bad=$(awk 'NR == FNR {k[$1] = 1; next} !($1 in k)' "$tmp/keep" "$tmp/self")
fail=0
if [ -n "$bad" ]; then
  echo "$lib binds $(echo "$bad" | awk '{print $1}' | sort -u | wc -l) of its own exported names" \
       "through the dynamic symbol table:"
  echo "$bad" | head -40
  fail=1
fi
# An exported object the library may change (in a writable section) is
# one a program can hold a copy of: it must stay shared, in the list.
readelf -S --wide "$lib" | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) .*/\1 \2/p' |
  awk '$2 ~ /^\.(data|bss|tdata|tbss)$/ {print $1}' > "$tmp/writable"
readelf --dyn-syms --wide "$lib" | awk '$4 == "OBJECT" || $4 == "TLS" {sub(/@.*/, "", $8); print $7, $8}' |
  awk 'NR == FNR {w[$1] = 1; next} ($1 in w) {print $2}' "$tmp/writable" - | sort -u > "$tmp/mutable"
unlisted=$(comm -23 "$tmp/mutable" "$tmp/keep")
if [ -n "$unlisted" ]; then
  echo "$lib binds to its own copy writable objects a program may share (not in its dynamic list):"
  echo "$unlisted"; fail=1
fi
# Every name kept on purpose is one the library defines.
stale=$(comm -23 "$tmp/keep" "$tmp/defined")
if [ -n "$stale" ]; then echo "dynamic list names what $lib does not export:"; echo "$stale"; fail=1; fi
kept=""
[ -s "$tmp/keep" ] && kept=" (but the $(wc -l < "$tmp/keep") objects of its dynamic list)"
[ "$fail" = 0 ] && echo "$lib: $(wc -l < "$tmp/defined") exported names, every reference to them" \
  "bound inside$kept"
exit "$fail"
