#!/usr/bin/env bash
# Quivex side by side with nginx SSI, Apache mod_include and PHP-FPM, on the same pages, in
# the same run. Every server is started here, from the configurations in bench/peers/, on
# loopback ports, with its pid, logs and document root in a scratch directory; every one is
# stopped by its pid when the script ends, also on an error or an interrupt.
#
#   bench/compare.sh                      3 rounds x 10 s per server and case (about 9 min,
#                                         12 with QUIVEX_BASE)
#   ROUNDS=1 DURATION=3 bench/compare.sh  a quick check
#
# Settings (environment): ROUNDS, DURATION (seconds), WARMUP (seconds per server and case
# before the first round, 0 for none), CASES (any of: static plain tagged counted
# scripted), QUIVEX (the quivex program, default build/bin/quivex; mod_quivex.so and
# libquivex.so are taken from its directory), QUIVEX_BASE (another quivex program, e.g. a
# build of an earlier commit: every Quivex row is measured also with it, in the same
# rounds, as "(base)" rows, with mod_quivex.so from its directory in an Apache of its own,
# and a table of this build against the base), PHP_CHILDREN (PHP-FPM workers, default the
# core count), KEEP=1 (leave the scratch directory for inspection).
#
# The cases (each row's pages produce the same bytes; checked with cmp before measuring):
#   static    the same 6 KB HTML file: nginx (the reference), Apache, quivex serve (a name
#             the filter skips: static.asp.html)
#   plain     the same file as plain.html, which the filter reads and leaves alone: nginx
#             static, and a quivex serve of its own whose settings say ExpandByDefault 0
#   tagged    the file plus the client's address, its User-Agent, today's date in a chosen
#             format and a 1 KB included file: nginx SSI, Apache mod_include, nginx +
#             PHP-FPM, Quivex (tags, FILE, " nolog", the client's address ignored, so the
#             page writes nothing), and the same Quivex page in the same Apache through
#             mod_quivex (build/bin/mod_quivex.so, when it is built)
#   counted   the tagged page plus a hit counter and one access-log record per visit:
#             PHP-FPM with flock (naive: truncate and rewrite; careful: rewrite in place),
#             Quivex counting normally, in quivex serve and in Apache through mod_quivex
#   scripted  a 50-row table built by a loop, string functions and a subroutine: PHP-FPM
#             and Quivex
# Measured with wrk -t2 -c32 -d10s --latency, interleaved: every round runs every case on
# every server in turn. Reported per case and server: requests/s, p50 and p99 latency
# (medians of the rounds), and the servers' CPU time per request (user + system time of the
# server's process tree from /proc, before and after, divided by the requests wrk counted),
# which stays comparable when wrk itself is the bottleneck. The tables go to stdout and to
# bench/results/<date>-<cores>cores.md, with the goals of this round of work, each met or
# not, and the machine, the versions and the commit of the measured build (and of the
# base). Last, hyperfine times `quivex expand` against `php -f` on the tagged page,
# process start included.
set -Eeuo pipefail
trap 'echo "compare.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
shopt -u patsub_replacement 2>/dev/null || true  # '&' in ${x//a/b} replacements is literal
umask 022

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
peers=$here/peers

ROUNDS=${ROUNDS:-3}
DURATION=${DURATION:-10}
WARMUP=${WARMUP:-1}
CASES=${CASES:-static plain tagged counted scripted}
QUIVEX=${QUIVEX:-$repo/build/bin/quivex}
QUIVEX_BASE=${QUIVEX_BASE:-}
CORES=$(nproc)
PHP_CHILDREN=${PHP_CHILDREN:-$CORES}
RESULTS_DIR=${RESULTS_DIR:-$repo/bench/results}

# What the clients send. The client address needs nothing: curl and wrk both connect from
# 127.0.0.1, which every server reports as the remote address. The User-Agent is set by -H
# for both (wrk sends none of its own, curl its version); it holds no character that HTML
# escaping changes, so the peers may escape it as they should (nginx and Apache echo with
# entity encoding, PHP through htmlspecialchars) while Quivex inserts it as it stands.
UA=quivex-compare/1.0
# Every server formats the local date of the same zone; PHP does not read TZ and gets
# date.timezone = UTC instead. English day and month names: the C locale.
export TZ=UTC LC_ALL=C
# (A check that straddles midnight sees two dates and stops: run it again.)
DATE_FORMAT='%A, %d %B %Y'   # PHP: 'l, d F Y'

log() { printf '%s\n' "$*" >&2; }
die() { log "compare.sh: $*"; exit 1; }

"$repo/scripts/install-deps.sh" --compare
PHP_FPM=$(command -v php-fpm || ls /usr/sbin/php-fpm* 2>/dev/null | sort -V | tail -n1 || true)
[ -x "$PHP_FPM" ] || die "php-fpm not found"
for tool in nginx apache2 wrk hyperfine curl php; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || die "$tool not found"
done
export PATH=$PATH:/usr/sbin

# Quivex takes part when its program is built and `quivex serve` comes up (see
# start_servers); otherwise the peers are measured alone. mod_quivex takes part in the
# same Apache when it is built beside the program.
have_quivex=0
if [ -x "$QUIVEX" ]; then
  have_quivex=1
else
  log "compare.sh: no $QUIVEX: the Quivex pages are skipped"
