#!/bin/sh
# Computes the include graph of source folders and fails on any circle.
#   check-include-graph.sh SOURCE_ROOT FOLDER...
# A module is a source file's path without its extension (oci_bind.h and
# oci_bind.cpp are one module).  Every quoted #include line is an arrow from
# the including module to the module of the file it names, looked up next
# to the including file first, then in each FOLDER in the order given;
# names found in none of them (system headers) are not arrows, nor is a
# module's include of itself.  A circle is a set of modules each of which
# reaches every other one through arrows.  Prints, per folder (subfolders
# included), its modules, the arrows between them and those to other
# folders, and the circles among them; for each circle its modules and one
# way round it, include line by include line.
# Plain POSIX sh and awk: runs wherever the library builds.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 SOURCE_ROOT FOLDER..." >&2
  exit 2
fi
root=$1; shift
cd "$root" || exit 2
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT

for d in "$@"; do
  [ -d "$d" ] || { echo "no folder $root/$d" >&2; exit 2; }
done
find "$@" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) |
  sed 's:^\./::' | sort -u > "$tmp/files"
if [ ! -s "$tmp/files" ]; then
  echo "no sources under $*" >&2
  exit 2
fi
# file TAB included name, one line per quoted include
xargs awk '/^[ \t]*#[ \t]*include[ \t]*"/ {
             s = $0; sub(/^[^"]*"/, "", s); sub(/".*$/, "", s); print FILENAME "\t" s }' \
  < "$tmp/files" > "$tmp/includes"
printf '%s\n' "$@" | sed 's:/*$::' > "$tmp/folders"

awk -F '\t' -v files="$tmp/files" -v folders="$tmp/folders" '
function norm(p,   n, i, k, part, out, res) {
  n = split(p, part, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (part[i] == "" || part[i] == ".") continue
    if (part[i] == ".." && k > 0 && out[k] != "..") { k--; continue }
    out[++k] = part[i]
  }
  res = ""
  for (i = 1; i <= k; i++) res = res (i > 1 ? "/" : "") out[i]
  return res
}
function dir(p) { if (p !~ /\//) return ""; sub(/\/[^\/]*$/, "", p); return p "/" }
function module(p) { sub(/\.[^.\/]*$/, "", p); return p }
function base(p) { sub(/^.*\//, "", p); return p }
function folder_of(p,   i) {
  for (i = 1; i <= nfold; i++)
    if (index(p, fold[i] "/") == 1) return fold[i]
  return ""
}
# Tarjan: every module of a circle gets comp[] = the circle number.
function strong(v,   i, w, n, members) {
  low[v] = idx[v] = ++counter
  stack[++sp] = v; onstack[v] = 1
  for (i = 1; i <= nout[v]; i++) {
    w = out[v, i]
    if (!(w in idx)) {
      strong(w)
      if (low[w] < low[v]) low[v] = low[w]
    } else if (onstack[w] && idx[w] < low[v]) low[v] = idx[w]
  }
  if (low[v] != idx[v]) return
  n = 0; members = ""
  do {
    w = stack[sp--]; onstack[w] = 0; n++
    members = members " " w
  } while (w != v)
  if (n < 2) return
  ncirc++
  csize[ncirc] = split(substr(members, 2), tmpm, " ")
  for (i = 1; i <= csize[ncirc]; i++) { cmem[ncirc, i] = tmpm[i]; comp[tmpm[i]] = ncirc }
}
# One shortest way from a module of circle c back to itself, as include lines.
function way_round(c,   start, q, head, tail, v, w, i, seen, prev, path, k, line) {
  start = cmem[c, 1]
  head = 1; tail = 0
  for (i = 1; i <= nout[start]; i++) {
    w = out[start, i]
    if (comp[w] == c && !(w in seen)) { seen[w] = 1; prev[w] = start; q[++tail] = w }
  }
  while (head <= tail && !(start in seen)) {
    v = q[head++]
    for (i = 1; i <= nout[v]; i++) {
      w = out[v, i]
      if (comp[w] == c && !(w in seen)) { seen[w] = 1; prev[w] = v; q[++tail] = w }
    }
  }
  k = 0; w = start
  do { path[++k] = w; w = prev[w] } while (w != start)
  line = ""
  for (i = k; i >= 1; i--) {
    v = (i == k) ? start : path[i + 1]
    line = line "\n    " witness[v SUBSEP path[i]]
  }
  return line
}
BEGIN {
  while ((getline f < files) > 0) { have[f] = 1; m = module(f); if (!(m in mods)) { mods[m] = 1; modlist[++nmod] = m } }
  while ((getline f < folders) > 0) fold[++nfold] = f
}
{
  src = $1; name = $2; target = ""
  cand = norm(dir(src) name)
  if (cand in have) target = cand
  for (i = 1; target == "" && i <= nfold; i++) {
    cand = norm(fold[i] "/" name)
    if (cand in have) target = cand
  }
  if (target == "") next
  a = module(src); b = module(target)
  if (a == b || ((a, b) in arrow)) next
  arrow[a, b] = 1
  witness[a, b] = base(src) " includes \"" name "\""
  out[a, ++nout[a]] = b
  if (folder_of(src) == folder_of(target)) narrows[folder_of(src)]++
  else ncross[folder_of(src)]++
}
END {
  for (i = 1; i <= nmod; i++) if (!(modlist[i] in idx)) strong(modlist[i])
  for (i = 1; i <= nmod; i++) nmods[folder_of(modlist[i])]++
  for (c = 1; c <= ncirc; c++) {
    f = folder_of(cmem[c, 1]); ncircf[f]++; inc[f] += csize[c]
  }
  for (i = 1; i <= nfold; i++) {
    f = fold[i]
    printf "%s: %d modules, %d include arrows (and %d to other folders), %d circles holding %d modules\n",
           f, nmods[f], narrows[f], ncross[f], ncircf[f], inc[f]
  }
  for (c = 1; c <= ncirc; c++) {
    list = ""
    # members in name order
    for (i = 1; i <= csize[c]; i++) sorted[i] = cmem[c, i]
    for (i = 2; i <= csize[c]; i++) {
      v = sorted[i]
      for (j = i - 1; j >= 1 && sorted[j] > v; j--) sorted[j + 1] = sorted[j]
      sorted[j + 1] = v
    }
    for (i = 1; i <= csize[c]; i++) list = list " " sorted[i]
    cmem[c, 1] = sorted[1]
    printf "circle of %d modules:%s\n  one way round:%s\n", csize[c], list, way_round(c)
  }
  exit (ncirc > 0) ? 1 : 0
}' "$tmp/includes"
