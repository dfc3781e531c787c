#!/bin/sh
# Checks that a shared library's references to the names it defines and
# exports bind to its own definitions when it is linked: no call through
# the PLT (JUMP_SLOT) and no GOT or data slot (GLOB_DAT, 64) filled by the
# dynamic linker for such a name, so that no object loaded before the
# library receives them.
#   check-local-binding.sh LIBRARY [DYNAMIC_LIST [HEADER...]]
# DYNAMIC_LIST: the linker's dynamic list of the library, the names that
# stay bound through the dynamic symbol table on purpose; it must hold
# every exported object in a writable section (a program that reads one
# directly holds a copy the library must use).
# HEADER...: the public headers that declare the library's OCI calls.
# With them, the check also reads the library's code (objdump) and fails
# when one entry point (an OCI call, or an entry of the XA switch) reaches
# an OCI call: directly, or through the library's own functions (it stops
# at other entry points, which are checked for themselves).  Each such pair is
# named; an exported call is a door to internal code, never to another
# door.  Pairs the code still has on purpose for now stand in `known`.
set -u
lib=$1 keep=${2:-}
[ $# -ge 2 ] && shift 2 || shift $#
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

# Entry points that may still reach OCI calls: none now, every caller
# runs internal code.  A pair listed here is passed over (and reported
# when it no longer shows).
known='
'
if [ $# -gt 0 ]; then
  # The OCI calls: the functions the public headers declare, as exported.
  cat "$@" | tr -s ' \t\n' '   ' | grep -oE '[A-Za-z_][A-Za-z0-9_]* \*?OCI[A-Za-z0-9_]* ?\(' |
    grep -oE 'OCI[A-Za-z0-9_]*' | sort -u > "$tmp/declared"
  nm -D --defined-only "$lib" | awk 'NF == 3 && $2 ~ /^[TW]$/ {sub(/@.*/, "", $3); print $3}' |
    sort -u > "$tmp/functions"
  comm -12 "$tmp/declared" "$tmp/functions" > "$tmp/calls"
  if [ ! -s "$tmp/calls" ]; then
    echo "$lib: none of the declared OCI calls is exported; cannot check"
    exit 1
  fi
  # Direct calls and jumps, function by function (names demangled).
  objdump -d --no-show-raw-insn -C "$lib" |
    awk '/^[0-9a-f]+ <.*>:$/ {fn = $0; sub(/^[0-9a-f]+ </, "", fn); sub(/>:$/, "", fn); next}
         /\t(call|jmp)/ && /</ {t = $0; sub(/^[^<]*</, "", t); sub(/>[^>]*$/, "", t)
                               sub(/@plt$/, "", t); if (t !~ /\+0x[0-9a-f]+$/) print fn "\t" t}' |
    sort -u > "$tmp/edges"
  awk -F '\t' 'FILENAME == ARGV[1] {call[$1] = 1; next}
       FILENAME == ARGV[2] {if ($1 in call || $1 ~ /^dv_xa_/) entry[$1] = 1; next}
       {out[$1, ++n[$1]] = $2}
       END {
         for (e in entry) {
           split("", seen); head = 1; tail = 0; q[++tail] = e; seen[e] = 1
           while (head <= tail) {
             v = q[head++]
             for (i = 1; i <= n[v]; i++) {
               w = out[v, i]
               if (w in seen) continue
               seen[w] = 1
               if (w in call) { if (w != e) print e, w; continue }
               if (!(w in entry)) q[++tail] = w
             }
           }
         }
       }' "$tmp/calls" "$tmp/functions" "$tmp/edges" | sort -u > "$tmp/pairs"
  echo "$known" | grep -v '^$' | sort -u > "$tmp/known"
  new=$(comm -23 "$tmp/pairs" "$tmp/known")
  if [ -n "$new" ]; then
    echo "$lib: entry points that reach another OCI call (caller callee):"
    echo "$new"; fail=1
  fi
  gone=$(comm -13 "$tmp/pairs" "$tmp/known")
  if [ -n "$gone" ]; then
    # Not a failure: an optimised build may inline a call away.
    echo "note: known pairs this build does not show (off the list once the code is mended):"
    echo "$gone"
  fi
  [ "$fail" = 0 ] && echo "$lib: $(wc -l < "$tmp/calls") OCI calls; no entry point reaches" \
    "another but the $(wc -l < "$tmp/known") known pairs"
fi

kept=""
[ -s "$tmp/keep" ] && kept=" (but the $(wc -l < "$tmp/keep") objects of its dynamic list)"
[ "$fail" = 0 ] && echo "$lib: $(wc -l < "$tmp/defined") exported names, every reference to them" \
  "bound inside$kept"
exit "$fail"
