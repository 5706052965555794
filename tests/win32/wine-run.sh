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
mkdir -p "$WINEPREFIX"
# One process at a time brings the prefix up (once) and starts its server. When this call
# started the server, Wine's own services (started with the first program) are started
# here with their output out of the way: a service keeps the output it was started with,
# and a program that waits for its output to close would wait for the service too.
# What starts here and stays (the server, the services) must not keep the lock's
# descriptor open: 9>&-.
(
  flock 9
  if [ ! -f "$WINEPREFIX/.quivex-ready" ]; then
    wineserver -p >/dev/null 2>&1 </dev/null 9>&- || true
    wine wineboot -i >/dev/null 2>&1 </dev/null 9>&-
    touch "$WINEPREFIX/.quivex-ready"
  elif wineserver -p >/dev/null 2>&1 </dev/null 9>&-; then
    wine wineboot >/dev/null 2>&1 </dev/null 9>&-
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
