#!/usr/bin/env bash
# How Quivex's cost grows: the curves of one expansion (bench_growth: page size, number of
# tags, WHILE passes, with memcpy and the read of the same bytes beside the page-size
# curve) and of quivex serve under load (requests/s of the tagged and the counted page
# against wrk's connections and against the cores the server may use). Writes
# bench/results/growth-<date>.md with the tables, a verdict per curve, and one SVG per
# curve drawn by gnuplot.
#
#   bench/growth.sh                        3 rounds x 5 s per load point (about 11 minutes)
#   ROUNDS=1 DURATION=2 bench/growth.sh    a quick check
#
# Settings (environment): ROUNDS, DURATION (seconds per load point), CONNECTIONS (the
# connection sweep, default 1 2 4 8 16 32 64 128 256), CORES_SWEEP (default 1 2 4 8 and
# all cores), SWEEP_CONNECTIONS (connections of the core sweep, default 128: with fewer,
# the requests in flight divided by their round trip cap the throughput before the
# server's cores do), QUIVEX (the
# quivex program, default build/bin/quivex), GROWTH_BENCH (default bench_growth beside it;
# built with the tree's build directory when missing), BENCH_REPETITIONS (runs of each
# expansion benchmark, interleaved at random, default 5), KEEP=1 (leave the scratch
# directory).
#
# The load sweeps: one quivex serve per core count, started under taskset on the first k
# CPUs with --threads k (and one on every core, unpinned, which the connection sweep uses),
# each with its own copy of the pages. In the core sweep wrk runs on the two cores after
# the server's when there are two left, so that it does not take the server's cores. Every
# round runs every point of both sweeps in turn; the tables give the medians of the rounds
# and the server's CPU time per request (user + system of its process, from /proc).
set -Eeuo pipefail
trap 'echo "growth.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
shopt -u patsub_replacement 2>/dev/null || true  # '&' in ${x//a/b} replacements is literal
umask 022

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
peers=$here/peers

ROUNDS=${ROUNDS:-3}
DURATION=${DURATION:-5}
NCPU=$(nproc)
CONNECTIONS=${CONNECTIONS:-1 2 4 8 16 32 64 128 256}
CORES_SWEEP=${CORES_SWEEP:-1 2 4 8 $NCPU}
SWEEP_CONNECTIONS=${SWEEP_CONNECTIONS:-128}
QUIVEX=${QUIVEX:-$repo/build/bin/quivex}
BENCH_REPETITIONS=${BENCH_REPETITIONS:-5}
RESULTS_DIR=${RESULTS_DIR:-$repo/bench/results}
UA=quivex-growth/1.0
export TZ=UTC LC_ALL=C

log() { printf '%s\n' "$*" >&2; }
die() { log "growth.sh: $*"; exit 1; }

"$repo/scripts/install-deps.sh" --bench
for tool in wrk gnuplot taskset curl python3; do
  command -v "$tool" >/dev/null || die "$tool not found (scripts/install-deps.sh --bench)"
done
[ -x "$QUIVEX" ] || die "no quivex program at $QUIVEX (make build)"
QUIVEX_BIN=$(cd "$(dirname "$QUIVEX")" && pwd)
GROWTH_BENCH=${GROWTH_BENCH:-$QUIVEX_BIN/bench_growth}
if [ ! -x "$GROWTH_BENCH" ]; then
  log "growth.sh: building bench_growth"
  (cd "$repo" && make --no-print-directory bench >&2)
  GROWTH_BENCH=$repo/build/bin/bench_growth
fi
[ -x "$GROWTH_BENCH" ] || die "no bench_growth at $GROWTH_BENCH"

