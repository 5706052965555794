#!/bin/sh
# quivex.exe serve under Wine against what a visitor can try on Windows, asked by curl
# from Linux; after the attacks a normal page is served:
#   1. a page asked by its short 8.3 name (LONG~S20.HTM for longpagename.html), through
#      the filter and the extension: the page's own .ini still holds (its tag and its
#      command delimiters), one counter counts every name, no side files of the short name;
#      quivex.exe expand, which hands the module the short name itself, the same;
#   2. a download whose short name ends in .HTM (secret.htmx): sent byte for byte, not as
#      text/html, with no side files, refused by the extension;
#   3. the INI writes' lock file Quivex.lck: never served nor run, in any case;
#   4. downloads whose extension is only a piece of an entry (tool.sh for ".shtml"): sent
#      byte for byte, no side files, refused by the extension;
#   5. READINIORREG and WRITEINIORREG on devices and pipes (NUL, \\.\NUL, CON, Z:\dev\zero,
#      a named pipe of the Unix side): refused with error 288, as on Linux.
# usage: hostile_test.sh WINE_RUN WINDOWS_BIN_DIR WORK_DIR
set -eu
WINE_RUN=$1 BIN=$2 WORK=$3

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
winpath() { "$WINE_RUN" winepath "$1" "$2" 2>/dev/null | tr -d '\r'; }
. "$(dirname "$0")/serve_lib.sh"

rm -rf "$WORK"
mkdir -p "$WORK/root/dl"
ROOT="$WORK/root"
printf '<!Quivex execute>tag=%%SECRETTAG%% braces={WRITE 6*7} count=%%CurrentCnt%%\n' \
  >"$ROOT/longpagename.html"
printf '[Tags]\r\n%%SECRETTAG%%=fromini\r\n[Exec]\r\ncCmdStart=[[\r\ncCmdEnd=]]\r\n' \
  >"$ROOT/longpagename.ini"
printf '<b>{WRITE 6*7} %%REMOTE_ADDR%%</b>\n' >"$ROOT/secret.htmx"
printf '<!Quivex nolog>normal %%CurrentCnt%%\n' >"$ROOT/normal.htm"
DOWNLOAD='echo "${HOME}" 100% {WRITE 6*7}'
for name in tool.sh a.h a.s a.ht a.st a.sht; do printf '%s\n' "$DOWNLOAD" >"$ROOT/dl/$name"; done
mkfifo "$WORK/fifo.ini"
FIFO=$(winpath -w "$WORK/fifo.ini")
n=0
for target in 'NUL' '\\.\NUL' 'CON' 'Z:\dev\zero' "$FIFO"; do
  n=$((n + 1))
  printf '%s\n' "$target" >"$WORK/device.$n"
  printf "<!Quivex execute nolog>{WRITE READINIORREG('%s', 'S', 'k', 'none', &r), r}\n" \
    "$target" >"$ROOT/read$n.htm"
  printf "<!Quivex execute nolog>{WRITE WRITEINIORREG('%s', 'S', 'k', 'v')}\n" \
    "$target" >"$ROOT/write$n.htm"
done
DEVICES=$n

trap stop_serve EXIT
start_serve "$(winpath -w "$ROOT")" --threads 2

# get PATH: the status; the body in $WORK/body, the header block in $WORK/headers.
get() {
  curl -s --max-time 30 -D "$WORK/headers" -o "$WORK/body" -w '%{http_code}' "$base$1"
}
expect() {  # path, status, text the body must hold
  status=$(get "$1")
  [ "$status" = "$2" ] || fail "GET $1: status $status, not $2"
  grep -qF -- "$3" "$WORK/body" || fail "GET $1: no '$3' in $(cat "$WORK/body")"
}
expect_text() {  # path, status, the whole body without the blanks of the control tag
  status=$(get "$1")
  [ "$status" = "$2" ] || fail "GET $1: status $status, not $2"
  text=$(sed 's/^ *//' "$WORK/body")
  [ "$text" = "$3" ] || fail "GET $1: '$text', not '$3'"
}
expect_bytes() {  # path, file whose bytes the body must be
  status=$(get "$1")
  [ "$status" = 200 ] || fail "GET $1: status $status, not 200"
  cmp -s "$WORK/body" "$2" || fail "GET $1: not sent byte for byte: $(cat "$WORK/body")"
}
expect_no_side_files() {  # path of a file without its extension
  for side in ini log err; do
    [ ! -e "$1.$side" ] || fail "$(basename "$1").$side was made"
  done
}
# After every attack a normal page is served.
expect_normal() { expect normal.htm 200 "normal"; }
count() { sed -n 's/^iCnt=\([0-9]*\).*/\1/p' "$ROOT/longpagename.ini" | tr -d '\r'; }

