#!/bin/sh
# Runs a Windows program of the cross build under Wine, in the build's own Wine prefix
# (made on first use), headless. The Wine server is started first and kept running
# (wineserver -p; `make test` stops it again with wineserver -k), and the prefix is brought
# up once with wineboot, both with their output out of the way: without that, the first
# runs can hang waiting for each other.
#   wine-run.sh PROGRAM.exe [ARGS...]
set -e
: "${QUIVEX_WINEPREFIX:?the build sets QUIVEX_WINEPREFIX}"
export WINEPREFIX="$QUIVEX_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.quivex-ready" ]; then
  mkdir -p "$WINEPREFIX"
  # One process brings the prefix up; the others wait for it.
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.quivex-ready" ]; then
      wineserver -p >/dev/null 2>&1 </dev/null
      wine wineboot -i >/dev/null 2>&1 </dev/null
      touch "$WINEPREFIX/.quivex-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
wineserver -p >/dev/null 2>&1 </dev/null || true
exec wine "$@"