# The core counts this machine has, each once, in rising order, and the CPUs this script
# may run on (nproc's count), by number: the servers are pinned to the first k of them.
cores_list=$(for k in $CORES_SWEEP; do [ "$k" -le "$NCPU" ] && echo "$k"; done | sort -n -u)
read -r -a CPUS <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
[ "${#CPUS[@]}" -eq "$NCPU" ] || die "nproc says $NCPU CPUs, the affinity mask ${#CPUS[@]}"
cpu_list() {  # first count: the CPUs CPUS[first..first+count-1], comma-separated
  local IFS=,
  echo "${CPUS[*]:$1:$2}"
}

S=$(mktemp -d /tmp/quivex-growth.XXXXXX)
declare -A PID=() PORT=()
stop_servers() {
  local name pid i
  for name in "${!PID[@]}"; do
    pid=${PID[$name]}
    kill -TERM "$pid" 2>/dev/null || continue
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null || true
  done
  PID=()
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_servers
  if [ "${KEEP:-0}" = 1 ] || [ "$status" -ne 0 ]; then log "growth.sh: scratch directory kept: $S"
  else rm -rf "$S"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

used_ports=" "
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 20000))
    case $used_ports in *" $p "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      used_ports+="$p "
      echo "$p"
      return
    fi
  done
}

fill() {  # template output NAME=VALUE...
  local text kv out
  text=$(<"$1")
  out=$2
  shift 2
  for kv in "$@"; do text=${text//"@${kv%%=*}@"/"${kv#*=}"}; done
  printf '%s\n' "$text" >"$out"
}

# The tagged and the counted page of bench/compare.sh, as Quivex serves them there.
DATE_FORMAT='%A, %d %B %Y'
write_pages() {  # directory
  local q=$1 static_text static_head
  mkdir -p "$q"
  static_text=$(<"$peers/pages/static.html")
  static_head=${static_text%</body>*}
  cp "$peers/pages/inc.html" "$q/inc.html"
  fill "$peers/pages/tagged.in" "$q/tagged.html" LEAD='<!---Quivex expand execute nolog--->' \
    STATIC="$static_head" ADDR='%REMOTE_ADDR%' UA='%HTTP_USER_AGENT%' \
    DATE='%CurrentAccessDate%' INC="{FILE '$q/inc.html'}" COUNT=
  fill "$peers/pages/tagged.in" "$q/counted.html" LEAD='<!---Quivex expand execute--->' \
    STATIC="$static_head" ADDR='%REMOTE_ADDR%' UA='%HTTP_USER_AGENT%' \
    DATE='%CurrentAccessDate%' INC="{FILE '$q/inc.html'}" COUNT=' Visit number %CurrentCnt%.'
  printf '[Log]\ncDateFormat=%s\ncIgnoreAddress=127.0.0.*\n' "$DATE_FORMAT" >"$q/tagged.ini"
  printf '[Log]\ncDateFormat=%s\ncIgnoreAddress=\niMaxLogFileSize=0\n' "$DATE_FORMAT" >"$q/counted.ini"
}

wait_ready() {  # name url
  local i
  for i in $(seq 100); do
    curl -s -o /dev/null "$2" && return 0
    kill -0 "${PID[$1]}" 2>/dev/null || die "$1 exited while starting: $(head -c 300 "$S/$1.out")"
    sleep 0.1
  done
  die "$1 does not answer on $2"
}

# One server per core count: "all" unpinned on every core, "k" on the first k CPUs.
start_server() {  # name cores
  local name=$1 k=$2 pin=()
  [ "$k" -lt "$NCPU" ] && pin=(taskset -c "$(cpu_list 0 "$k")")
  write_pages "$S/www-$name"
  PORT[$name]=$(free_port)
  "${pin[@]}" "$QUIVEX" serve --root "$S/www-$name" --listen "127.0.0.1:${PORT[$name]}" \
    --registry "$S/registry-$name.reg" --threads "$k" --quiet >"$S/$name.out" 2>&1 &
  PID[$name]=$!
  wait_ready "$name" "http://127.0.0.1:${PORT[$name]}/tagged.html"
}

server_ticks() {  # pid: user + system clock ticks of the process and its threads
  awk '{ line = $0; sub(/^.*\) /, "", line); split(line, f, " "); print f[12] + f[13] }' "/proc/$1/stat"
}

# CPU seconds (user + system) of this shell's reaped children so far: wrk's, among them.
# (times runs in this shell, into a file: in a subshell it would count that subshell's.)
children_cpu() {  # variable to set
  local _self _children
  times >"$S/times"
  { read -r _self; read -r _children; } <"$S/times"
  printf -v "$1" '%s' "$(awk -v t="$_children" 'BEGIN { split(t, f, " "); s = 0
    for (i = 1; i <= 2; i++) { split(f[i], ms, "m"); s += ms[1] * 60 + ms[2] } print s }')"
}

