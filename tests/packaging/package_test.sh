#!/usr/bin/env bash
# The Debian package as scripts/package makes it, packed by CPack from this build:
#  - its name kalvo32_VERSION_ARCH.deb and its control data, with the library dependencies
#    computed by dpkg-shlibdeps and libcapi20-3, which is loaded at run time;
#  - its file list (every file the program needs; a missing install rule fails here);
#  - lintian without errors, and apt's simulated install of the file.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

arch=$(dpkg --print-architecture)
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail cpack; }
deb=$work/kalvo32_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = kalvo32 ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
names=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for d in libcapi20-3 libqt6widgets6 libqt6multimedia6 libqt6gui6 libqt6core6 libc6 libstdc++6; do
  grep -Fqx "$d" <<<"$names" || fail "Depends lacks $d: $depends"
done
# The metainfo's latest release is this version.
grep -q "<release version=\"$version\"" "$source/packaging/de.morvane.kalvo32.metainfo.xml" ||
  fail "packaging/de.morvane.kalvo32.metainfo.xml has no release $version"

dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||' >"$work/files"
for f in usr/bin/kalvo32 usr/bin/kalvo-dde usr/bin/kalvo-line usr/libexec/kalvo32/kalvo-capi-host usr/libexec/kalvo32/kalvo-reverz \
         usr/share/kalvo32/lang/kalvo_d.cat usr/share/kalvo32/lang/kalvo_e.cat \
         usr/share/kalvo32/help/en/index.html usr/share/kalvo32/help/de/index.html \
         usr/share/applications/kalvo32.desktop usr/share/icons/hicolor/scalable/apps/kalvo32.svg \
         usr/share/metainfo/de.morvane.kalvo32.metainfo.xml usr/share/man/man1/kalvo32.1.gz \
         usr/share/man/man1/kalvo-dde.1.gz usr/share/man/man1/kalvo-line.1.gz \
         usr/lib/systemd/user/kalvo32-server.service usr/share/doc/kalvo32/copyright \
         usr/share/doc/kalvo32/changelog.gz; do
  grep -qx "$f" "$work/files" || fail "not in the package: $f"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/user/kalvo32-server.service |
  grep -qx 'ExecStart=/usr/bin/kalvo32 --headless' || fail "the unit does not start /usr/bin/kalvo32"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" 2>&1 | grep -v 'root privileges' || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian found errors"
else
  echo "lintian is not installed (Debian package lintian): not run"
fi
# apt resolves the file's dependencies from what is installed (the build needed them all).
apt-get install --simulate -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install --simulate"; }
echo "PASS"
