#!/usr/bin/env bash
# The install rules: `cmake --install` into a throw-away root, then
#  - the file list (every file the package needs, nothing outside its places);
#  - the desktop entry, the AppStream metainfo, the manual pages and the systemd user unit
#    checked by their validators;
#  - the installed kalvo32 --headless run from that root: it finds its catalogues and its
#    CAPI helper, takes the line of kalvo-line, and keeps its files in $XDG_DATA_HOME/kalvo32/,
#    never beside its binary.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  if [ -n "${KEEP_WORK:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install"; }

# ---- the file list ----
expected=(
  usr/bin/kalvo32 usr/bin/kalvo-dde usr/bin/kalvo-line
  usr/libexec/kalvo32/kalvo-capi-host usr/libexec/kalvo32/kalvo-reverz
  usr/share/kalvo32/lang/kalvo_d.cat usr/share/kalvo32/lang/kalvo_e.cat
  usr/share/kalvo32/help/de/index.html usr/share/kalvo32/help/en/index.html
  usr/share/applications/kalvo32.desktop
  usr/share/icons/hicolor/scalable/apps/kalvo32.svg
  usr/share/metainfo/de.morvane.kalvo32.metainfo.xml
  usr/share/man/man1/kalvo32.1.gz usr/share/man/man1/kalvo-dde.1.gz usr/share/man/man1/kalvo-line.1.gz
  usr/lib/systemd/user/kalvo32-server.service
  usr/share/doc/kalvo32/copyright usr/share/doc/kalvo32/changelog.gz
  usr/share/lintian/overrides/kalvo32
)
for f in "${expected[@]}"; do
  [ -f "$root/$f" ] || fail "missing from the install: $f"
done
for f in usr/bin/kalvo32 usr/bin/kalvo-dde usr/bin/kalvo-line usr/libexec/kalvo32/kalvo-capi-host; do
  [ -x "$root/$f" ] || fail "not executable: $f"
done
# Nothing else in bin/, nothing outside the package's places.
extra=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | grep -Ev \
  '^usr/bin/kalvo(32|-dde|-line)$|^usr/libexec/kalvo32/|^usr/share/(kalvo32|applications|icons/hicolor|metainfo|man/man1|doc/kalvo32|lintian/overrides)/|^usr/lib/systemd/user/' || true)
[ -z "$extra" ] || fail "files outside the package's places: $extra"

# ---- validators ----
desktop-file-validate "$root/usr/share/applications/kalvo32.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/de.morvane.kalvo32.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log"; fail "appstreamcli validate"; }
for page in kalvo32 kalvo-dde kalvo-line; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

# The unit names /usr/bin/kalvo32; here it is checked against the installed copy.
unit=$work/kalvo32-server.service
grep -qx 'ExecStart=/usr/bin/kalvo32 --headless' "$root/usr/lib/systemd/user/kalvo32-server.service" ||
  fail "ExecStart of the unit"
sed "s|^ExecStart=/usr/bin/kalvo32|ExecStart=$root/usr/bin/kalvo32|" \
  "$root/usr/lib/systemd/user/kalvo32-server.service" >"$unit"
mkdir -m 0700 "$work/analyze-runtime"
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: systemd-analyze is not installed (Debian package systemd): the unit is not verified"
else
  out=$(XDG_RUNTIME_DIR=$work/analyze-runtime MANPATH=$root/usr/share/man \
        systemd-analyze verify --user "$unit" 2>&1) || fail "systemd-analyze verify: $out"
  [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi

# ---- the installed program, headless, in a plain environment ----
home=$work/home
mkdir -p "$home" "$work/line"
mkdir -m 0700 "$work/runtime"
plain=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/runtime"
       XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TZ=UTC)
"${plain[@]}" "$root/usr/bin/kalvo-line" --port 0 --port-file "$work/line/port" --no-stdin \
  --events "$work/line/events" --appl-id-claims "$work/line/claims" >"$work/line.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/line/port" ] && break; sleep 0.1; done
[ -s "$work/line/port" ] || { cat "$work/line.out"; fail "kalvo-line did not start"; }
printf 'REMOTE fritzbox 127.0.0.1 %s\nTRACELEVEL 0\n' "$(cat "$work/line/port")" >"$home/.capi20rc"

"${plain[@]}" "$root/usr/bin/kalvo32" --headless >"$work/kalvo32.out" 2>&1 &
kalvo=$!
pids+=($kalvo)
for _ in $(seq 300); do grep -q 'listen appl=' "$work/line/events" 2>/dev/null && break; sleep 0.1; done
grep -q 'listen appl=' "$work/line/events" ||
  { cat "$work/kalvo32.out" "$work/data/kalvo32/kalvo32.ERR" 2>/dev/null; fail "the installed kalvo32 did not take the line"; }
[ -f "$work/data/kalvo32/kalvo32.LOG" ] || fail "no journal in \$XDG_DATA_HOME/kalvo32/"
kill -TERM "$kalvo"
code=0
wait "$kalvo" || code=$?
[ "$code" -eq 0 ] || { cat "$work/kalvo32.out"; fail "kalvo32 --headless ended with $code on SIGTERM"; }
grep -q 'release appl=' "$work/line/events" || fail "the line was not released on SIGTERM"
left=$(find "$root/usr/bin" "$root/usr/libexec" "$root/usr/share/kalvo32" -newer "$work/install.log" -type f)
[ -z "$left" ] || fail "files written beside the installed program: $left"
echo "PASS"