fi
QUIVEX_BIN=$(cd "$(dirname "$QUIVEX")" 2>/dev/null && pwd || echo "$(dirname "$QUIVEX")")
have_mod_quivex=0
if [ -r "$QUIVEX_BIN/mod_quivex.so" ] && [ -r "$QUIVEX_BIN/libquivex.so" ]; then
  have_mod_quivex=1
else
  log "compare.sh: no $QUIVEX_BIN/mod_quivex.so: the Apache + mod_quivex pages are skipped"
fi
# The base build takes part beside every Quivex row of this build that it can serve.
have_base=0 have_mod_base=0 BASE_BIN=""
if [ -n "$QUIVEX_BASE" ]; then
  [ -x "$QUIVEX_BASE" ] || die "QUIVEX_BASE=$QUIVEX_BASE is not a program"
  [ $have_quivex = 1 ] || die "QUIVEX_BASE is given but $QUIVEX is not built"
  have_base=1
  BASE_BIN=$(cd "$(dirname "$QUIVEX_BASE")" && pwd)
  if [ $have_mod_quivex = 1 ] && [ -r "$BASE_BIN/mod_quivex.so" ] && [ -r "$BASE_BIN/libquivex.so" ]; then
    have_mod_base=1
  elif [ $have_mod_quivex = 1 ]; then
    log "compare.sh: no $BASE_BIN/mod_quivex.so: the Apache + mod_quivex pages have no base rows"
  fi
fi

# ---------------------------------------------------------------------------------------
# Scratch directory, servers and their cleanup

S=$(mktemp -d /tmp/quivex-compare.XXXXXX)
chmod 755 "$S"       # Apache's children run unprivileged and read the pages from here
RUN=$S/run
WWW=$S/www
mkdir -p "$RUN" "$WWW/nginx" "$WWW/apache" "$WWW/apache/quivex" "$WWW/quivex" "$WWW/quivex-plain"
if [ $have_base = 1 ]; then
  mkdir -p "$S/run-base" "$WWW/quivex-base" "$WWW/quivex-plain-base" "$WWW/apache-base/quivex"
fi

declare -A PID=()    # server name -> pid of its main process
declare -A PORT=()   # server name -> its loopback port

