#!/usr/bin/env bash
# The demo: the virtual exchange kalvo-line plays a short script of calls and kalvo32 takes
# them through the real libcapi20, in a directory of its own (./demo in the checkout).
#
#   tools/demo/run-demo.sh            (scripts/demo builds first, then runs this)
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the program's window opens and stays after
# the calls until you leave it with File > Exit (or Ctrl-C here). Without one the program
# runs offscreen, this script prints each call as it is journalled, ends the program after
# the last call and leaves a screenshot of the window in the demo directory.
#
# Environment: BUILD_DIR (default build), KALVO_DEMO_DIR (default ./demo),
# KALVO_DEMO_LANGUAGE (de or en; default from LANG), KALVO_DEMO_OFFSCREEN=1 forces the
# offscreen run; KALVO_DEMO_UNATTENDED=1 ends the program after the calls with a screenshot
# also on a display (tools/demo/screenshots.sh uses it under Xvfb).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD_DIR:-$root/build}
case $build in /*) ;; *) build=$root/$build ;; esac
bin=$build/bin
demo=${KALVO_DEMO_DIR:-$root/demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)

for program in kalvo32 kalvo-line; do
  if [ ! -x "$bin/$program" ]; then
    echo "run-demo: $bin/$program is missing; build first (scripts/demo does)." >&2
    exit 1
  fi
done

# ---- choices of the run ----

language=${KALVO_DEMO_LANGUAGE:-}
if [ -z "$language" ]; then
  case "${LC_ALL:-${LC_MESSAGES:-${LANG:-}}}" in de*) language=de ;; *) language=en ;; esac
fi
offscreen=${KALVO_DEMO_OFFSCREEN:-}
if [ -z "$offscreen" ]; then
  if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then offscreen=0; else offscreen=1; fi
fi
# Unattended: end the program after the calls and keep a screenshot (always offscreen).
unattended=${KALVO_DEMO_UNATTENDED:-$offscreen}

# ---- the demo directory ----
#   home/      HOME of both programs: .capi20rc points libcapi20 at the exchange
#   kalvo/     the program's files: kalvo32.LOG, .NAM, .ERR, recorded messages, WAV files
#   config/    XDG_CONFIG_HOME: the settings store "Morvane Software/ISDN Kalvo.reg"
#   runtime/   XDG_RUNTIME_DIR: the instance lock and DDE sockets of this demo
#   line/      the exchange's script, event log, trace and what it recorded
#   sounds/    the caller's speech played by the exchange

runtime=$demo/runtime
if [ -e "$runtime/ISDNKalvo" ] && command -v flock >/dev/null &&
   ! flock -n "$runtime/ISDNKalvo" true 2>/dev/null; then
  echo "run-demo: a demo is already running (its lock $runtime/ISDNKalvo is held)." >&2
  exit 1
fi
rm -rf "$demo/home" "$demo/kalvo" "$demo/config" "$demo/line" "$demo/sounds" "$runtime"
mkdir -p "$demo/home" "$demo/kalvo" "$demo/config/Morvane Software" "$demo/line" "$demo/sounds"
mkdir -m 700 "$runtime"
rm -f "$demo/kalvo32.png" "$demo/state.txt"

kalvo=$demo/kalvo
crlf() { printf '%s\r\n' "$@"; }

# Sounds: the announcement and the beep the answering machine plays, the caller's message.
# espeak-ng and sox make them when installed; otherwise tones and silence stand in.
speak() {  # speak TEXT FILE [VOICE]: 8000 Hz, 16-bit mono speech
  local text=$1 out=$2 voice=${3:-en}
  if command -v espeak-ng >/dev/null && command -v sox >/dev/null; then
    espeak-ng -v "$voice" -s 150 -w "$out.tmp.wav" "$text" 2>/dev/null &&
      sox -q "$out.tmp.wav" -r 8000 -c 1 -b 16 "$out" 2>/dev/null && rm -f "$out.tmp.wav" && return 0
  fi
  rm -f "$out.tmp.wav"
  return 1
}
tone() {  # tone SECONDS HZ FILE
  if command -v sox >/dev/null; then
    sox -q -n -r 8000 -c 1 -b 16 "$3" synth "$1" sine "$2" vol 0.3 2>/dev/null && return 0
  fi
  # No sox: a RIFF WAVE header and silence, written by hand.
  local bytes
  bytes=$(awk -v s="$1" 'BEGIN { printf "%d", s * 16000 }')
  {
    printf 'RIFF'; le32 $((bytes + 36)); printf 'WAVEfmt '; le32 16; le16 1; le16 1
    le32 8000; le32 16000; le16 2; le16 16; printf 'data'; le32 "$bytes"
    head -c "$bytes" /dev/zero
  } >"$3"
}
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

if [ "$language" = de ]; then
  greeting="Guten Tag. Hier ist der Anrufbeantworter von ISDN Kalvo. Bitte sprechen Sie nach dem Ton."
  message="Hallo, hier ist Anna. Ruf mich bitte zurück, wenn du das hörst. Danke!"
  voice=de
else
  greeting="Hello. This is the ISDN Kalvo answering machine. Please leave a message after the tone."
  message="Hi, this is Anna. Please call me back when you get this. Thanks!"
  voice=en
fi
speak "$greeting" "$kalvo/Announcement.wav" "$voice" || tone 3 440 "$kalvo/Announcement.wav"
tone 0.4 1000 "$kalvo/Beep.wav"
# The caller speaks after the announcement and the beep: silence first, then the message.
if speak "$message" "$demo/sounds/speech.wav" "$voice" && command -v sox >/dev/null; then
  sox -q "$demo/sounds/speech.wav" "$demo/sounds/message.wav" pad 8 0.5 2>/dev/null
else
  tone 12 330 "$demo/sounds/message.wav"
fi

# Names file (Windows-1252, CR LF): number|name|journal|reject|ring|program|parameters|
# announcement|record announcement.
{
  crlf "0301234567|Anna Schmidt|X|-|||||"
  printf '%s\r\n' "0891234|$(printf 'B\xe4ckerei M\xfcller')|X|-|||||"
  crlf "01709999999|Callcenter|X|X|||||"
} >"$kalvo/kalvo32.NAM"

# Settings: three MSNs - 4711 answered by the answering machine, 4712 only shown, 4713 not
# monitored. Repeated calls within 60 s count as duplicates.
if [ "$language" = de ]; then lang=0; office=$(printf 'B\xfcro'); private=Privat; fax=Fax
else lang=1; office=Office; private=Private; fax=Fax; fi
{
  crlf "REGEDIT4" "" "[HKEY_CURRENT_USER\\Software\\Morvane Software\\ISDN Kalvo]"
  crlf '"Language"=dword:0000000'"$lang"
  crlf '"NumberOfMSN"=dword:00000003'
  crlf "\"MSN1\"=\"4711|$office|\"" '"MSN1Check"=dword:00000001' '"MSN1Log"=dword:00000001'
  crlf "\"MSN1AnswerWave\"=\"$kalvo/Announcement.wav\""
  crlf "\"MSN2\"=\"4712|$private|\"" '"MSN2Check"=dword:00000001' '"MSN2Log"=dword:00000001'
  crlf "\"MSN3\"=\"4713|$fax|\"" '"MSN3Check"=dword:00000000' '"MSN3Log"=dword:00000000'
  crlf '"AnsweringMachine"=dword:00000002' '"TimeToAnswer"=dword:00000003'
  crlf '"MaxAnswerTime"=dword:0000001e' "\"Beep\"=\"$kalvo/Beep.wav\""
  crlf '"Doublette"=dword:0000003c' '"Leading Zero"=dword:00000001'
  crlf '"ReadLog"=dword:ffffffff' '"Minimize"=dword:00000000' '"ScrollLed"=dword:00000001'
  crlf '"WindowWidth"=dword:000002f8' '"WindowHeight"=dword:000001a4'
  crlf '"LastPosX"=dword:00000064' '"LastPosY"=dword:00000064'
  crlf '"ColumnWidth"="88,62,80,112,124,34,110,130"'
} >"$demo/config/Morvane Software/ISDN Kalvo.reg"

# The calls (docs/kalvo-line.md): the exchange sends national numbers without their 0,
# which the program adds ("Leading Zero").
cat >"$demo/line/demo.script" <<EOF
# kalvo-line script of the demo
wait listen
+2   call called=4712 calling=301234567 cip=1 ring=6
+6   call called=4712 calling=404455667 cip=1 ring=6
+6   call called=4712 calling=404455667 cip=1 ring=6
+4   call called=4712 calling=none cip=16 ring=6
+6   call called=4713 calling=891234 cip=4 ring=6
+4   call called=4712 calling=1709999999 cip=1 ring=6
+3   call called=4711 calling=301234567 cip=1 audio=$demo/sounds/message.wav hangup-after-audio=0.5 ring=20
EOF
# What each call of the script shows.
notes=("" "a known caller (Anna Schmidt in the names file)" "an unknown caller"
  "the same caller again within a minute: a duplicate" "a caller without number"
  "a call to MSN 4713, which is not monitored" "a caller the names file rejects"
  "Anna again, now on MSN 4711 where the answering machine answers")
expected_calls=7    # offered by the exchange
expected_lines=5    # journalled: not the duplicate, not the unmonitored MSN

# ---- the exchange ----

# The program ends first (it releases its CAPI application at the exchange), then the
# exchange. Ctrl-C reaches the program itself, which closes as its Exit command does.
kalvo_pid=
line_pid=
cleanup() {
  if [ -n "$kalvo_pid" ] && kill -0 "$kalvo_pid" 2>/dev/null; then
    kill -TERM "$kalvo_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$kalvo_pid" 2>/dev/null || break; sleep 0.1; done
  fi
  if [ -n "$line_pid" ]; then kill -TERM "$line_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# In a session of its own, so that Ctrl-C in the terminal does not end it before the program.
setsid "$bin/kalvo-line" --no-stdin --port-file "$demo/line/port" --control "$demo/line/control" \
  --events "$demo/line/events.log" --trace "$demo/line/trace.log" --record-dir "$demo/line" \
  --script "$demo/line/demo.script" >"$demo/line/kalvo-line.out" 2>&1 &
line_pid=$!
for _ in $(seq 1 200); do [ -s "$demo/line/port" ] && break; sleep 0.05; done
if [ ! -s "$demo/line/port" ]; then
  echo "run-demo: kalvo-line did not start:" >&2
  cat "$demo/line/kalvo-line.out" >&2
  exit 1
fi
port=$(cat "$demo/line/port")
printf 'REMOTE fritzbox 127.0.0.1 %s\nTRACELEVEL 0\n' "$port" >"$demo/home/.capi20rc"

# ---- the program ----

env_vars=(HOME="$demo/home" KALVO_HOME="$kalvo" XDG_CONFIG_HOME="$demo/config"
  XDG_RUNTIME_DIR="$runtime" XDG_DATA_HOME="$demo/home/.local/share")
# The session's own runtime directory still holds the display and bus sockets.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ]; then
    env_vars+=(WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY")
  fi
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    env_vars+=(DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus")
  fi
fi
if [ "$offscreen" = 1 ]; then
  env_vars+=(QT_QPA_PLATFORM=offscreen)
fi
if [ "$unattended" = 1 ]; then
  env_vars+=(KALVO_UNATTENDED="$demo/boxes.log" KALVO_SCREENSHOT="$demo/kalvo32.png"
    KALVO_STATE_REPORT="$demo/state.txt")
fi
env "${env_vars[@]}" "$bin/kalvo32" >"$demo/kalvo32.out" 2>&1 &
kalvo_pid=$!

echo "ISDN Kalvo demo in $demo"
echo "  exchange kalvo-line on 127.0.0.1:$port, program kalvo32 (pid $kalvo_pid)$([ "$offscreen" = 1 ] && echo ', offscreen')"
echo "  MSNs: 4711 $(iconv -f cp1252 -t utf-8 <<<"$office" 2>/dev/null || echo "$office") (answering machine), 4712 $private, 4713 $fax (not monitored)"
echo

# ---- follow the calls ----

journal=$kalvo/kalvo32.LOG
events=$demo/line/events.log
shown_events=0
shown_lines=2   # the journal's header and its rule
field() { sed -n "s/.* $1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }
describe_call() {  # an exchange "call" event in words
  local calling id
  calling=$(field calling "$1")
  id=$(field id "$1")
  [ "$calling" = none ] && calling="(no number)" || calling="0$calling"
  printf 'call %s  rings: %s calls MSN %s (CIP %s) - %s\n' "$id" "$calling" \
    "$(field called "$1")" "$(field cip "$1")" "${notes[$id]:-}"
}
follow() {
  local lines total
  if [ -f "$events" ]; then
    total=$(wc -l <"$events")
    if [ "$total" -gt "$shown_events" ]; then
      tail -n +"$((shown_events + 1))" "$events" | head -n "$((total - shown_events))" |
        while IFS= read -r ev; do
          case $ev in
            *" call id="*) describe_call "$ev" ;;
            *" connect-resp "*"reject=1"*)
              echo "call $(field id "$ev")  ignored by the program (left to ring elsewhere)" ;;
            *" callee-cleared "*) echo "call $(field id "$ev")  rejected: taken and cleared at once" ;;
            *" b3-active "*)
              echo "call $(field id "$ev")  answered: announcement, beep, recording the caller" ;;
          esac
        done
      shown_events=$total
    fi
  fi
  if [ -f "$journal" ]; then
    lines=$(wc -l <"$journal")
    if [ "$lines" -gt "$shown_lines" ]; then
      tail -n +"$((shown_lines + 1))" "$journal" | head -n "$((lines - shown_lines))" |
        iconv -f cp1252 -t utf-8 2>/dev/null | tr -d '\r' |
        while IFS= read -r entry; do
          printf '  journal: %s\n' "$(sed 's/[[:space:]]*\t/ | /g; s/ *$//; s/ |$//' <<<"$entry")"
        done
      shown_lines=$lines
    fi
  fi
}
journalled() { [ -f "$journal" ] && echo $(( $(wc -l <"$journal") - 2 )) || echo 0; }
offered() { local n=0; [ -f "$events" ] && n=$(grep -c ' call id=' "$events" || true); echo "${n:-0}"; }

deadline=$((SECONDS + 120))
while kill -0 "$kalvo_pid" 2>/dev/null; do
  follow
  if [ "$(journalled)" -ge "$expected_lines" ] &&
     [ "$(offered)" -ge "$expected_calls" ]; then
    break
  fi
  if [ $SECONDS -ge $deadline ]; then
    echo "run-demo: not every call arrived within two minutes; see $demo/kalvo32.out and $events" >&2
    break
  fi
  sleep 0.2
done
follow
echo
echo "The duplicate call and the call to the unmonitored MSN 4713 leave no trace; the"
echo "call from the rejected caller was refused at once. The answering machine recorded:"
ls -1 "$kalvo"/*.wav 2>/dev/null | grep -v -e '/Announcement.wav$' -e '/Beep.wav$' | sed 's/^/  /' || true

if ! kill -0 "$kalvo_pid" 2>/dev/null; then
  wait "$kalvo_pid" || true
  echo "run-demo: kalvo32 ended early; its output:" >&2
  cat "$demo/kalvo32.out" >&2
  [ -f "$demo/boxes.log" ] && cat "$demo/boxes.log" >&2
  exit 1
fi

if [ "$unattended" = 1 ]; then
  # Let the window settle, then end the program as its Exit command does.
  sleep 1
  kill -TERM "$kalvo_pid"
  for _ in $(seq 1 200); do kill -0 "$kalvo_pid" 2>/dev/null || break; sleep 0.1; done
  wait "$kalvo_pid" 2>/dev/null || true
  echo
  if [ -s "$demo/kalvo32.png" ]; then
    echo "Screenshot of the window: $demo/kalvo32.png"
  else
    echo "run-demo: no screenshot was written" >&2
  fi
  [ -s "$demo/boxes.log" ] && { echo "Message boxes shown:"; sed 's/^/  /' "$demo/boxes.log"; }
else
  echo
  echo "The program keeps running: right-click the answered call to play its message."
  echo "Leave it with File > Exit (or press Ctrl-C here)."
  wait "$kalvo_pid" || true
fi
echo "Journal: $journal"
