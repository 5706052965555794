#!/bin/sh
# quivex.exe under Wine against the Linux build, as a Windows server would run it:
#   1. the settings come from examples/windows/quivex.reg, imported with reg import;
#   2. `quivex.exe expand` of every example page gives the body that the Linux build's
#      `quivex expand` gives (dates, times and the random quote aside; the directory
#      listing of files.htm in the order each system's directory search gives);
#   3. `quivex.exe serve` on 127.0.0.1, asked by curl from Linux, serves the example
#      pages expanded, answers a missing page under the extension's prefix with 404 and
#      no path, counts the requests of tests/support/counted_requests.py as the Linux
#      build's `quivex serve` does (a GET and a HEAD, nothing that gets no page), reads
#      posted bodies within its body budget (a stalled body holds its room until its
#      timeout drops it), and counts 8 clients x 100 requests on the counter page exactly.
# usage: serve_test.sh WINE_RUN WINDOWS_BIN_DIR SOURCE_DIR WORK_DIR LINUX_QUIVEX
set -eu
WINE_RUN=$1 BIN=$2 SRC=$3 WORK=$4 LINUX_QUIVEX=$5
CLIENTS=8 REQUESTS=100

fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { "$WINE_RUN" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
. "$(dirname "$0")/serve_lib.sh"

rm -rf "$WORK"
mkdir -p "$WORK"
cp -R "$SRC/examples/site" "$WORK/site-win"
cp -R "$SRC/examples/site" "$WORK/site-linux"

"$WINE_RUN" reg import "$(winpath "$SRC/examples/windows/quivex.reg")" >/dev/null 2>&1 ||
  fail "reg import of examples/windows/quivex.reg"

# Dates, times and the random quote differ from run to run; nothing else may.
normalize() {
  sed -E -e 's/(Mon|Tues|Wednes|Thurs|Fri|Satur|Sun)day, [A-Z][a-z]+ [0-9]{2}, [0-9]{4}\./DATE/g' \
         -e 's/[0-9]{1,2} (January|February|March|April|May|June|July|August|September|October|November|December) [0-9]{4}/DATE/g' \
         -e 's/[0-9]{2}:[0-9]{2}(:[0-9]{2})?/TIME/g' \
         -e 's#<em>[^<]*</em>#<em>QUOTE</em>#g'
}

for page in "$SRC"/examples/site/*.htm; do
  name=$(basename "$page")
  "$LINUX_QUIVEX" expand "$WORK/site-linux/$name" --registry "$WORK/linux.reg" \
    >"$WORK/$name.linux" 2>/dev/null || fail "Linux expand of $name"
  "$WINE_RUN" "$BIN/quivex.exe" expand "$(winpath "$WORK/site-win/$name")" \
    >"$WORK/$name.win" 2>/dev/null || fail "Windows expand of $name"
  order=cat
  [ "$name" = files.htm ] && order=sort  # FindFirstFile gives "." and ".." first
  normalize <"$WORK/$name.linux" | $order >"$WORK/$name.linux.n"
  normalize <"$WORK/$name.win" | $order >"$WORK/$name.win.n"
  if ! cmp -s "$WORK/$name.linux.n" "$WORK/$name.win.n"; then
    diff "$WORK/$name.linux.n" "$WORK/$name.win.n" | head -20 >&2
    fail "quivex.exe expand $name differs from the Linux build"
  fi
  echo "expand $name: same body as the Linux build ($(wc -c <"$WORK/$name.win") bytes)"
done

# The server, on a port of its own choosing; room for one large body at a time.
trap stop_serve EXIT
start_serve "$(winpath "$WORK/site-win")" --threads 4 --max-bodies 300000 --body-timeout 3

get() { curl -s --max-time 30 -o "$WORK/body" -w '%{http_code}' "$base$1"; }
expect_page() {  # path, status, text the body must hold
  status=$(get "$1")
  [ "$status" = "$2" ] || fail "GET $1: status $status, not $2"
  grep -qF -- "$3" "$WORK/body" || fail "GET $1: no '$3' in the body"
}
expect_page index.htm 200 "<tr><th>Your address</th><td>127.0.0.1</td></tr>"
expect_page "" 200 "Welcome to"
expect_page script.htm 200 "</html>"
expect_page files.htm 200 "readme.txt"
expect_page counter.htm 200 "Today's price: 12.50 EUR"
expect_page "scripts/quivex/form.htm?name=Wine" 200 "</html>"
expect_page index.ini 404 ""
expect_page INDEX.INI 404 ""
expect_page "index.ini/" 404 ""
expect_page "scripts/quivex/index.log/" 404 ""
expect_page "index.ini." 403 ""
expect_page "index.ini%3a%3a%24DATA" 403 ""
expect_page "%5c..%5c..%5cindex.htm" 403 ""
if grep -q '%[A-Za-z_]*%' "$WORK/body"; then fail "an unexpanded tag in form.htm"; fi
echo "serve: the example pages come back expanded; side files and other spellings refused"

# A missing page under the extension's prefix: the module's 404, without the site's path
# or anything of the request.
expect_page "scripts/quivex/no-such-page-4711.htm?token=s3cr3t" 404 "Quivex Error #202"
for secret in "$(winpath "$WORK/site-win")" "$WORK/site-win" s3cr3t; do
  if grep -qiF -- "$secret" "$WORK/body"; then fail "the missing page's answer shows '$secret'"; fi
done
echo "serve: a missing page under the extension's prefix is 404 with no path"

# The requests that every host counts alike, through the filter and the extension, to
# quivex.exe and to the Linux build's quivex serve on the same page.
serve_linux() {
  "$LINUX_QUIVEX" serve --root "$WORK/site-linux" --registry "$WORK/linux.reg" \
    --listen 127.0.0.1:0 --quiet >"$WORK/linux-serve.out" 2>"$WORK/linux-serve.err" &
  linux_server=$!
  for _ in $(seq 1 100); do
    linux_base=$(grep -o 'http://127.0.0.1:[0-9]*/' "$WORK/linux-serve.out" 2>/dev/null | head -1) || true
    [ -n "$linux_base" ] && return 0
    sleep 0.1
  done
  fail "the Linux quivex serve did not start: $(cat "$WORK/linux-serve.err")"
}
port_of() { echo "$1" | sed 's#.*:\([0-9]*\)/$#\1#'; }
check_counted() {  # the answers, the visit the GET must be
  awk -v first="$2" '
    $1 == "get" { ok += ($2 == 200 && $3 == $4 && $5 == first); length_ = $3 }
    $1 == "cut-body" { ok += (($2 == 0 || $2 == 400) && NF == 4) }
    $1 == "too-large" { ok += ($2 == 413 && NF == 4) }
    $1 == "bad-chunk" { ok += ($2 == 400 && NF == 4) }
    $1 == "put" { ok += ($2 == 405 && NF == 4) }
    $1 == "head" { ok += ($2 == 200 && $3 == length_ && $4 == 0 && $5 == first + 1) }
    END { exit ok == 6 ? 0 : 1 }' "$1"
}
records() { tr -d '\r' <"$1" | grep '^\[' | tr '\n' ' '; }
for site in site-win site-linux; do
  cat >"$WORK/$site/visits.htm" <<'PAGE'