stop_servers() {
  local name pid i
  for name in "${!PID[@]}"; do
    pid=${PID[$name]}
    kill -TERM "$pid" 2>/dev/null || continue
    for i in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      log "compare.sh: $name (pid $pid) did not stop on TERM; killing it"
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  PID=()
}
cleanup() {
  local status=$?
  trap - EXIT INT TERM
  stop_servers
  if [ "${KEEP:-0}" = 1 ] || [ "$status" -ne 0 ]; then
    log "compare.sh: scratch directory kept: $S"
  else
    rm -rf "$S"
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A free loopback port: nothing answers on it now.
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

# Fill a configuration template from bench/peers/ into the scratch directory.
fill() {  # template output NAME=VALUE...
  local text kv
  text=$(<"$1")
  shift
  local out=$1
  shift
  for kv in "$@"; do
    text=${text//"@${kv%%=*}@"/"${kv#*=}"}
  done
  printf '%s\n' "$text" >"$out"
}

wait_ready() {  # name url; fails when the server exits or does not answer within 10 s
  local i
  for i in $(seq 100); do
    curl -s -o /dev/null "$2" && return 0
    kill -0 "${PID[$1]}" 2>/dev/null || { log "compare.sh: $1 exited while starting"; return 1; }
    sleep 0.1
  done
  log "compare.sh: $1 does not answer on $2"
  return 1
}

as_root=0
[ "$(id -u)" -eq 0 ] && as_root=1

start_servers() {
  local nginx_user="" apache_user="" fpm_root=()
  if [ $as_root = 1 ]; then
    nginx_user="user nobody nogroup;"
    apache_user=$'User nobody\nGroup nogroup'
    fpm_root=(-R)
  fi

  NGINX_PORT=$(free_port)
  fill "$peers/php-fpm.conf" "$RUN/php-fpm.conf" RUN="$RUN" PHP_CHILDREN="$PHP_CHILDREN"
  "$PHP_FPM" -F -p "$RUN" -y "$RUN/php-fpm.conf" "${fpm_root[@]}" >"$RUN/php-fpm.out" 2>&1 &
  PID[php-fpm]=$!
  fill "$peers/nginx.conf" "$RUN/nginx.conf" RUN="$RUN" ROOT="$WWW/nginx" PORT="$NGINX_PORT" \
    WORKERS=auto NGINX_USER="$nginx_user"
  nginx -p "$RUN/" -c "$RUN/nginx.conf" -e "$RUN/nginx-error.log" >"$RUN/nginx.out" 2>&1 &
  PID[nginx]=$!

  local module_bin=""
  [ $have_mod_quivex = 0 ] || module_bin=$QUIVEX_BIN
  PORT[apache]=$(free_port)
  start_apache apache "$RUN" "$WWW/apache" "$module_bin" "$apache_user"
  APACHE_PORT=${PORT[apache]}
  if [ $have_mod_base = 1 ]; then
    PORT[apache-base]=$(free_port)
    start_apache apache-base "$S/run-base" "$WWW/apache-base" "$BASE_BIN" "$apache_user"
  fi

  if [ $have_quivex = 1 ]; then
    start_quivex quivex "$QUIVEX" "$WWW/quivex" ""
    start_quivex quivex-plain "$QUIVEX" "$WWW/quivex-plain" 0
  fi
  if [ $have_base = 1 ]; then
    start_quivex quivex-base "$QUIVEX_BASE" "$WWW/quivex-base" ""
    start_quivex quivex-plain-base "$QUIVEX_BASE" "$WWW/quivex-plain-base" 0
  fi

  for i in $(seq 100); do [ -S "$RUN/php-fpm.sock" ] && break; sleep 0.1; done
  wait_ready nginx "http://127.0.0.1:$NGINX_PORT/static.html" || die "see $RUN/nginx-error.log"
  wait_ready apache "http://127.0.0.1:$APACHE_PORT/static.html" || die "see $RUN/apache2-error.log"
  [ $have_mod_base = 0 ] || wait_ready apache-base "http://127.0.0.1:${PORT[apache-base]}/quivex/inc.html" ||
    die "see $S/run-base/apache2-error.log"
  if [ $have_quivex = 1 ] && ! { wait_ready quivex "http://127.0.0.1:${PORT[quivex]}/static.asp.html" &&
       wait_ready quivex-plain "http://127.0.0.1:${PORT[quivex-plain]}/plain.html"; }; then
    log "compare.sh: quivex serve is not available ($(head -c 300 "$RUN/quivex.out")): the Quivex pages are skipped"
    stop_server quivex
    stop_server quivex-plain
    have_quivex=0
  fi
  if [ $have_base = 1 ]; then
    wait_ready quivex-base "http://127.0.0.1:${PORT[quivex-base]}/static.asp.html" &&
      wait_ready quivex-plain-base "http://127.0.0.1:${PORT[quivex-plain-base]}/plain.html" ||
      die "the base's quivex serve does not start: $(head -c 300 "$RUN/quivex-base.out")"
  fi
  QUIVEX_PORT=${PORT[quivex]:-0}
}

# One Apache from the template: the static file and mod_include pages in its root, and,
# when a directory of a Quivex build is given, that build's mod_quivex for ROOT/quivex/.
start_apache() {  # name run-dir root quivex-bin-dir-or-empty user-lines
  local name=$1 run=$2 root=$3 bin=$4 user=$5 quivex_apache=""
  if [ -n "$bin" ]; then
    # The library writes its registry file and the counted page's side files as Apache's
    # user; its own registry in the scratch directory: the defaults, nothing of the user's.
    mkdir -p "$S/$name-quivex"
    if [ $as_root = 1 ]; then chown -R nobody:nogroup "$S/$name-quivex" "$root/quivex"; fi
    quivex_apache="LoadModule quivex_module $bin/mod_quivex.so
QuivexLibrary $bin/libquivex.so
QuivexRegistry $S/$name-quivex/registry.reg
<Directory \"$root/quivex\">
    QuivexFilter On
</Directory>"
  fi
  fill "$peers/apache2.conf" "$run/apache2.conf" RUN="$run" ROOT="$root" \
    PORT="${PORT[$name]}" APACHE_USER="$user" QUIVEX_APACHE="$quivex_apache"
  # A session of its own: Apache ends its whole process group when it stops.
  setsid apache2 -f "$run/apache2.conf" -DFOREGROUND >"$run/apache2.out" 2>&1 &
  PID[$name]=$!
}

# One quivex serve with its own registry file in the scratch directory: the defaults,
# nothing of the user's; with ExpandByDefault set there when a value is given.
start_quivex() {  # name program root expand-by-default-or-empty
  local name=$1 program=$2 root=$3 expand=$4
  if [ -n "$expand" ]; then
    printf 'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex]\n"ExpandByDefault"=dword:%08x\n' \
      "$expand" >"$S/registry-$name.reg"
  fi
  PORT[$name]=$(free_port)
  "$program" serve --root "$root" --listen "127.0.0.1:${PORT[$name]}" \
    --registry "$S/registry-$name.reg" --quiet >"$RUN/$name.out" 2>&1 &
  PID[$name]=$!
}

stop_server() {  # name
  kill -TERM "${PID[$1]}" 2>/dev/null || true
  wait "${PID[$1]}" 2>/dev/null || true
  unset "PID[$1]"
}

# CPU time (clock ticks, user + system, the reaped children's included) of the process
# trees under the given pids. Processes come and go while /proc is read: cat skips the
# ones that are gone.
cpu_ticks() {
  { cat /proc/[0-9]*/stat 2>/dev/null || true; } | awk -v roots="$*" '
    {
      pid = $1; line = $0; sub(/^.*\) /, "", line); split(line, f, " ")
      parent[pid] = f[2]; ticks[pid] = f[12] + f[13] + f[14] + f[15]
    }
    END {
      split(roots, r, " "); for (i in r) inside[r[i]] = 1
      do { grown = 0
        for (p in parent) if (!(p in inside) && (parent[p] in inside)) { inside[p] = 1; grown = 1 }
      } while (grown)
      for (p in inside) total += ticks[p]
      print total + 0
    }'
}
CLK_TCK=$(getconf CLK_TCK)

# ---------------------------------------------------------------------------------------
# Pages

QUIVEX_TAG_NOLOG='<!---Quivex expand execute nolog--->'
QUIVEX_TAG_COUNT='<!---Quivex expand execute--->'
static_text=$(<"$peers/pages/static.html")
static_head=${static_text%</body>*}    # the file up to its closing </body>

# The control tag leaves as many blanks as it had characters (Quivex blanks it in place),
# so the peers' pages begin with the same blanks.
blanks() { printf '%*s' "${#1}" ''; }

tagged_page() {  # output LEAD ADDR UA DATE INC [COUNT]
  fill "$peers/pages/tagged.in" "$1" LEAD="$2" STATIC="$static_head" ADDR="$3" UA="$4" \
    DATE="$5" INC="$6" COUNT="${7:-}"
}

write_pages() {
  local n=$WWW/nginx a=$WWW/apache
  local lead_nolog lead_count
  lead_nolog=$(blanks "$QUIVEX_TAG_NOLOG")
  lead_count=$(blanks "$QUIVEX_TAG_COUNT")

  cp "$peers/pages/static.html" "$n/static.html"
  cp "$peers/pages/static.html" "$a/static.html"
  cp "$peers/pages/inc.html" "$n/inc.html"
  cp "$peers/pages/inc.html" "$a/inc.html"
  cp "$peers/pages/counter.php" "$n/counter.php"

  local ssi_date="<!--# config timefmt=\"$DATE_FORMAT\" --><!--# echo var=\"date_local\" -->"
  tagged_page "$n/tagged.shtml" "$lead_nolog" '<!--# echo var="remote_addr" -->' \
    '<!--# echo var="http_user_agent" -->' "$ssi_date" '<!--# include file="inc.html" -->'
  local inc_date="<!--#config timefmt=\"$DATE_FORMAT\" --><!--#echo var=\"DATE_LOCAL\" -->"
  tagged_page "$a/tagged.shtml" "$lead_nolog" '<!--#echo var="REMOTE_ADDR" -->' \
    '<!--#echo var="HTTP_USER_AGENT" -->' "$inc_date" '<!--#include file="inc.html" -->'

  local php_addr="<?= htmlspecialchars(\$_SERVER['REMOTE_ADDR']) ?>"
  local php_ua="<?= htmlspecialchars(\$_SERVER['HTTP_USER_AGENT'] ?? '') ?>"
  local php_date="<?= date('l, d F Y') ?>" php_inc="<?php readfile(__DIR__ . '/inc.html'); ?>"
  tagged_page "$n/tagged.php" "$lead_nolog" "$php_addr" "$php_ua" "$php_date" "$php_inc"
  local kind
  for kind in naive careful; do
    tagged_page "$n/counted-$kind.php" \
      "<?php require __DIR__ . '/counter.php'; \$visit = count_$kind(__DIR__ . '/counted-$kind.cnt', __DIR__ . '/counted-$kind.log'); ?>$lead_count" \
      "$php_addr" "$php_ua" "$php_date" "$php_inc" ' Visit number <?= $visit ?>.'
  done
  fill "$peers/pages/scripted.php" "$n/scripted.php" LEAD="$lead_nolog"

  quivex_pages "$WWW/quivex" with-static
  quivex_pages "$WWW/apache/quivex"
  # The plain page: no control tag, and a server whose settings say ExpandByDefault 0.
  cp "$peers/pages/static.html" "$WWW/quivex-plain/plain.html"
  if [ $have_base = 1 ]; then
    quivex_pages "$WWW/quivex-base" with-static
    cp "$peers/pages/static.html" "$WWW/quivex-plain-base/plain.html"
    [ $have_mod_base = 0 ] || quivex_pages "$WWW/apache-base/quivex"
  fi
  reset_counters
}

# The Quivex pages in a directory, each server's own: FILE takes the included file by its
# full path. The tagged and scripted pages ignore the loopback client (cIgnoreAddress) and
# say " nolog": nothing is counted or written. The counted page counts every visit and logs
# it without a size limit, as the PHP counters do.
quivex_pages() {  # directory [with-static]
  local q=$1 page
  # Quivex expands .htm and .html pages; an inner extension listed as unexpandable (.asp)
  # tells the filter to leave the file alone, so this is the static path of quivex serve.
  [ -z "${2:-}" ] || cp "$peers/pages/static.html" "$q/static.asp.html"
  cp "$peers/pages/inc.html" "$q/inc.html"
  tagged_page "$q/tagged.html" "$QUIVEX_TAG_NOLOG" '%REMOTE_ADDR%' '%HTTP_USER_AGENT%' \
    '%CurrentAccessDate%' "{FILE '$q/inc.html'}"
  tagged_page "$q/counted.html" "$QUIVEX_TAG_COUNT" '%REMOTE_ADDR%' '%HTTP_USER_AGENT%' \
    '%CurrentAccessDate%' "{FILE '$q/inc.html'}" ' Visit number %CurrentCnt%.'
  fill "$peers/pages/scripted.html" "$q/scripted.html" LEAD="$QUIVEX_TAG_NOLOG"
  for page in tagged scripted; do
    printf '[Log]\ncDateFormat=%s\ncIgnoreAddress=127.0.0.*\n' "$DATE_FORMAT" >"$q/$page.ini"
  done
}

# The directories of the counted Quivex pages, the Apache ones (written by Apache's user)
# marked with a leading "apache:".
counted_dirs() {
  echo "$WWW/quivex"
  [ $have_mod_quivex = 0 ] || echo "apache:$WWW/apache/quivex"
  [ $have_base = 0 ] || echo "$WWW/quivex-base"
  [ $have_mod_base = 0 ] || echo "apache:$WWW/apache-base/quivex"
}

# The counted pages start from zero, so that their first visit shows the same number.
reset_counters() {
  local n=$WWW/nginx d dir
  rm -f "$n"/counted-*.cnt "$n"/counted-*.log
  [ $as_root = 0 ] || chmod 777 "$n"   # PHP-FPM's workers write the counters
  for d in $(counted_dirs); do
    dir=${d#apache:}
    rm -f "$dir/counted.log" "$dir/counted.err"
    printf '[Log]\ncDateFormat=%s\ncIgnoreAddress=\niMaxLogFileSize=0\n' "$DATE_FORMAT" >"$dir/counted.ini"
    # Apache's children write the pages' side files.
    if [ $as_root = 1 ] && [ "$d" != "$dir" ]; then chown -R nobody:nogroup "$dir"; fi
  done
}

# ---------------------------------------------------------------------------------------
# Cases: case | label | server whose process trees are measured | URL

entries=()
add() { entries+=("$1|$2|$3|$4"); }
# A row of this build and, when a base is given, the same row of the base right after it,
# so that the two are measured next to each other in every round.
add_quivex() {  # case label server path
  add "$1" "$2" "$3" "http://127.0.0.1:${PORT[$3]}$4"
  if [ $have_base = 1 ] && [ -n "${PORT[$3-base]:-}" ]; then
    add "$1" "$2 (base)" "$3-base" "http://127.0.0.1:${PORT[$3-base]}$4"
  fi
}
define_entries() {
  local n=http://127.0.0.1:$NGINX_PORT a=http://127.0.0.1:$APACHE_PORT
  add static "nginx" nginx "$n/static.html"
  add static "Apache" apache "$a/static.html"
  [ $have_quivex = 0 ] || add_quivex static "quivex serve" quivex /static.asp.html
  add plain "nginx" nginx "$n/static.html"
  [ $have_quivex = 0 ] || add_quivex plain "quivex serve" quivex-plain /plain.html
  add tagged "nginx SSI" nginx "$n/tagged.shtml"
  add tagged "Apache mod_include" apache "$a/tagged.shtml"
  add tagged "nginx + PHP-FPM" php "$n/tagged.php"
  [ $have_quivex = 0 ] || add_quivex tagged "Quivex" quivex /tagged.html
  [ $have_mod_quivex = 0 ] || add_quivex tagged "Apache + mod_quivex" apache /quivex/tagged.html
  add counted "PHP-FPM naive" php "$n/counted-naive.php"
  add counted "PHP-FPM careful" php "$n/counted-careful.php"
  [ $have_quivex = 0 ] || add_quivex counted "Quivex" quivex /counted.html
  [ $have_mod_quivex = 0 ] || add_quivex counted "Apache + mod_quivex" apache /quivex/counted.html
  add scripted "PHP-FPM" php "$n/scripted.php"
  [ $have_quivex = 0 ] || add_quivex scripted "Quivex" quivex /scripted.html
}

tree_pids() {  # server -> the main pids of the processes serving it
  case $1 in
    php) echo "${PID[nginx]} ${PID[php-fpm]}" ;;
    *) echo "${PID[$1]}" ;;
  esac
}

