#!/bin/sh
# Builds one relocatable object from our backend archive and Connector/C's
# static archive in which every Connector/C symbol carries the prefix
# "dvmdb_" and is local, so nothing of it can clash with or leak out of
# libdvclnt.  Our backend's own calls (dvb_*) are renamed maria_dvb_*:
# libdvclnt's engine dispatcher answers to the dvb_* names.
#   privatize-connector.sh CONNECTOR_A BACKEND_A OUT_O
set -eu
conn=$1 backend=$2 out=$3
tmp=$out.d
rm -rf "$tmp"; mkdir -p "$tmp"
nm -g --defined-only "$conn" | awk 'NF==3 {print $3}' | sort -u > "$tmp/syms"
awk '{print $1, "dvmdb_" $1}' "$tmp/syms" > "$tmp/rename"
awk '{print "dvmdb_" $1}' "$tmp/syms" > "$tmp/local"
nm -g --defined-only "$backend" | awk 'NF==3 && $3 ~ /^dvb_/ {print $3, "maria_" $3}' | sort -u >> "$tmp/rename"
ld -r -o "$tmp/combined.o" --whole-archive "$backend" --no-whole-archive "$conn"
objcopy --redefine-syms="$tmp/rename" --localize-symbols="$tmp/local" "$tmp/combined.o" "$out"
rm -rf "$tmp"