# 1. The short name of a page.
short=$(basename "$(winpath -s "$(winpath -w "$ROOT/longpagename.html")" | tr '\\' '/')")
[ -n "$short" ] && [ "$short" != longpagename.html ] || fail "no short name for longpagename.html"
own='tag=fromini braces={WRITE 6*7}'
expect longpagename.html 200 "$own count=1"
expect "$short" 200 "$own count=2"
expect "scripts/quivex/$short" 200 "$own count=3"
"$WINE_RUN" "$BIN/quivex.exe" expand --extension "$(winpath -w "$ROOT")\\$short" \
  >"$WORK/expanded" 2>/dev/null || fail "quivex.exe expand --extension $short"
grep -qF "$own count=4" "$WORK/expanded" || fail "expand --extension $short: $(cat "$WORK/expanded")"
"$WINE_RUN" "$BIN/quivex.exe" expand "$(winpath -w "$ROOT")\\$short" \
  >"$WORK/expanded" 2>/dev/null || fail "quivex.exe expand $short"
grep -qF "$own count=5" "$WORK/expanded" || fail "expand $short: $(cat "$WORK/expanded")"
[ "$(count)" = 5 ] || fail "longpagename.ini counts $(count) visits, not 5"
expect_no_side_files "$ROOT/${short%.*}"
expect_normal
echo "short name $short: the page's own .ini, one counter, no side files of its own"

# 2. A download whose short name is a page's.
hidden=$(basename "$(winpath -s "$(winpath -w "$ROOT/secret.htmx")" | tr '\\' '/')")
case $hidden in *.HTM) ;; *) fail "secret.htmx has the short name $hidden" ;; esac
expect_bytes "$hidden" "$ROOT/secret.htmx"
grep -qi '^content-type: text/html' "$WORK/headers" && fail "$hidden sent as text/html"
expect "scripts/quivex/$hidden" 404 "Quivex Error #302"
expect_no_side_files "$ROOT/secret"
expect_no_side_files "$ROOT/${hidden%.*}"
expect_normal
echo "download $hidden (secret.htmx): sent as it is, not run"

# 3. The lock file of the INI writes, there since the counted visits.
[ -e "$ROOT/Quivex.lck" ] || fail "no Quivex.lck beside the counted page"
for path in Quivex.lck QUIVEX.LCK quivex.lck. scripts/quivex/Quivex.lck scripts/quivex/quivex.LCK; do
  status=$(get "$path")
  [ "$status" = 404 ] || [ "$status" = 403 ] || fail "GET $path: status $status"
done
expect_normal
echo "Quivex.lck: never served nor run"

# 4. Downloads whose extension is a piece of an entry.
for name in tool.sh a.h a.s a.ht a.st a.sht; do
  expect_bytes "dl/$name" "$ROOT/dl/$name"
  expect "scripts/quivex/dl/$name" 404 "Quivex Error #302"
  expect_no_side_files "$ROOT/dl/${name%.*}"
done
expect_normal
echo "downloads tool.sh, a.h, a.s, a.ht, a.st, a.sht: sent byte for byte, not run"

# 5. INI files that are devices or pipes.
n=0
while [ $n -lt "$DEVICES" ]; do
  n=$((n + 1))
  target=$(cat "$WORK/device.$n")
  expect_text "read$n.htm" 200 "4none"
  expect_text "write$n.htm" 200 "0"
  for page in read write; do
    grep -qF "E288='$target' is not a regular file" "$ROOT/$page$n.err" 2>/dev/null ||
      fail "$page$n.htm ($target): no error 288 in $(cat "$ROOT/$page$n.err" 2>/dev/null)"
  done
done
[ -p "$WORK/fifo.ini" ] || fail "the named pipe was replaced"
expect_normal
printf '%s\n' 'READINIORREG and WRITEINIORREG on NUL, \\.\NUL, CON, Z:\dev\zero and a pipe: error 288'

kill -0 $server 2>/dev/null || fail "quivex.exe serve ended"
echo "1 passed, 0 failed"
