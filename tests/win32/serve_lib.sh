# What the Wine tests that run quivex.exe serve share; sourced, with WINE_RUN, BIN and WORK
# set and fail() defined.

# start_serve WINDOWS_ROOT [OPTION...]: quivex.exe serve on a loopback port of its own
# choosing, its output in $WORK/serve.out and $WORK/serve.err; sets server (its pid) and
# base (http://127.0.0.1:PORT/), and fails when it does not start.
start_serve() {
  serve_root=$1
  shift
  rm -f "$WORK/serve.out"
  "$WINE_RUN" "$BIN/quivex.exe" serve --root "$serve_root" --listen 127.0.0.1:0 --quiet "$@" \
    >"$WORK/serve.out" 2>"$WORK/serve.err" &
  server=$!
  base=
  for _ in $(seq 1 300); do
    base=$(grep -o 'http://127.0.0.1:[0-9]*/' "$WORK/serve.out" 2>/dev/null | head -1) || true
    [ -n "$base" ] && return 0
    kill -0 "$server" 2>/dev/null || fail "quivex.exe serve ended: $(cat "$WORK/serve.err")"
    sleep 0.1
  done
  fail "quivex.exe serve did not start"
}

# stop_serve: ends the server that start_serve started, if any.
stop_serve() {
  if [ -n "${server:-}" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  server=
}