<!Quivex execute>{HEADER 'X-Visit', '%CurrentCnt%'}visit %CurrentCnt%
PAGE
done
serve_linux
trap 'kill $server $linux_server 2>/dev/null || true; wait $server $linux_server 2>/dev/null || true' EXIT
first=1
for target in /visits.htm /scripts/quivex/visits.htm; do
  python3 "$SRC/tests/support/counted_requests.py" "$(port_of "$base")" "$target" >"$WORK/counted.win"
  python3 "$SRC/tests/support/counted_requests.py" "$(port_of "$linux_base")" "$target" >"$WORK/counted.linux"
  check_counted "$WORK/counted.win" $first ||
    fail "quivex.exe's answers to the counted requests for $target: $(cat "$WORK/counted.win")"
  cmp -s "$WORK/counted.win" "$WORK/counted.linux" ||
    fail "quivex.exe answered $target otherwise than Linux: $(cat "$WORK/counted.win") / $(cat "$WORK/counted.linux")"
  first=$((first + 2))
done
kill $linux_server 2>/dev/null; wait $linux_server 2>/dev/null || true
for site in site-win site-linux; do
  visits=$(sed -n 's/^iCnt=\([0-9]*\).*/\1/p' "$WORK/$site/visits.ini" | tr -d '\r')
  [ "$visits" = 4 ] || fail "$site: the page's counter is '$visits', not 4"
  [ "$(records "$WORK/$site/visits.log")" = "[1] [2] [3] [4] " ] ||
    fail "$site: the page's log holds the records $(records "$WORK/$site/visits.log")"
