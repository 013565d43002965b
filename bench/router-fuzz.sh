#!/bin/sh
# Fuzzes the router side for SECONDS (default 600): kalvo-line sends random and mutated
# indications and frames to kalvo32 (through the real libcapi20 in kalvo-capi-host), with a
# well-formed call between the junk. Prints the figures; exit 0 when kalvo32 lived and every
# well-formed call was journalled. Run from the source tree after building into build/:
#   bench/router-fuzz.sh [SECONDS] [SEED]
set -eu
build=${KALVO_BUILD_DIR:-$(pwd)/build}
cmake --build "$build" --target router_fuzz >/dev/null
KALVO_BUILD_DIR=$build KALVO_CAPI_HOST=$build/bin/kalvo-capi-host QT_QPA_PLATFORM=offscreen TZ=UTC \
  exec "$build/tests/e2e/router_fuzz" "${1:-600}" "${2:-1}"
