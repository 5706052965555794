#!/usr/bin/env bash
# wrk against quivex serve on loopback: a static 6 KB page, the same page expanded with 20
# tags under " nolog", and with counting on; nginx serving the static file in the same run
# as the reference. Prints requests/s and latency of each.
#   bench/serve.sh [BUILD_DIR]      (DURATION=10s CONNECTIONS=32 THREADS=4 to change the load)
set -euo pipefail
build=${1:-build}
quivex=$(realpath "$build/bin/quivex")
duration=${DURATION:-10s}
connections=${CONNECTIONS:-32}
wrk_threads=${THREADS:-4}
scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# The pages: 6 KB of text; the expanded ones add 20 tags.
root=$scratch/root
mkdir -p "$root"
filler=$(head -c 6144 /dev/zero | tr '\0' 'x' | fold -w 64)
printf '%s\n' "$filler" > "$root/static.txt"
tags=$(for i in $(seq 20); do printf '%%REMOTE_ADDR%% '; done)
{ echo '<!Quivex nolog>'; printf '%s\n' "$filler" | head -c 5800; echo; echo "$tags"; } > "$root/nolog.htm"
{ echo '<!Quivex>'; printf '%s\n' "$filler" | head -c 5800; echo; echo "$tags"; } > "$root/count.htm"

qport=$(free_port)
QUIVEX_REGISTRY=$scratch/registry.reg "$quivex" serve --root "$root" --listen 127.0.0.1:$qport \
  --quiet > "$scratch/quivex.out" 2>&1 &
pids+=($!)

nport=$(free_port)
mkdir -p "$scratch/nginx"
cat > "$scratch/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $scratch/nginx/nginx.pid;
error_log $scratch/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $scratch/nginx/body;
  proxy_temp_path $scratch/nginx/proxy;
  fastcgi_temp_path $scratch/nginx/fastcgi;
  uwsgi_temp_path $scratch/nginx/uwsgi;
  scgi_temp_path $scratch/nginx/scgi;
  server { listen 127.0.0.1:$nport; root $root; }
}
CONF
/usr/sbin/nginx -c "$scratch/nginx/nginx.conf" -p "$scratch/nginx" 2>/dev/null &
pids+=($!)
sleep 1

run() {  # label url
  local out rps lat
  out=$(wrk -t"$wrk_threads" -c"$connections" -d"$duration" --latency "$2")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  lat=$(awk '/^ +50%/ {p50=$2} /^ +99%/ {p99=$2} END {print "p50 " p50 ", p99 " p99}' <<<"$out")
  printf '%-34s %12s req/s   latency %s\n' "$1" "$rps" "$lat"
  echo "$rps" > "$scratch/$3.rps"
}

echo "wrk -t$wrk_threads -c$connections -d$duration, loopback"
run "nginx, static 6 KB"             "http://127.0.0.1:$nport/static.txt" nginx
run "quivex serve, static 6 KB"      "http://127.0.0.1:$qport/static.txt" static
run "quivex serve, 20 tags, nolog"   "http://127.0.0.1:$qport/nolog.htm" nolog
run "quivex serve, 20 tags, counted" "http://127.0.0.1:$qport/count.htm" count
ref=$(cat "$scratch/nginx.rps")
for k in static nolog count; do
  awk -v a="$(cat "$scratch/$k.rps")" -v b="$ref" -v k="$k" 'BEGIN {printf "%-8s %.2f x nginx static\n", k, a / b}'
done
echo "counted visits: $(grep -o 'iCnt=[0-9]*' "$root/count.ini" || echo none)"