DATA=$S/load.tsv
: >"$DATA"
measure() {  # round sweep x server page connections [wrk cpus]
  local round=$1 sweep=$2 x=$3 server=$4 page=$5 conns=$6 wrk_cpus=${7:-} threads=2 pin=()
  [ "$conns" -lt 2 ] && threads=1
  [ -n "$wrk_cpus" ] && pin=(taskset -c "$wrk_cpus")
  local before after out line requests duration_us socket_errors status_errors p50_us p99_us
  local client_before client_after
  children_cpu client_before
  before=$(server_ticks "${PID[$server]}")
  out=$("${pin[@]}" wrk -t"$threads" -c"$conns" -d"${DURATION}s" --latency -H "User-Agent: $UA" \
    -s "$peers/wrk-report.lua" "http://127.0.0.1:${PORT[$server]}/$page.html")
  after=$(server_ticks "${PID[$server]}")
  children_cpu client_after
  line=$(grep '^COMPARE ' <<<"$out") || die "no figures from wrk: $out"
  eval "${line#COMPARE }"
  [ "$status_errors" -eq 0 ] && [ "$socket_errors" -eq 0 ] ||
    log "growth.sh: $sweep $x $page: $status_errors error responses, $socket_errors socket errors"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$sweep" "$page" "$x" "$round" "$requests" \
    "$duration_us" "$p50_us" "$p99_us" "$((after - before))" "$((status_errors + socket_errors))" \
    "$(awk -v a="$client_after" -v b="$client_before" 'BEGIN { print a - b }')" "$threads" >>"$DATA"
  log "$(printf 'round %s  %-11s %-7s %4s  %9.0f req/s  p50 %7.0f us' "$round" "$sweep" "$page" "$x" \
    "$(awk -v r="$requests" -v d="$duration_us" 'BEGIN { print r * 1e6 / d }')" "$p50_us")"
}

# ---------------------------------------------------------------------------------------
# The expansion curves first, on a machine without this script's servers.

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
log "growth.sh: bench_growth, $BENCH_REPETITIONS repetitions, interleaved"
"$GROWTH_BENCH" --benchmark_repetitions="$BENCH_REPETITIONS" \
  --benchmark_enable_random_interleaving=true --benchmark_out="$S/expand.json" \
  --benchmark_out_format=json >&2

start_server all "$NCPU"
for k in $cores_list; do [ "$k" -lt "$NCPU" ] && start_server "$k" "$k"; done

# The pages must come out as compare.sh checks them: the tagged page unchanged from visit
# to visit, the counted one with its counter.
for name in "${!PID[@]}"; do
  curl -sS --fail -H "User-Agent: $UA" -o "$S/check-$name" "http://127.0.0.1:${PORT[$name]}/tagged.html"
  grep -q "Your address is 127.0.0.1 and your browser $UA" "$S/check-$name" ||
    die "$name: the tagged page is not expanded: $(head -c 300 "$S/check-$name")"
  curl -sS --fail -H "User-Agent: $UA" -o "$S/check-$name" "http://127.0.0.1:${PORT[$name]}/counted.html"
  grep -Eq 'Visit number 0*1\.' "$S/check-$name" ||
    die "$name: the counted page does not count: $(grep -o 'Visit number[^<]*' "$S/check-$name")"
done

