#!/bin/sh
# quivex.exe serve --dev under Wine: a page with an unknown function and an unclosed IF
# comes back with the panel of both messages and their lines after the page's own text;
# the reload script is served at the reserved path; a view's event stream says reload
# once the page is edited (Windows has the polling watch), and not for a mere visit.
# usage: dev_mode_test.sh WINE_RUN WINDOWS_BIN_DIR WORK_DIR
set -eu
WINE_RUN=$1 BIN=$2 WORK=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { "$WINE_RUN" winepath -w "$1" 2>/dev/null | tr -d '\r'; }

rm -rf "$WORK"
mkdir -p "$WORK/root"
printf '<!Quivex execute>\n<p id="own">Hello {WRITE SHOUT(1)}</p>\n{IF 1}\n<p>never</p>\n' \
  >"$WORK/root/broken.htm"
printf '<!Quivex execute>\n<p>{WRITE "version one"}</p>\n' >"$WORK/root/good.htm"

"$WINE_RUN" "$BIN/quivex.exe" serve --dev --root "$(winpath "$WORK/root")" \
  --listen 127.0.0.1:0 --threads 2 --quiet >"$WORK/serve.out" 2>"$WORK/serve.err" &
server=$!
trap 'kill $server 2>/dev/null; wait $server 2>/dev/null || true' EXIT
base=
for _ in $(seq 1 300); do
  base=$(grep -o 'http://127.0.0.1:[0-9]*/' "$WORK/serve.out" 2>/dev/null | head -1) || true
  [ -n "$base" ] && break
  kill -0 $server 2>/dev/null || fail "quivex.exe serve --dev ended: $(cat "$WORK/serve.err")"
  sleep 0.1
done
[ -n "$base" ] || fail "quivex.exe serve --dev did not start"
grep -q "listening on loopback only" "$WORK/serve.out" || fail "no word of loopback only"

curl -s --max-time 30 -o "$WORK/broken" "${base}broken.htm" || fail "GET broken.htm"
grep -q '<p id="own">Hello </p>' "$WORK/broken" || fail "the page's own text: $(cat "$WORK/broken")"
for item in 'data-id="E273" data-line="2"' 'data-id="E251" data-line="3"' \
            'data-id="L202" data-line="2"' 'broken.htm:3:1'; do
  grep -qF "$item" "$WORK/broken" || fail "the panel lacks $item: $(cat "$WORK/broken")"
done
echo "dev: the panel lists the messages with their lines"

curl -s --max-time 30 "${base}.quivex-dev/reload.js" | grep -q EventSource ||
  fail "the reload script is not served"
view=$(curl -s --max-time 30 "${base}good.htm" | sed -n 's/.*data-view="\([^"]*\)".*/\1/p')
[ -n "$view" ] || fail "good.htm carries no reload script"
curl -s -N --max-time 20 "${base}.quivex-dev/events?view=$view" >"$WORK/events" &
events=$!
sleep 1
curl -s --max-time 30 -o /dev/null "${base}good.htm"  # a visit: no change of the view
sleep 2
if grep -q 'event: reload' "$WORK/events"; then fail "a visit said reload"; fi
printf '<!Quivex execute>\n<p>{WRITE "version two"}</p>\n' >"$WORK/root/good.htm"
for _ in $(seq 1 100); do
  grep -q 'event: reload' "$WORK/events" && break
  sleep 0.1
done
grep -q 'event: reload' "$WORK/events" || fail "the edit did not say reload: $(cat "$WORK/events")"
kill $events 2>/dev/null || true
echo "dev: an edit of the page says reload, a visit does not"
