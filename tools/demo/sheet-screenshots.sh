#!/usr/bin/env bash
# Pictures of every page of the settings sheets (MSN, program settings) and of the
# controller information sheet for docs/screenshots/, one set per language. The program runs
# against the virtual exchange kalvo-line (two controllers) on a virtual X server when
# xvfb-run is there (else offscreen) and is worked through KALVO_UI_SCRIPT.
# Needs a build (BUILD_DIR, default build). ("fritzbox" in .capi20rc is the name of
# libcapi20's remote module, as in run-demo.sh.)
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
    --controllers 2 --b-channels 2,30 --global-options 0x1B --b1 0x203 --b2 0x1043 --b3 0x81 \
    --supported-services 0x3F >"$dir/line/out" 2>&1 &
  local line_pid=$!
  for _ in $(seq 1 200); do [ -s "$dir/line/port" ] && break; sleep 0.05; done
  printf 'REMOTE fritzbox 127.0.0.1 %s\nTRACELEVEL 0\n' "$(cat "$dir/line/port")" >"$dir/home/.capi20rc"
  local lang_value=1
  [ "$language" = de ] && lang_value=0
  {
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]\r\n'
    printf '"Language"=dword:%08x\r\n' "$lang_value"
    printf '"NumberOfMSN"=dword:00000002\r\n'
    printf '"MSN1"="4711|Office|/usr/share/sounds/ring.wav"\r\n"MSN1Check"=dword:00000001\r\n"MSN1Log"=dword:00000001\r\n'
    printf '"MSN1AnswerWave"="%s/kalvo/Announcement.wav"\r\n' "$dir"
    printf '"MSN2"="4712|Home|"\r\n"MSN2Check"=dword:00000001\r\n'
    printf '"CallPrgExe"="/usr/bin/notify-send"\r\n"CallPrgPar"="$Called $CallerName $CallerNumber"\r\n'
    printf '"EntryPrgExe"="/usr/bin/xdg-open"\r\n"EntryPrgPar"="https://example.org/?q=$CallerNumber"\r\n'
    printf '"Absage"="%s/kalvo/Goodbye.wav"\r\n' "$dir"
  } >"$dir/config/Morvane Software/ISDN Kalvo.reg"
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
  local names=(general call-source cd-directory line-status answering-machine entry-program)
  {
    echo "command 121"; echo "shot $out/msn-sheet-$language.png"; echo "cancel"
    echo "command 122"
    for i in 0 1 2 3 4 5; do echo "page $i"; echo "shot $out/settings-${names[$i]}-$language.png"; done
    echo "cancel"
    echo "command 113"
    local cnames=(versions controller b1 b2 b3)
    for i in 0 1 2 3 4; do echo "page $i"; echo "shot $out/controller-${cnames[$i]}-$language.png"; done
    echo "ok"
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