for round in $(seq "$ROUNDS"); do
  for page in tagged counted; do
    for c in $CONNECTIONS; do measure "$round" connections "$c" all "$page" "$c"; done
    for k in $cores_list; do
      server=$k wrk_cpus=""
      [ "$k" -ge "$NCPU" ] && server=all
      [ $((k + 2)) -le "$NCPU" ] && wrk_cpus=$(cpu_list "$k" 2)
      measure "$round" cores "$k" "$server" "$page" "$SWEEP_CONNECTIONS" "$wrk_cpus"
    done
  done
done

# Counted visits lost or invented would make the throughput meaningless: the counter of
# every server against the responses its counted page gave.
count_notes=$S/count-notes.txt
: >"$count_notes"
for name in "${!PID[@]}"; do
  count=$(sed -n 's/^[[:space:]]*iCnt[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$S/www-$name/counted.ini" | head -n1)
  if [ "$name" = all ]; then
    served=$(awk -F'\t' '$2 == "counted" && ($1 == "connections" || $3 == '"$NCPU"') { s += $5 } END { print s + 1 }' "$DATA")
  else
    served=$(awk -F'\t' -v k="$name" '$2 == "counted" && $1 == "cores" && $3 == k { s += $5 } END { print s + 1 }' "$DATA")
  fi
  lost=""
  [ "${count:-0}" -lt "$served" ] && lost=": VISITS LOST"
  echo "server on ${name} core(s): counter at ${count:-?} after $served counted responses (wrk's and the check's)$lost" >>"$count_notes"
done
stop_servers

# ---------------------------------------------------------------------------------------

# The commit of the git tree that a program's directory lies in (git describe; "-dirty"
# when that tree has uncommitted changes now), or a note that it is not in one.
tree_commit() {  # program
  local d top
  d=$(cd "$(dirname "$1")" && pwd)
  if top=$(git -C "$d" rev-parse --show-toplevel 2>/dev/null); then
    echo "commit $(git -C "$d" describe --always --dirty --tags 2>/dev/null) of $([ "$top" = "$repo" ] && echo "this tree" || echo "another tree")"
  else
    echo "not in a git tree"
  fi
}

# A program's path as the results show it: inside this tree relative to it, elsewhere by
# its last three parts (the machine's own directories stay out of the results).
shown_path() {  # path
  case $1 in
    "$repo"/*) echo "${1#"$repo"/}" ;;
    *) echo ".../$(echo "$1" | awk -F/ '{ n = NF; print (n > 2 ? $(n-2) "/" : "") (n > 1 ? $(n-1) "/" : "") $n }')" ;;
  esac
}

stamp=$(date +%Y-%m-%d)
mkdir -p "$RESULTS_DIR"
meta=$S/meta.md
{
  echo "- machine: $NCPU cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), Linux $(uname -r), load average (1, 5, 15 min) before the run: $load_before, after it: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "- Quivex: $(shown_path "$QUIVEX"), $(tree_commit "$QUIVEX"); bench_growth: $(shown_path "$GROWTH_BENCH"), $(tree_commit "$GROWTH_BENCH")"
  echo "- $({ wrk -v 2>&1 || true; } | head -n1 | cut -d' ' -f1-2), $(gnuplot --version), $(python3 --version)"
  echo "- $ROUNDS round(s) of wrk -d${DURATION}s --latency per load point (-t2, -t1 for one connection), interleaved; bench_growth with $BENCH_REPETITIONS repetitions in random order, medians"
} >"$meta"
python3 "$here/growth_report.py" --expand "$S/expand.json" --load "$DATA" --meta "$meta" \
  --notes "$count_notes" --out "$RESULTS_DIR" --stamp "$stamp" --ncpu "$NCPU" \
  --sweep-connections "$SWEEP_CONNECTIONS" --command "ROUNDS=$ROUNDS DURATION=$DURATION bench/growth.sh"
log "growth.sh: written to $(shown_path "$RESULTS_DIR/growth-$stamp.md")"