selected() { case " $CASES " in *" $1 "*) return 0 ;; esac; return 1; }

# Every page of a case must give the same bytes as the first one (and the static and plain
# pages the file itself); the Quivex pages that say they write nothing must have written
# nothing.
notes=()
check_case() {
  local case=$1 e c label server url first="" i=0 out
  mkdir -p "$S/check"
  [ "$case" = counted ] && reset_counters
  local dirs=("$WWW/quivex") adirs=("$WWW/apache/quivex") d
  [ $have_base = 0 ] || dirs+=("$WWW/quivex-base")
  [ $have_mod_base = 0 ] || adirs+=("$WWW/apache-base/quivex")
  declare -A ini_before=()
  for d in "${dirs[@]}" "${adirs[@]}"; do
    [ ! -f "$d/$case.ini" ] || ini_before[$d]=$(md5sum <"$d/$case.ini")
  done
  for e in "${entries[@]}"; do
    IFS='|' read -r c label server url <<<"$e"
    [ "$c" = "$case" ] || continue
    out=$S/check/$case.$((i++))
    curl -sS --fail -H "User-Agent: $UA" -o "$out" "$url" || die "$label: $url failed"
    if [ -z "$first" ]; then
      first=$out
      [ "$case" != static ] && [ "$case" != plain ] || cmp "$peers/pages/static.html" "$out" ||
        die "$label does not serve static.html unchanged"
    elif ! cmp -s "$first" "$out"; then
      log "compare.sh: $case: $label gives other bytes than the first page of the case:"
      diff -u "$first" "$out" | head -n 30 >&2 || true
      die "$case: the pages differ"
    fi
  done
  [ -n "$first" ] || return 0
  log "check $case: every page gives the same $(wc -c <"$first") bytes"
  [ $have_mod_quivex = 1 ] || adirs=()
  [ $have_quivex = 1 ] || dirs=()
  local who f
  for d in "${dirs[@]}" "${adirs[@]}"; do
    case $d in */apache-base/*) who="mod_quivex (base)" ;; */apache/*) who=mod_quivex ;;
               *-base) who="Quivex (base)" ;; *) who=Quivex ;; esac
    for f in "$d"/*.err; do
      [ -e "$f" ] || continue
      notes+=("$who wrote messages to $(basename "$f") during the $case check: $(tr '\r\n' '  ' <"$f" | cut -c1-300)")
    done
    if [ "$case" = tagged ] || [ "$case" = scripted ] && [ -f "$d/$case.ini" ]; then
      [ ! -e "$d/$case.log" ] || notes+=("$who wrote $case.log although the page says nolog")
      [ "${ini_before[$d]:-}" = "$(md5sum <"$d/$case.ini")" ] ||
        notes+=("$who changed $case.ini although the client's address is ignored")
    fi
  done
}

# One wrk run against one page; appends a line of figures to $DATA.
DATA=$S/data.tsv
: >"$DATA"
measure() {  # round case label server url seconds
  local round=$1 case=$2 label=$3 server=$4 url=$5 secs=$6 pids before after out line
  pids=$(tree_pids "$server")
  before=$(cpu_ticks $pids)
  out=$(wrk -t2 -c32 -d"${secs}s" --latency -H "User-Agent: $UA" -s "$peers/wrk-report.lua" "$url")
  after=$(cpu_ticks $pids)
  line=$(grep '^COMPARE ' <<<"$out") || die "no figures from wrk for $label: $out"
  local requests duration_us socket_errors status_errors p50_us p99_us
  eval "${line#COMPARE }"
  [ "$status_errors" -eq 0 ] ||
    notes+=("$case, $label, round $round: $status_errors responses with an error status")
  [ "$socket_errors" -eq 0 ] ||
    notes+=("$case, $label, round $round: $socket_errors socket errors")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$case" "$label" "$round" "$requests" \
    "$duration_us" "$p50_us" "$p99_us" "$((after - before))" >>"$DATA"
  log "$(printf 'round %s  %-9s %-20s %9.0f req/s  p50 %6.0f us  p99 %7.0f us' "$round" \
    "$case" "$label" "$(awk -v r="$requests" -v d="$duration_us" 'BEGIN { print r * 1e6 / d }')" \
    "$p50_us" "$p99_us")"
}

run_all() {
  local e c label server url round
  if [ "$WARMUP" != 0 ]; then
    for e in "${entries[@]}"; do
      IFS='|' read -r c label server url <<<"$e"
      if selected "$c"; then measure warmup "$c" "$label" "$server" "$url" "$WARMUP"; fi
    done
  fi
  for round in $(seq "$ROUNDS"); do
    for e in "${entries[@]}"; do
      IFS='|' read -r c label server url <<<"$e"
      if selected "$c"; then measure "$round" "$c" "$label" "$server" "$url" "$DURATION"; fi
    done
  done
}

# The counters after the run, against the responses wrk counted (the check's one visit
# included). A counter can be ahead by the requests in flight when wrk stopped; behind, it
# lost visits.
counted_summary() {
  selected counted || return 0
  local label file count served
  for label in "PHP-FPM naive:$WWW/nginx/counted-naive.cnt" \
               "PHP-FPM careful:$WWW/nginx/counted-careful.cnt" \
               "Quivex:$WWW/quivex/counted.ini" \
               "Apache + mod_quivex:$WWW/apache/quivex/counted.ini" \
               "Quivex (base):$WWW/quivex-base/counted.ini" \
               "Apache + mod_quivex (base):$WWW/apache-base/quivex/counted.ini"; do
    file=${label#*:}
    label=${label%%:*}
    [ -e "$file" ] || continue
    case $label in
      Quivex) [ $have_quivex = 1 ] || continue ;;
      "Apache + mod_quivex") [ $have_mod_quivex = 1 ] || continue ;;
      "Quivex (base)") [ $have_base = 1 ] || continue ;;
      "Apache + mod_quivex (base)") [ $have_mod_base = 1 ] || continue ;;
    esac
    if [ "${file##*.}" = ini ]; then
      count=$(sed -n 's/^[[:space:]]*iCnt[[:space:]]*=[[:space:]]*\([0-9]*\).*/\1/p' "$file" | head -n1)
    else
      count=$(<"$file")
    fi
    served=$(awk -F'\t' -v l="$label" '$1 == "counted" && $2 == l { s += $4 } END { print s + 1 }' "$DATA")
    notes+=("counted, $label: counter at ${count:-?} after $served responses (wrk's, warm-up included, and the check's)")
  done
}

