#!/usr/bin/env bash
# Soak: wrk against `quivex serve` for DURATION seconds (default 600) on a mix of pages
# (static, tagged, counted, scripted, and the extension with POST). Reports the server's
# resident memory after the warm-up and at the end, and every failed request.
#   bench/soak.sh [DURATION]      (build first: make build)
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-600}
warmup=30
(( duration > warmup + 10 )) || warmup=$(( duration / 4 ))
port=${PORT:-18093}
bin=build/bin/quivex
[ -x "$bin" ] || { echo "build first: make build" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing: scripts/install-deps.sh --bench" >&2; exit 1; }

work=$(mktemp -d)
server=
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT INT TERM

site=$work/site
mkdir -p "$site"
printf 'plain text\n' > "$site/static.txt"
printf '<!Quivex nolog>agent %%HTTP_USER_AGENT%% at %%CurrentAccessTime%%\n' > "$site/tagged.htm"
printf 'visit %%CurrentCnt%% from %%REMOTE_ADDR%%\n' > "$site/counted.htm"
printf '[Log]\r\niMaxLogFileSize=256\r\n' > "$site/counted.ini"
printf '<!Quivex execute nolog><table>{i=1}{WHILE i <= 50}<tr><td>{WRITE i}</td></tr>{i=i+1}{ENDWHILE}</table>\n' > "$site/scripted.htm"
printf "<!Quivex nolog>field {WRITE GETFORMFIELD('name=', POST)}\n" > "$site/form.htm"

cat > "$work/mix.lua" <<'LUA'
local requests = {
  wrk.format("GET", "/static.txt"),
  wrk.format("GET", "/tagged.htm"),
  wrk.format("GET", "/counted.htm"),
  wrk.format("GET", "/scripted.htm"),
  wrk.format("POST", "/scripts/quivex/form.htm",
             {["Content-Type"] = "application/x-www-form-urlencoded"}, "name=soak&x=1"),
}
local n = 0
request = function()
  n = n + 1
  return requests[(n % #requests) + 1]
end
LUA

"$bin" serve --root "$site" --listen "127.0.0.1:$port" --registry "$work/registry.reg" --quiet &
server=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/static.txt" && break; sleep 0.1; done

rss() { awk '/^VmRSS/ {print $2}' "/proc/$server/status"; }
echo "soak: ${duration}s of mixed load on 127.0.0.1:$port (warm-up ${warmup}s)"
wrk -t4 -c32 -d"${duration}s" --latency -s "$work/mix.lua" "http://127.0.0.1:$port/" > "$work/wrk.txt" &
load=$!
sleep "$warmup"
start_rss=$(rss)
wait "$load"
end_rss=$(rss)
cat "$work/wrk.txt"
echo "RSS after warm-up: ${start_rss} kB; at the end: ${end_rss} kB; growth: $(( end_rss - start_rss )) kB"
echo "counter after the run: $(grep -a '^iCnt=' "$site/counted.ini" || true)"
if grep -q -E 'Non-2xx|Socket errors' "$work/wrk.txt"; then
  echo "FAILED: some requests failed" >&2
  exit 1
fi
