#!/bin/sh
# quivex.exe serve under Wine, as it runs and with --debug (which keeps header side files):
# many clients at once ask for a page whose script sets a cookie from the query string and
# for a page that sets none, some vanishing before their answer. Every response carries
# only the header its own request's script asked for, and outside debug mode no header
# side file outlives its request.
# usage: header_isolation_test.sh WINE_RUN WINDOWS_BIN_DIR WORK_DIR
set -eu
WINE_RUN=$1 BIN=$2 WORK=$3

fail() { echo "FAIL: $*" >&2; exit 1; }
winpath() { "$WINE_RUN" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
. "$(dirname "$0")/serve_lib.sh"

rm -rf "$WORK"
mkdir -p "$WORK/root" "$WORK/tmp"
cat >"$WORK/root/setc.htm" <<'EOF'
<!Quivex execute nolog>{ADDHEADER 'Set-Cookie:', 'session=%QUERY_STRING%'}set
EOF
cat >"$WORK/root/plain.htm" <<'EOF'
<!Quivex execute nolog>plain
EOF
"$WINE_RUN" reg add 'HKLM\SYSTEM\CurrentControlSet\Services\W3SVC\Quivex' /v TempDir \
  /t REG_SZ /d "$(winpath "$WORK/tmp")" /f >/dev/null 2>&1 || fail "reg add TempDir"

trap stop_serve EXIT

side_files() { find "$WORK/tmp" -name '*.TMP' | wc -l; }

for mode in normal debug; do
  flag=
  [ $mode = debug ] && flag=--debug
  # shellcheck disable=SC2086
  start_serve "$(winpath "$WORK/root")" --threads 4 $flag
  port=${base#http://127.0.0.1:}
  port=${port%/}

  python3 - "$port" <<'EOF' || fail "$mode: a response carried another request's header"
import socket, sys, threading
port = int(sys.argv[1])
faults = []

def exchange(target, vanish=False):
    s = socket.create_connection(("127.0.0.1", port), timeout=30)
    s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % target).encode())
    if vanish:
        s.close()
        return b""
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return data

def client(c):
    try:
        ask(c)
    except Exception as e:
        faults.append("client %d: %r" % (c, e))

def ask(c):
    for n in range(15):
        mine = "c%d-%d" % (c, n)
        if n % 5 == 4:
            exchange("/setc.htm?gone-" + mine, vanish=True)
            continue
        sets = n % 2 == 0
        head = exchange("/setc.htm?" + mine if sets else "/plain.htm").split(b"\r\n\r\n")[0]
        lines = head.decode("latin-1").split("\r\n")
        cookies = [l for l in lines if l.startswith("Set-Cookie:")]
        want = ["Set-Cookie: session=" + mine] if sets else []
        if not lines[0].startswith("HTTP/1.1 200") or cookies != want:
            faults.append("%s: %r" % (mine, head))

threads = [threading.Thread(target=client, args=(c,)) for c in range(6)]
for t in threads: t.start()
for t in threads: t.join()
for f in faults[:10]: print(f, file=sys.stderr)
sys.exit(1 if faults else 0)
EOF
  left=$(side_files)
  if [ $mode = normal ]; then
    for _ in $(seq 1 100); do
      [ "$left" -eq 0 ] && break
      sleep 0.1
      left=$(side_files)
    done
    [ "$left" -eq 0 ] || fail "$left header side files outlived their requests"
  fi
  kill -0 "$server" 2>/dev/null || fail "quivex.exe serve ended under the load ($mode)"
  stop_serve
  echo "$mode: every response carried only its own request's header ($left side files left)"
done
echo "1 passed, 0 failed"
