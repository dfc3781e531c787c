#!/usr/bin/env bash
# Installs the build into a temporary prefix, then builds the plain C OCI
# program against that copy with nothing but what pkg-config reports for
# dvci, and runs it with the installed libraries.  The copy also holds the
# TNS check tool and the library's modules (all but list and hashmap) as
# relocatable objects, one for each module source in MODULE_DIR.
# Given a loader program and names (client_name_load.c), the copy holds
# each name in lib/, and each, opened by name, leads to its libdvci.
#   installed-copy.sh BUILD_DIR C_COMPILER PROGRAM.c MODULE_DIR [LOADER NAME...]
set -euo pipefail
build=$1 cc=$2 src=$3 modules=$4
shift 4

prefix=$(mktemp -d "${TMPDIR:-/tmp}/dvci_install_XXXXXX")
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig" PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig"
for pc in dvci dvclnt; do
  pkg-config --exists "$pc" || { echo "no pkg-config file for $pc" >&2; exit 1; }
done
cflags=$(pkg-config --cflags dvci)
libs=$(pkg-config --libs dvci)
echo "cflags: $cflags"
echo "libs:   $libs"
case " $cflags " in *" -I$prefix/"*) ;; *) echo "cflags do not name the prefix" >&2; exit 1 ;; esac

# Every public header of the source tree is installed.
for h in "$modules"/oci*.h "$modules"/or*.h "$modules"/xa.h; do
  case $(basename "$h") in oci_*) continue ;; esac
  [ -f "$prefix/include/dvci/$(basename "$h")" ] ||
    { echo "public header $(basename "$h") is not installed" >&2; exit 1; }
done

# Compiled away from the source tree: only the installed headers are seen.
cp "$src" "$prefix/app.c"
# shellcheck disable=SC2086
(cd "$prefix" && "$cc" app.c $cflags $libs -o app)

maps=$(LD_LIBRARY_PATH="$prefix/lib" ldd "$prefix/app")
for lib in libdvci.so libdvclnt.so; do
  echo "$maps" | grep "$lib.* => $prefix/lib/" >/dev/null ||
    { echo "$lib is not taken from the installed copy:" >&2; echo "$maps" >&2; exit 1; }
done
LD_LIBRARY_PATH="$prefix/lib" "$prefix/app"

# The client library's header builds on its own with its pkg-config file.
printf '#include <mysql.h>\nint main(void) { return mysql_get_client_info() ? 0 : 1; }\n' \
  >"$prefix/clnt.c"
# shellcheck disable=SC2046
(cd "$prefix" && "$cc" clnt.c $(pkg-config --cflags --libs dvclnt) -o clnt)
LD_LIBRARY_PATH="$prefix/lib" "$prefix/clnt"

# The check tool runs on its own (it needs none of the libraries).
"$prefix/bin/dvci_dblink_check" -v >/dev/null ||
  { echo "the installed dvci_dblink_check does not run" >&2; exit 1; }

# One relocatable object per module (the modules stand in floor folders),
# each defining what its module does.
want=$(cd "$modules" && ls ./*/*.cpp | grep -v "^\./dvci_dblink_check/" | sed -e 's|^\./[a-z]*/||' -e 's/\.cpp$//' | grep -vxE 'list|hashmap' | sort)
have=$(cd "$prefix/lib/dvci" && ls ./*.o | sed -e 's|^\./||' -e 's/\.o$//' | sort)
if [ "$want" != "$have" ]; then
  echo "module objects differ from the modules:" >&2
  diff <(echo "$want") <(echo "$have") >&2 || true
  exit 1
fi
for m in $have; do
  o="$prefix/lib/dvci/$m.o"
  readelf -h "$o" | grep -E 'Type:[[:space:]]+REL ' >/dev/null || { echo "$o is not relocatable" >&2; exit 1; }
  [ -n "$(nm --defined-only --extern-only "$o")" ] || { echo "$o defines nothing" >&2; exit 1; }
done
nm --defined-only --extern-only "$prefix/lib/dvci/oci_trans.o" | grep -w OCITransStart >/dev/null ||
  { echo "oci_trans.o does not define OCITransStart" >&2; exit 1; }
echo "installed copy: ok ($(echo "$have" | wc -l) module objects)"

# The client library's file names: links in lib/ to the installed libdvci.
if [ $# -gt 0 ]; then
  loader=$1
  shift
  for name in "$@"; do
    [ -L "$prefix/lib/$name" ] || { echo "lib/$name is not installed as a link" >&2; exit 1; }
  done
  LD_LIBRARY_PATH="$prefix/lib" "$loader" "$prefix/lib/libdvci.so" "$@"
fi
