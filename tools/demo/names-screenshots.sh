#!/usr/bin/env bash
# Pictures of the names window and its entry dialog for docs/screenshots/, one set per
# language: the window with a few callers, the entry dialog for a new caller, and the entry
# dialog as a double click on a call opens it. The program runs against the virtual exchange
# kalvo-line on a virtual X server when xvfb-run is there (else offscreen) and is worked
# through KALVO_UI_SCRIPT. Needs a build (BUILD_DIR, default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
bin=$build/bin
out=$root/docs/screenshots
mkdir -p "$out"

shoot() {  # shoot LANGUAGE(de|en)
  local language=$1 dir
  dir=$(mktemp -d)
  mkdir -p "$dir/home" "$dir/kalvo" "$dir/config/Morvane Software" "$dir/line"
  mkdir -m 700 "$dir/runtime"
  "$bin/kalvo-line" --no-stdin --port-file "$dir/line/port" --control "$dir/line/control" \
    >"$dir/line/out" 2>&1 &
  local line_pid=$!
  for _ in $(seq 1 200); do [ -s "$dir/line/port" ] && break; sleep 0.05; done
  printf 'REMOTE fritzbox 127.0.0.1 %s\nTRACELEVEL 0\n' "$(cat "$dir/line/port")" >"$dir/home/.capi20rc"
  local lang_value=1
  [ "$language" = de ] && lang_value=0
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n'
    printf '"Language"=dword:%08x\r\n' "$lang_value"
    printf '"NumberOfMSN"=dword:00000001\r\n'
    printf '"MSN1"="4711|Office|"\r\n"MSN1Check"=dword:00000001\r\n"MSN1Log"=dword:00000001\r\n'
    printf '"NamesWidth"=dword:000002bc\r\n"NamesHeight"=dword:00000140\r\n'
  } >"$dir/config/Morvane Software/ISDN Kalvo.reg"
  {
    printf '0301234567|Anna Beispiel|X|-|/home/anna/sounds/anna.wav||||\r\n'
    printf '0302|Berlin|X|-|||||\r\n'
    printf '0401112233|Bert Muster|-|X|||||\r\n'
    printf '0891234|Carla Probe|X|-||/usr/bin/notify-send|$CallerName $CallerNumber|/home/anna/ansage.wav|\r\n'
  } >"$dir/kalvo/kalvo32.NAM"
  {
    printf 'Date        \tCalled MSN\tCaller\tService\tMessage\r\n'
    printf '%s\r\n' "$(printf -- '-%.0s' $(seq 1 102))"
    printf '05.06.2000  20:38:52\t%-35s\t%-35s\t%s\t\r\n' Office 0302555666 Telephony
  } >"$dir/kalvo/kalvo32.LOG"
  local script=$dir/ui.script
  : >"$script"
  local platform=(QT_QPA_PLATFORM=offscreen)
  local runner=()
  if command -v xvfb-run >/dev/null; then
    platform=(QT_QPA_PLATFORM=xcb)
    runner=(xvfb-run -a -s "-screen 0 1280x800x24")
  fi
  "${runner[@]}" env HOME="$dir/home" KALVO_HOME="$dir/kalvo" XDG_CONFIG_HOME="$dir/config" \
    XDG_RUNTIME_DIR="$dir/runtime" KALVO_UNATTENDED="$dir/boxes.log" "${platform[@]}" \
    KALVO_UI_SCRIPT="$script" KALVO_UI_SCRIPT_LOG="$dir/ui.log" "$bin/kalvo32" >"$dir/kalvo32.out" 2>&1 &
  local kalvo_pid=$!
  {
    echo "command 111"; echo "shot $out/names-window-$language.png"
    echo "click 224"; echo "set 251 Dora Neu"; echo "set 252 0401234"
    echo "shot $out/names-entry-new-$language.png"; echo "cancel"
    echo "cancel"
    echo "command 142"; echo "shot $out/names-entry-call-$language.png"; echo "cancel"
    echo "command 105"
  } >"$script.all"
  # The window first, then the script.
  sleep 3
  cp "$script.all" "$script"
  for _ in $(seq 1 600); do kill -0 "$kalvo_pid" 2>/dev/null || break; sleep 0.1; done
  kill -TERM "$kalvo_pid" 2>/dev/null || true
  wait "$kalvo_pid" 2>/dev/null || true
  kill -TERM "$line_pid" 2>/dev/null || true
  wait "$line_pid" 2>/dev/null || true
  cat "$dir/ui.log"
  rm -rf "$dir"
}

for language in en de; do shoot "$language"; done