done
echo "serve: a GET and a HEAD counted, no request that got no page; as on Linux"

# A 200 KB body is read (a buffer that large comes from the system's pages) and reaches
# the page. While another client's body stalls in the budget's room, it waits a second
# and gets 503; once the stalled body's timeout has dropped it, it is read again.
{ printf 'word=Wine&pad='; head -c 200000 /dev/zero | tr '\0' p; } >"$WORK/post"
post() {
  curl -s --max-time 30 -o "$WORK/body" -w '%{http_code}' --data-binary @"$WORK/post" \
    "${base}scripts/quivex/files.htm"
}
expect_post() {  # status, text the body must hold, when
  status=$(post)
  [ "$status" = "$1" ] || fail "POST of 200 KB $3: status $status, not $1"
  grep -qF -- "$2" "$WORK/body" || fail "POST of 200 KB $3: no '$2' in the body"
}
expect_post 200 "You sent: <strong>Wine</strong>" "alone"
port=${base#http://127.0.0.1:}
python3 -c '
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(b"POST /scripts/quivex/files.htm HTTP/1.1\r\nHost: x\r\nContent-Length: 250000\r\n\r\nword=")
time.sleep(8)
' "${port%/}" &
staller=$!
sleep 1
start=$(date +%s)
expect_post 503 "503" "beside a stalled body"
[ $(($(date +%s) - start)) -le 3 ] || fail "the refused POST was answered after more than 3 s"
sleep 3
expect_post 200 "You sent: <strong>Wine</strong>" "after the stalled body's timeout"
kill $staller 2>/dev/null || true
wait $staller 2>/dev/null || true
kill -0 $server 2>/dev/null || fail "quivex.exe serve ended after the bodies"
echo "serve: bodies within the budget are read; a stalled one holds its room only until its timeout"

count() { sed -n 's/^iCnt=\([0-9]*\).*/\1/p' "$WORK/site-win/counter.ini" | tr -d '\r'; }
before=$(count)
urls=$(for _ in $(seq 1 $REQUESTS); do printf '%scounter.htm ' "$base"; done)
clients=
for c in $(seq 1 $CLIENTS); do
  # One connection per client, its requests one after another (keep-alive).
  # shellcheck disable=SC2086
  curl -s --max-time 120 -o /dev/null -w '%{http_code}\n' $urls >"$WORK/codes.$c" &
  clients="$clients $!"
done
for pid in $clients; do wait "$pid" || true; done
kill -0 $server 2>/dev/null || fail "quivex.exe serve ended under load"
ok=$(cat "$WORK"/codes.* | grep -c '^200$' || true)
after=$(count)
[ "$ok" -eq $((CLIENTS * REQUESTS)) ] || fail "$ok of $((CLIENTS * REQUESTS)) requests answered 200"
[ $((after - before)) -eq $((CLIENTS * REQUESTS)) ] ||
  fail "the counter went from $before to $after, not up by $((CLIENTS * REQUESTS))"
echo "serve: $CLIENTS clients x $REQUESTS requests: $ok answered 200, counter $before -> $after"
echo "1 passed, 0 failed"
