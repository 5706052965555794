#!/usr/bin/env bash
# What clients that never read and pages that never end cost quivex serve, and what the
# other visitors see meanwhile. Prints figures; checks nothing.
#   unsent:  CLIENTS clients (default 100) each ask for a 16 MiB page and never read the
#            answer: the server's RSS before and with them, and how many got 200 or 503.
#   endless: ENDLESS requests (default 64) for a page that loops for ever, then 20
#            requests for a quick page (their statuses and slowest time), how many of the
#            endless ones were refused, and how long SIGTERM takes to end the server. The
#            registry gives script runs no time budget (MaxScriptSeconds 0).
#   bench/hostile_load.sh [BUILD_DIR] [unsent|endless|both]
#   (SERVE_OPTIONS="--threads 4 --timeout 2" adds options; the stop's grace is 6 timeouts)
set -uo pipefail
build=${1:-build}
what=${2:-both}
quivex=$(realpath "$build/bin/quivex")
clients=${CLIENTS:-100}
endless=${ENDLESS:-64}
scratch=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill -KILL "$server" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rss() { awk '/^VmRSS:/ {print $2}' "/proc/$server/status"; }

root=$scratch/root
mkdir -p "$root"
echo '<!Quivex nolog>page' > "$root/page.htm"
head -c $((16 << 20)) /dev/zero | tr '\0' 'd' | fold -w 1023 > "$scratch/data.txt"
echo "<!Quivex execute nolog>{FILE '$scratch/data.txt'}" > "$root/big.htm"
printf '[Exec]\r\ncCmdStart={\r\ncCmdEnd=}\r\niMaxLoop=-1\r\n' > "$root/loop.ini"
echo '<!Quivex execute nolog>{i=0}{WHILE 1}{i=i+1}{ENDWHILE}' > "$root/loop.htm"

# No time budget for the runs: the endless page ends only with the server.
cat > "$scratch/registry.reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\W3SVC]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\W3SVC\Parameters]

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\W3SVC\Quivex]
"MaxScriptSeconds"=dword:00000000
REG

port=$(free_port)
# shellcheck disable=SC2086
QUIVEX_REGISTRY=$scratch/registry.reg "$quivex" serve --root "$root" --listen 127.0.0.1:$port \
  --quiet ${SERVE_OPTIONS:-} > "$scratch/serve.out" 2> "$scratch/serve.err" &
server=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/page.htm" && break; sleep 0.05; done
curl -s -o /dev/null "http://127.0.0.1:$port/page.htm"

# Opens a connection, sends a GET for $1 and keeps the connection, unread, in fds.
fds=()
ask() {
  local fd
  exec {fd}<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET %s HTTP/1.1\r\nHost: x\r\n\r\n' "$1" >&"$fd"
  fds+=("$fd")
}
# The status of the answer on fd $1, read within $2 seconds; "-" when none came.
status_of() {
  local line
  if read -r -N 12 -t "$2" -u "$1" line 2>/dev/null; then echo "${line:9:3}"; else echo -; fi
}
tally() {  # wait: counts the statuses of the kept connections
  local s; declare -A n=()
  for fd in "${fds[@]}"; do s=$(status_of "$fd" "$1"); n[$s]=$((${n[$s]:-0} + 1)); done
  for s in "${!n[@]}"; do printf '%s:%s ' "$s" "${n[$s]}"; done
  echo
}

if [ "$what" = unsent ] || [ "$what" = both ]; then
  before=$(rss)
  for _ in $(seq "$clients"); do ask /big.htm; done
  sleep 5
  echo "unsent: RSS ${before} kB before, $(rss) kB with $clients clients that never read a 16 MiB answer"
  echo "unsent: first status of each: $(tally 5)"
  echo "unsent: a quick page meanwhile: $(curl -s -o /dev/null -w '%{http_code} in %{time_total} s' "http://127.0.0.1:$port/page.htm")"
  for fd in "${fds[@]}"; do exec {fd}>&-; done
  fds=()
  sleep 2
fi

if [ "$what" = endless ] || [ "$what" = both ]; then
  for _ in $(seq "$endless"); do ask /loop.htm; done
  sleep 2
  worst=0; codes=""
  for _ in $(seq 20); do
    out=$(curl -s -o /dev/null --max-time 10 -w '%{http_code} %{time_total}' "http://127.0.0.1:$port/page.htm")
    codes+="${out%% *} "
    worst=$(echo "$worst ${out##* }" | awk '{print ($2 > $1) ? $2 : $1}')
  done
  echo "endless: $endless requests for a page that never ends; 20 quick requests: $codes(slowest ${worst} s)"
  echo "endless: the endless requests' answers within 1 s: $(tally 1)"
  echo "endless: server threads: $(ls /proc/$server/task | wc -l), CPU: $(ps -o %cpu= -p $server)%"
  start=$(date +%s.%N)
  kill -TERM "$server"
  for _ in $(seq 1200); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$server" 2>/dev/null; then
    echo "endless: SIGTERM: still running after 120 s"
  else
    echo "endless: SIGTERM ended the server after $(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}') s"
    server=
  fi
fi
