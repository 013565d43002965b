#!/usr/bin/env bash
# Pictures of the main window with the demo calls for docs/screenshots/, taken on a
# virtual X server (Xvfb), one per language. Needs a build (BUILD_DIR, default build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$root/docs/screenshots
mkdir -p "$out"
for language in en de; do
  dir=$(mktemp -d)
  xvfb-run -a -s "-screen 0 1280x800x24" \
    env KALVO_DEMO_DIR="$dir" KALVO_DEMO_LANGUAGE=$language KALVO_DEMO_UNATTENDED=1 \
    KALVO_DEMO_OFFSCREEN=0 QT_QPA_PLATFORM=xcb "$root/tools/demo/run-demo.sh" >"$dir.log" 2>&1 ||
    { cat "$dir.log" >&2; exit 1; }
  cp "$dir/kalvo32.png" "$out/main-window-$language.png"
  echo "$out/main-window-$language.png"
  rm -rf "$dir" "$dir.log"
done