# ---------------------------------------------------------------------------------------
# Report

# Per case and server: medians of the rounds for requests/s and the latencies; CPU per
# request from the sums over all rounds. Then the ratios to nginx's static file, between the
# servers of each case, and the goals that Quivex aims at.
report() {
  awk -F'\t' -v tck="$CLK_TCK" -v quivex="$have_quivex" -v modquivex="$have_mod_quivex" \
    -v base="$have_base" '
    function median(list,   n, v, i, j, t) {
      n = split(list, v, " ")
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) {
        t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
      return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ms(us) { return sprintf("%.2f ms", us / 1000) }
    function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
    $3 == "warmup" { next }
    {
      k = $1 SUBSEP $2
      if (!(k in seen)) { seen[k] = 1; order[++n] = k; kcase[n] = $1; klabel[n] = $2 }
      rps[k] = rps[k] " " $4 * 1e6 / $5; p50[k] = p50[k] " " $6; p99[k] = p99[k] " " $7
      req[k] += $4; ticks[k] += $8
    }
    END {
      for (i = 1; i <= n; i++) {
        k = order[i]; R[k] = median(rps[k]); C[k] = req[k] ? ticks[k] * 1e6 / tck / req[k] : 0
        P50[k] = median(p50[k])
      }
      ref = "static" SUBSEP "nginx"
      print "| case | server | requests/s | p50 | p99 | server CPU per request | requests/s vs nginx static | CPU per request vs nginx static |"
      print "|---|---|---:|---:|---:|---:|---:|---:|"
      for (i = 1; i <= n; i++) {
        k = order[i]
        printf "| %s | %s | %.0f | %s | %s | %.1f us | %s | %s |\n", kcase[i], klabel[i], R[k],
          ms(median(p50[k])), ms(median(p99[k])), C[k], ratio(R[k], R[ref]), ratio(C[k], C[ref])
      }
      print ""
      print "Between the servers of each case (A vs B: A divided by B; CPU below 1 and requests/s above 1 favour A):"
      print ""
      print "| case | A vs B | requests/s | CPU per request |"
      print "|---|---|---:|---:|"
      for (i = 1; i <= n; i++) for (j = 1; j < i; j++) if (kcase[i] == kcase[j] &&
                                                          klabel[i] !~ / \(base\)$/ && klabel[j] !~ / \(base\)$/) {
        a = order[i]; b = order[j]
        printf "| %s | %s vs %s | %s | %s |\n", kcase[i], klabel[i], klabel[j], ratio(R[a], R[b]), ratio(C[a], C[b])
      }
      if (base) {
        print ""
        print "This build against the base (QUIVEX_BASE), the same pages in the same rounds (this build divided by the base; requests/s above 1 and CPU and latency below 1 favour this build):"
        print ""
        print "| case | server | requests/s | CPU per request | p50 |"
        print "|---|---|---:|---:|---:|"
        for (i = 1; i <= n; i++) {
          k = order[i]; b = kcase[i] SUBSEP klabel[i] " (base)"
          if (b in R) printf "| %s | %s | %s | %s | %s |\n", kcase[i], klabel[i], ratio(R[k], R[b]), ratio(C[k], C[b]), ratio(P50[k], P50[b])
        }
      }
      if (!quivex && !modquivex) exit
      print ""
      print "Goals, each a ratio from this run" (base ? "; the base column gives the same ratio with the base build in place of this one" : "") ":"
      print ""
      print "| goal | measured | met |" (base ? " base |" : "")
      print "|---|---:|---|" (base ? "---:|" : "")
      goal("1. counted: Quivex requests/s vs PHP-FPM careful, at least 1.5", "counted", "Quivex", "PHP-FPM careful", "R", 1.5)
      goal("2. scripted: Quivex requests/s vs PHP-FPM, at least 1.5", "scripted", "Quivex", "PHP-FPM", "R", 1.5)
      goal("2. scripted: Quivex CPU per request vs PHP-FPM, at most 0.7", "scripted", "Quivex", "PHP-FPM", "C", 0.7)
      goal("3. tagged: Quivex CPU per request vs nginx SSI, at most 1.0", "tagged", "Quivex", "nginx SSI", "C", 1.0)
      goal("4. static: quivex serve CPU per request vs nginx, at most 1.3", "static", "quivex serve", "nginx", "C", 1.3)
      goal("4. plain: quivex serve (ExpandByDefault 0) CPU per request vs nginx static, at most 1.5", "plain", "quivex serve", "nginx", "C", 1.5)
      goal("tagged: Apache + mod_quivex CPU per request vs Apache mod_include (same Apache), at most 0.6", "tagged", "Apache + mod_quivex", "Apache mod_include", "C", 0.6)
    }
    # One goal: the figure of server a against server b in the case, requests/s ("R", at
    # least limit) or CPU per request ("C", at most limit).
    function figure(what, k) { return (k in R) ? (what == "R" ? R[k] : C[k]) : 0 }
    function goal(text, cs, a, b, what, limit,   va, vb, r, rb, vbase) {
      va = figure(what, cs SUBSEP a); vb = figure(what, cs SUBSEP b)
      vbase = figure(what, cs SUBSEP a " (base)")
      rb = base ? (vbase > 0 && vb > 0 ? sprintf(" %.2f |", vbase / vb) : " - |") : ""
      if (!(va > 0 && vb > 0)) { printf "| %s | - | not measured |%s\n", text, rb; return }
      r = va / vb
      printf "| %s | %.2f | %s |%s\n", text, r, (what == "R" ? r >= limit : r <= limit) ? "met" : "not met", rb
    }' "$DATA"
}

# Process start included: `quivex expand` (the page through the filter, as the server would
# run it) against `php -f` on the same tagged page, after checking that both print the same.
hyperfine_tagged() {
  selected tagged || return 0
  local php_cmd="php -d date.timezone=UTC -f $WWW/nginx/tagged.php"
  local quivex_cmd="$QUIVEX expand $WWW/quivex/tagged.html --registry $S/registry-quivex.reg --var REMOTE_ADDR=127.0.0.1 --var HTTP_USER_AGENT=$UA"
  local cmds=(-n "php -f tagged.php" "$php_cmd")
  # php -f takes the request's variables from the environment.
  export REMOTE_ADDR=127.0.0.1 HTTP_USER_AGENT=$UA
  $php_cmd >"$S/check/cli.php" 2>"$S/check/cli.php.err"
  cmp -s "$S/check/tagged.0" "$S/check/cli.php" || die "php -f tagged.php differs from the served page"
  if [ $have_quivex = 1 ]; then
    $quivex_cmd >"$S/check/cli.quivex" 2>"$S/check/cli.quivex.err" || die "quivex expand failed"
    cmp -s "$S/check/cli.php" "$S/check/cli.quivex" || {
      diff -u "$S/check/cli.php" "$S/check/cli.quivex" | head -n 30 >&2 || true
      die "quivex expand tagged.html differs from php -f tagged.php"
    }
    cmds=(-n "quivex expand tagged.html" "$quivex_cmd" "${cmds[@]}")
    if [ $have_base = 1 ]; then
      local base_cmd="$QUIVEX_BASE expand $WWW/quivex-base/tagged.html --registry $S/registry-quivex-base.reg --var REMOTE_ADDR=127.0.0.1 --var HTTP_USER_AGENT=$UA"
      $base_cmd >"$S/check/cli.base" 2>"$S/check/cli.base.err" || die "the base's quivex expand failed"
      cmp -s "$S/check/cli.php" "$S/check/cli.base" || die "the base's quivex expand tagged.html differs from php -f tagged.php"
      cmds=(-n "quivex expand tagged.html (base)" "$base_cmd" "${cmds[@]}")
    fi
  fi
  hyperfine -N --warmup 3 --style basic --export-markdown "$S/hyperfine.md" "${cmds[@]}" >&2
  unset REMOTE_ADDR HTTP_USER_AGENT
}

# The commit of the git tree that a program's directory lies in (git describe; "-dirty"
# when that tree has uncommitted changes now), or a note that it is not in one.
tree_commit() {  # program
  local d top
  d=$(cd "$(dirname "$1")" && pwd)
  if top=$(git -C "$d" rev-parse --show-toplevel 2>/dev/null); then
    echo "commit $(git -C "$d" describe --always --dirty --tags 2>/dev/null) ($(git -C "$d" log -1 --format='%h %cs' 2>/dev/null)) of $([ "$top" = "$repo" ] && echo "this tree" || echo "another tree")"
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

versions() {
  echo "- machine: $CORES cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1), Linux $(uname -r)"
  echo "- $(nginx -v 2>&1 | sed 's/^nginx version: //'), $(apache2 -v | sed -n 's/^Server version: //p'), PHP $(php -r 'echo PHP_VERSION;') (PHP-FPM with $PHP_CHILDREN workers, opcache $("$PHP_FPM" -i 2>/dev/null | grep -q '^opcache.enable => On' && echo on || echo off)), $({ wrk -v 2>&1 || true; } | head -n1 | cut -d' ' -f1-2)"
  if [ $have_mod_quivex = 1 ]; then
    echo "- mod_quivex: $(shown_path "$QUIVEX_BIN/mod_quivex.so") in the same Apache (the tagged and counted pages in its quivex/ directory)"
  fi
  if [ $have_quivex = 1 ]; then
    echo "- Quivex: $(shown_path "$QUIVEX"), $(tree_commit "$QUIVEX"), quivex serve with its default threads (the plain page from a second one whose settings say ExpandByDefault 0)"
  else
    echo "- Quivex: quivex serve not available at $(shown_path "$QUIVEX"), its pages were not measured"
  fi
  if [ $have_base = 1 ]; then
    echo "- base (QUIVEX_BASE): $(shown_path "$QUIVEX_BASE"), $(tree_commit "$QUIVEX_BASE"); its rows are marked (base)$([ $have_mod_base = 1 ] && echo ", its mod_quivex.so in an Apache of its own")"
  fi
  echo "- $ROUNDS round(s) of wrk -t2 -c32 -d${DURATION}s --latency per server and case, interleaved, after ${WARMUP} s of warm-up each"
}

# ---------------------------------------------------------------------------------------

write_pages
start_servers
define_entries
for case in static tagged counted scripted; do
  if selected "$case"; then check_case "$case"; fi
done
run_all
counted_summary
hyperfine_tagged
stop_servers

mkdir -p "$RESULTS_DIR"
result_file=$RESULTS_DIR/$(date +%Y-%m-%d)-${CORES}cores.md
{
  echo "# Side-by-side comparison, $(date '+%Y-%m-%d %H:%M %Z')"
  echo
  echo "Produced by \`bench/compare.sh\` (ROUNDS=$ROUNDS DURATION=$DURATION CASES=\"$CASES\")."
  echo
  versions
  echo
  report
  if [ ${#notes[@]} -gt 0 ]; then
    echo
    printf -- '- %s\n' "${notes[@]}"
  fi
  if [ -s "$S/hyperfine.md" ]; then
    echo
    echo "One expansion of the tagged page from the command line, process start included (hyperfine):"
    echo
    cat "$S/hyperfine.md"
  fi
} >"$result_file"
echo
cat "$result_file"
log "compare.sh: written to ${result_file#"$repo"/}"
