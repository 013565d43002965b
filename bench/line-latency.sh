#!/bin/sh
# CONNECT_IND -> ALERT_REQ (median, p99 over CALLS calls) and kalvo32's idle wakeups per
# second, measured from outside against kalvo-line. Build the release configuration first:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build
#   bench/line-latency.sh [CALLS=200] [IDLE_SECONDS=20]
set -eu
build=${KALVO_BUILD_DIR:-$(pwd)/build}
cmake --build "$build" --target line_latency >/dev/null
KALVO_BUILD_DIR=$build KALVO_CAPI_HOST=$build/bin/kalvo-capi-host QT_QPA_PLATFORM=offscreen TZ=UTC \
  exec "$build/tests/e2e/line_latency" "${1:-200}" "${2:-20}"
