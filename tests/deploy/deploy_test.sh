#!/usr/bin/env bash
# Installation checks on a finished build: deploy_test.sh CHECK BUILD_DIR
#   install  make install's tree below a DESTDIR: every file, nothing outside the prefix,
#            the binaries stripped with their debug files beside, the installed program
#            finds its module and expands a page; make install-apache's snippets
#   nonroot  make install as an unprivileged user (nobody) into a prefix of its own, without
#            DESTDIR: it succeeds, writes nowhere else, and the installed unit verifies
#            (skipped, exit 77, when not run as root or nobody cannot read the build)
#   unit     systemd-analyze verify of the unit of a DESTDIR tree (skipped, exit 77,
#            without systemd-analyze)
#   deb      the Debian packages: their files, control data and scripts, the debug package
#            that matches the stripped binaries, and the program run from the unpacked package
#   debroot  the package installed by dpkg into scratch roots, its maintainer scripts run
#            (the user, the directories, the site on first install only), and the unit's
#            command run there as the service's user: / answers 200 with the example site
#   chroot   a clean Debian 12 (mmdebstrap, minbase) in the build directory: apt install of
#            the package there, the unit's command run in it as the service's user, / 200
#            with the example site (skipped, exit 77, without root, mmdebstrap, or a mirror)
set -euo pipefail
what="$1"
build="$(cd "$2" && pwd)"
work="$(mktemp -d)"
cleanups=()
cleanup() {
  local c
  for c in "${cleanups[@]}"; do eval "$c" || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
has() { [ -e "$1" ] || fail "missing $1"; }
contains() { grep -qF -- "$2" "$1" || fail "$1 lacks: $2"; }

# The program of an installed tree expands a page with the example registry's user tag.
runs() {
  local bin="$1" registry="$2"
  "$bin" --version | grep -qx "quivex [0-9.]*" || fail "$bin --version"
  printf '<!Quivex>%%COMPANY%% at %%REMOTE_ADDR%%' > "$work/page.htm"
  cp "$registry" "$work/registry.reg"
  local out
  out="$(env -u QUIVEX_MODULE "$bin" expand "$work/page.htm" --registry "$work/registry.reg")"
  [ "$out" = "         Example Ltd. at 127.0.0.1" ] || fail "expand gave '$out'"
}

build_id() {
  readelf -n "$1" 2>/dev/null | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p'
}

# An installed binary is stripped, and its debug information is in the file that its
# build ID names below debug_root (PREFIX/lib/debug), the one its .gnu_debuglink names with
# that file's CRC.
split() {
  local bin="$1" debug_root="$2" id debug
  readelf -S --wide "$bin" | grep -q ' \.debug_info ' && fail "$bin holds debug information"
  id="$(build_id "$bin")"
  [ -n "$id" ] || fail "$bin has no build ID"
  debug="$debug_root/.build-id/${id:0:2}/${id:2}.debug"
  has "$debug"
  readelf -S --wide "$debug" 2>/dev/null | grep ' \.debug_info ' | grep -qv NOBITS ||
    fail "$debug holds no debug information"
  [ "$(build_id "$debug")" = "$id" ] || fail "$debug is not the debug file of $bin"
  local links crc
  links="$(readelf --debug-dump=links "$bin" 2>/dev/null)"
  grep -qF "Separate debug info file: ${id:2}.debug" <<<"$links" || fail "$bin: $links"
  crc="$(python3 -c 'import sys, zlib; print(hex(zlib.crc32(open(sys.argv[1], "rb").read())))' "$debug")"
  grep -qF "CRC value: $crc" <<<"$links" || fail "$bin: debug link CRC is not $crc: $links"
}

# The files of one installed tree: root is DESTDIR plus the prefix, etc the settings
# directory below DESTDIR, sysconf that directory as the installed system sees it.
tree() {
  local root="$1" prefix="$2" etc="$3" sysconf="$4"
  has "$root/bin/quivex"
  has "$root/lib/quivex/libquivex.so"
  split "$root/bin/quivex" "$root/lib/debug"
  split "$root/lib/quivex/libquivex.so" "$root/lib/debug"
  has "$root/share/man/man1/quivex.1.gz"
  for option in --trusted-proxy --cache-control --max-body --extension-prefix --var --headers; do
    zcat "$root/share/man/man1/quivex.1.gz" | grep -qF -- "$option" || fail "man page lacks $option"
  done
  has "$root/share/quivex/registry.reg"
  has "$root/share/quivex/site/index.htm"
  has "$root/share/quivex/site/QuivexR.GIF"
  has "$root/share/doc/quivex/docs/registry.md"
  local unit="$root/lib/systemd/system/quivex.service"
  contains "$unit" "ExecStart=$prefix/bin/quivex serve --root \${QUIVEX_ROOT} --registry \${QUIVEX_REGISTRY}"
  contains "$unit" "EnvironmentFile=$sysconf/quivex/quivex.env"
  for line in "User=quivex" "Restart=on-failure" "NoNewPrivileges=yes" "ProtectSystem=strict" \
              "ReadWritePaths=/var/www/quivex /var/lib/quivex"; do
    contains "$unit" "$line"
  done
  contains "$root/lib/sysusers.d/quivex.conf" "u quivex"
  contains "$root/lib/tmpfiles.d/quivex.conf" "d /var/www/quivex 0755 quivex quivex"
  for key in QUIVEX_ROOT=/var/www/quivex QUIVEX_REGISTRY=/var/lib/quivex/registry.reg \
             "QUIVEX_OPTIONS=\"--trusted-proxy 127.0.0.1\"" \
             QUIVEX_LISTEN=127.0.0.1:8080; do
    contains "$etc/quivex/quivex.env" "$key"
  done
  # mod_quivex, when it is built: the module, and its snippets in the prefix, naming the
  # installed module and library.
  if [ -e "$build/bin/mod_quivex.so" ]; then
    has "$root/lib/apache2/modules/mod_quivex.so"
    split "$root/lib/apache2/modules/mod_quivex.so" "$root/lib/debug"
    snippets "$root/share/quivex/apache2" "$prefix"
  fi
}

snippets() {
  local dir="$1" prefix="$2"
  contains "$dir/quivex.load" "LoadModule quivex_module $prefix/lib/apache2/modules/mod_quivex.so"
  contains "$dir/quivex.conf" "QuivexLibrary $prefix/lib/quivex/libquivex.so"
}

# Every file below dir is below the prefix directory inside it.
only_below() {
  local dir="$1" inside="$2" outside
  outside="$(find "$dir" -mindepth 1 \( -type f -o -type l \) ! -path "$inside/*")"
  [ -z "$outside" ] || fail "written outside $inside: $outside"
}

# The name of each package that a .deb depends on, alternatives included.
depends() {
  dpkg-deb -f "$1" Depends | tr ',|' '\n\n' | sed 's/(.*)//; s/[[:space:]]//g' | grep -v '^$'
}

# A scratch root that dpkg can install into: its own database, in which the packages that
# quivex depends on are installed as they are here (so dpkg checks the dependencies for
# real), and an /etc of its own for the user that the package makes.
scratch_root() {
  local r="$1" deb="$2" p
  mkdir -p "$r/var/lib/dpkg/info" "$r/var/lib/dpkg/updates" "$r/var/lib/dpkg/triggers" "$r/etc"
  touch "$r/var/lib/dpkg/available" "$r/var/lib/dpkg/status"
  for p in $(depends "$deb"); do
    dpkg-query -s "$p" >> "$r/var/lib/dpkg/status" 2>/dev/null || continue
    echo >> "$r/var/lib/dpkg/status"
    touch "$r/var/lib/dpkg/info/$(dpkg-query -W -f='${binary:Package}' "$p").list"
  done
}

# dpkg -i into a scratch root, the maintainer scripts run outside a chroot with DPKG_ROOT.
dpkg_into() {
  local r="$1"; shift
  dpkg --root="$r" --force-script-chrootless "$@" > "$work/dpkg.log" 2>&1 ||
    fail "dpkg --root=$r $*: $(cat "$work/dpkg.log")"
}

owner() { stat -c '%u:%g %a' "$1"; }

# The service as its unit starts it, from the root r: ExecStart with the settings file's
# values, the paths taken below r, any free port, as the user quivex of r. Sets $port.
start_service() {
  local r="$1" exec ids
  exec="$(sed -n 's/^ExecStart=//p' "$r/usr/lib/systemd/system/quivex.service")"
  [ -n "$exec" ] || fail "the unit has no ExecStart"
  (
    set -a
    # shellcheck disable=SC1091
    . "$r/etc/quivex/quivex.env"
    set +a
    # shellcheck disable=SC2034  # the eval below reads them
    QUIVEX_ROOT="$r$QUIVEX_ROOT" QUIVEX_REGISTRY="$r$QUIVEX_REGISTRY" QUIVEX_LISTEN=127.0.0.1:0
    # As systemd does: ${NAME} is one word, $NAME is split at blanks.
    eval "set -- $exec"
    bin="$1"; shift
    ids="$(awk -F: '$1 == "quivex" { print $3 " " $4 }' "$r/etc/passwd")"
    exec setpriv --reuid="${ids% *}" --regid="${ids#* }" --clear-groups "$r$bin" "$@"
  ) > "$work/service.log" 2>&1 &
  local pid=$!
  cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
  port=""
  for _ in $(seq 100); do
    port="$(sed -n 's#.* on http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' "$work/service.log")"
    [ -n "$port" ] && break
    kill -0 "$pid" 2>/dev/null || fail "the service stopped: $(cat "$work/service.log")"
    sleep 0.05
  done
  [ -n "$port" ] || fail "the service did not start: $(cat "$work/service.log")"
}

get() { curl -s -o "$work/body" -w '%{http_code}' "http://127.0.0.1:$port$1"; }

package() {
  command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
  (cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >/dev/null)
  deb="$(ls "$work"/pkg/quivex_*.deb)"
  dbgsym="$(ls "$work"/pkg/quivex-dbgsym_*.deb)"
}

case "$what" in
  install)
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex >/dev/null
    tree "$work/dest/opt/quivex" /opt/quivex "$work/dest/opt/quivex/etc" /opt/quivex/etc
    only_below "$work/dest" "$work/dest/opt/quivex"
    runs "$work/dest/opt/quivex/bin/quivex" "$work/dest/opt/quivex/share/quivex/registry.reg"
    # A second install keeps the administrator's settings, and strips and splits the
    # binaries that it copies again.
    echo "QUIVEX_LISTEN=127.0.0.1:9999" > "$work/dest/opt/quivex/etc/quivex/quivex.env"
    touch "$work/dest/opt/quivex/bin/quivex"
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex >/dev/null
    contains "$work/dest/opt/quivex/etc/quivex/quivex.env" "127.0.0.1:9999"
    split "$work/dest/opt/quivex/bin/quivex" "$work/dest/opt/quivex/lib/debug"
    # A stripped copy that the install takes for up to date (its time is the build's) is
    # not split again: its debug file keeps the debug information.
    touch -r "$build/bin/quivex" "$work/dest/opt/quivex/bin/quivex"
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex > "$work/again.log"
    grep -q "Up-to-date: $work/dest/opt/quivex/bin/quivex" "$work/again.log" ||
      fail "the install copied bin/quivex again: $(cat "$work/again.log")"
    split "$work/dest/opt/quivex/bin/quivex" "$work/dest/opt/quivex/lib/debug"
    # make install-apache: the snippets in Apache's own directory too, where a2enmod reads
    # them; there quivex.conf is the administrator's and is kept.
    if [ -e "$build/bin/mod_quivex.so" ]; then
      DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex \
        --component apache_config >/dev/null
      snippets "$work/dest/etc/apache2/mods-available" /opt/quivex
      echo "QuivexLibrary /elsewhere/libquivex.so" > "$work/dest/etc/apache2/mods-available/quivex.conf"
      DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex \
        --component apache_config >/dev/null
      contains "$work/dest/etc/apache2/mods-available/quivex.conf" "/elsewhere/libquivex.so"
    fi
    ;;
  nonroot)
    [ "$(id -u)" -eq 0 ] || skip "run as root to install as the user nobody"
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
    command -v unshare >/dev/null || skip "unshare (util-linux) is missing"
    # In the build directory: the install below runs with temporary directories of its own.
    w="$build/deploy-nonroot"
    rm -rf "$w"
    mkdir -m 755 "$w"
    cleanups+=("rm -rf '$w'")
    as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$w/home" "$@"; }
    as_nobody test -r "$build/cmake_install.cmake" ||
      skip "the user nobody cannot read $build"
    mkdir "$w/home" "$w/prefix"
    chown nobody:nogroup "$w/home" "$w/prefix"
    prefix="$w/prefix"
    # The one file an install writes in the build directory is its list of installed
    # files: in a build of the user's own it is theirs; here it is lent to nobody.
    manifest="$build/install_manifest.txt"
    touch "$manifest"
    chown nobody "$manifest"
    cleanups+=("chown --reference='$build' '$manifest'")
    apache_before="$(find /etc/apache2 -printf '%p %s %T@\n' 2>/dev/null | sort)"
    # The install as nobody, with empty temporary directories of its own (/tmp, /var/tmp,
    # /dev/shm, /run/lock: where else nobody may write), which are listed afterwards.
    unshare --mount bash -c '
      for dir in /tmp /var/tmp /dev/shm /run/lock; do
        [ -d "$dir" ] && mount -t tmpfs -o mode=1777 scratch "$dir"
      done
      setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$1/home" \
        cmake --install "$2" --prefix "$1/prefix" > "$1/install.log" 2>&1
      echo $? > "$1/install.status"
      find /tmp /var/tmp /dev/shm /run/lock -mindepth 1 > "$1/elsewhere" 2>/dev/null
      true' install-as-nobody "$w" "$build"
    [ "$(cat "$w/install.status")" = 0 ] ||
      fail "make install as nobody: $(grep -v '^-- ' "$w/install.log")"
    tree "$prefix" "$prefix" "$prefix/etc" "$prefix/etc"
    runs "$prefix/bin/quivex" "$prefix/share/quivex/registry.reg"
    # Every installed file is in the prefix; nothing was written in the temporary
    # directories or the user's home, and Apache's configuration is as it was.
    while read -r file; do
      case "$file" in "$prefix"/*) ;; *) fail "installed outside the prefix: $file" ;; esac
    done < "$manifest"
    grep -q "^$prefix/bin/quivex\$" "$manifest" || fail "the manifest lacks bin/quivex"
    elsewhere="$(cat "$w/elsewhere"; find "$w/home" -mindepth 1)"
    [ -z "$elsewhere" ] || fail "make install as nobody wrote outside the prefix: $elsewhere"
    [ "$(find /etc/apache2 -printf '%p %s %T@\n' 2>/dev/null | sort)" = "$apache_before" ] ||
      fail "make install changed /etc/apache2"
    # The unit as installed verifies as it is: its program is where ExecStart says.
    if command -v systemd-analyze >/dev/null; then
      out="$(as_nobody systemd-analyze verify --man=no "$prefix/lib/systemd/system/quivex.service" 2>&1)" ||
        fail "systemd-analyze verify: $out"
      [ -z "$out" ] || fail "systemd-analyze verify warns: $out"
    fi
    ;;
  unit)
    command -v systemd-analyze >/dev/null ||
      skip "systemd-analyze is not installed (scripts/install-deps.sh installs systemd)"
    DESTDIR="$work/dest" cmake --install "$build" --prefix /usr/local >/dev/null
    # The unit as installed, its program and settings file taken from the DESTDIR tree.
    mkdir "$work/unit"
    sed -e "s#=/usr/local/#=$work/dest/usr/local/#" \
      "$work/dest/usr/local/lib/systemd/system/quivex.service" > "$work/unit/quivex.service"
    contains "$work/unit/quivex.service" "ExecStart=$work/dest/usr/local/bin/quivex serve"
    out="$(systemd-analyze verify --man=no "$work/unit/quivex.service" 2>&1)" ||
      fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify warns: $out"
    ;;
  deb)
    package
    dpkg-deb -I "$deb" > "$work/info"
    contains "$work/info" "Package: quivex"
    contains "$work/info" "Depends: libc6"
    dpkg-deb -c "$deb" > "$work/list"
    for path in ./usr/bin/quivex ./usr/lib/quivex/libquivex.so ./usr/share/man/man1/quivex.1.gz \
                ./usr/lib/systemd/system/quivex.service ./usr/lib/sysusers.d/quivex.conf \
                ./usr/lib/tmpfiles.d/quivex.conf ./etc/quivex/quivex.env \
                ./usr/share/quivex/registry.reg ./usr/share/quivex/site/index.htm; do
      grep -q " $path\$" "$work/list" || fail "package lacks $path"
    done
    ! grep -q " \./usr/lib/debug" "$work/list" || fail "the package holds debug files"
    dpkg-deb -e "$deb" "$work/control"
    contains "$work/control/conffiles" "/etc/quivex/quivex.env"
    if [ -e "$build/bin/mod_quivex.so" ]; then
      contains "$work/control/conffiles" "/etc/apache2/mods-available/quivex.conf"
    fi
    contains "$work/control/postinst" "systemd-sysusers"
    contains "$work/control/postinst" "systemd-tmpfiles"
    # The debug package: debug files only, for this very version of quivex.
    [ "$(dpkg-deb -f "$dbgsym" Package)" = quivex-dbgsym ] || fail "dbgsym package name"
    [ "$(dpkg-deb -f "$dbgsym" Depends)" = "quivex (= $(dpkg-deb -f "$deb" Version))" ] ||
      fail "quivex-dbgsym depends on: $(dpkg-deb -f "$dbgsym" Depends)"
    dpkg-deb -c "$dbgsym" | awk '$1 !~ /^d/ { print $NF }' > "$work/dbgsym-list"
    [ -s "$work/dbgsym-list" ] || fail "the debug package is empty"
    ! grep -v '^\./usr/lib/debug/\.build-id/[0-9a-f][0-9a-f]/[0-9a-f]*\.debug$' "$work/dbgsym-list" ||
      fail "the debug package holds other files"
    dpkg-deb -x "$deb" "$work/root"
    dpkg-deb -x "$dbgsym" "$work/root"
    tree "$work/root/usr" /usr "$work/root/etc" /etc
    if [ -e "$build/bin/mod_quivex.so" ]; then
      snippets "$work/root/etc/apache2/mods-available" /usr
    fi
    runs "$work/root/usr/bin/quivex" "$work/root/usr/share/quivex/registry.reg"
    ;;
  debroot)
    [ "$(id -u)" -eq 0 ] || skip "dpkg --root runs its maintainer scripts as root"
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing"
    package
    chmod 755 "$work"  # the service's user reaches the roots' files
    # A clean root: the user, the directories as the unit wants them, the site in place.
    r="$work/clean"
    scratch_root "$r" "$deb"
    dpkg_into "$r" -i "$deb"
    grep -q '^quivex:' "$r/etc/passwd" || fail "no user quivex in $r/etc/passwd"
    ids="$(awk -F: '$1 == "quivex" { print $3 ":" $4 }' "$r/etc/passwd")"
    [ "$(owner "$r/var/www/quivex")" = "$ids 755" ] || fail "document root: $(owner "$r/var/www/quivex")"
    [ "$(owner "$r/var/lib/quivex")" = "$ids 750" ] || fail "state directory: $(owner "$r/var/lib/quivex")"
    for page in index.htm counter.htm index.ini digits; do
      [ "$(stat -c '%u:%g' "$r/var/www/quivex/$page")" = "$ids" ] || fail "$page is not quivex's"
    done
    start_service "$r"
    [ "$(get /)" = 200 ] || fail "/ answers $(get /): $(cat "$work/service.log")"
    contains "$work/body" "Welcome to the Quivex example site"
    contains "$work/body" "You are the first visitor"
    [ "$(get /site.css)" = 200 ] || fail "/site.css"
    # The service's user writes the counter beside the page, and its registry file.
    contains "$r/var/www/quivex/index.ini" "iCnt=1"
    has "$r/var/lib/quivex/registry.reg"
    # Removal and purge leave the document root and its counters.
    cp -a "$r/var/www/quivex" "$work/kept"
    dpkg_into "$r" --purge quivex
    [ ! -e "$r/usr/bin/quivex" ] || fail "purge left /usr/bin/quivex"
    diff -r "$work/kept" "$r/var/www/quivex" >/dev/null || fail "purge changed the document root"
    # An upgrade never puts the site back, even into a document root the webmaster emptied.
    r="$work/upgrade"
    scratch_root "$r" "$deb"
    dpkg_into "$r" -i "$deb"
    rm -rf "${r:?}"/var/www/quivex/*
    dpkg_into "$r" -i "$deb"
    [ -z "$(ls -A "$r/var/www/quivex")" ] || fail "an upgrade put the site back"

    # A document root that already holds a webmaster's files gets none of the site's.
    r="$work/webmaster"
    scratch_root "$r" "$deb"
    mkdir -p "$r/var/www/quivex"
    echo "<p>mine</p>" > "$r/var/www/quivex/index.htm"
    dpkg_into "$r" -i "$deb"
    [ "$(cat "$r/var/www/quivex/index.htm")" = "<p>mine</p>" ] || fail "the webmaster's index.htm changed"
    [ "$(ls "$r/var/www/quivex")" = index.htm ] || fail "files added: $(ls "$r/var/www/quivex")"

    # Where systemd's tools are missing (a container), the scripts make the user with
    # useradd and the directories themselves, as the tmpfiles.d entries say.
    r="$work/nosystemd"
    scratch_root "$r" "$deb"
    mkdir "$work/bin"
    for tool in /usr/local/sbin/* /usr/local/bin/* /usr/sbin/* /usr/bin/* /sbin/* /bin/*; do
      case "${tool##*/}" in systemd-sysusers|systemd-tmpfiles) continue ;; esac
      [ -e "$work/bin/${tool##*/}" ] || ln -s "$tool" "$work/bin/${tool##*/}"
    done
    PATH="$work/bin" dpkg_into "$r" -i "$deb"
    ids="$(awk -F: '$1 == "quivex" { print $3 ":" $4 }' "$r/etc/passwd")"
    [ -n "$ids" ] || fail "useradd made no user quivex"
    [ "$(owner "$r/var/www/quivex")" = "$ids 755" ] || fail "document root: $(owner "$r/var/www/quivex")"
    [ "$(owner "$r/var/lib/quivex")" = "$ids 750" ] || fail "state directory: $(owner "$r/var/lib/quivex")"
    [ "$(stat -c '%u:%g' "$r/var/www/quivex/index.htm")" = "$ids" ] || fail "index.htm is not quivex's"
    ;;
  chroot)
    [ "$(id -u)" -eq 0 ] || skip "a chroot needs root"
    command -v mmdebstrap >/dev/null ||
      skip "mmdebstrap is not installed (scripts/install-deps.sh installs it)"
    package
    # In the build directory, not in a temporary file system: a system of some 180 MB.
    r="$build/deploy-chroot"
    rm -rf "$r"
    cleanups+=("rm -rf '$r'")
    mmdebstrap --variant=minbase --quiet bookworm "$r" > "$work/bootstrap.log" 2>&1 ||
      skip "mmdebstrap could not make a Debian 12 system (no mirror?): $(tail -3 "$work/bootstrap.log")"
    cp "$deb" "$r/tmp/"
    in_root() { chroot "$r" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/${deb##*/}" \
      > "$work/apt.log" 2>&1 || fail "apt install: $(cat "$work/apt.log")"
    ids="$(awk -F: '$1 == "quivex" { print $3 ":" $4 }' "$r/etc/passwd")"
    [ -n "$ids" ] || fail "no user quivex"
    [ "$(owner "$r/var/www/quivex")" = "$ids 755" ] || fail "document root: $(owner "$r/var/www/quivex")"
    has "$r/var/www/quivex/index.htm"
    # The unit's command as systemd would run it there: the settings file's variables, the
    # user quivex, a /proc of its own (the program finds its module through it).
    exec_line="$(sed -n 's/^ExecStart=//p' "$r/usr/lib/systemd/system/quivex.service")"
    # (A mount namespace of its own, which takes that /proc away with it; unshare, chroot,
    # env and sh exec one another, so $! is the server itself.)
    unshare --mount --mount-proc="$r/proc" \
      chroot --userspec="$ids" "$r" /usr/bin/env -i PATH=/usr/bin:/bin /bin/sh -c \
        "set -a; . /etc/quivex/quivex.env; set +a; QUIVEX_LISTEN=127.0.0.1:0; exec $exec_line" \
      > "$work/service.log" 2>&1 &
    pid=$!
    cleanups+=("kill $pid 2>/dev/null; wait $pid 2>/dev/null")
    port=""
    for _ in $(seq 100); do
      port="$(sed -n 's#.* on http://127\.0\.0\.1:\([0-9]*\)/.*#\1#p' "$work/service.log")"
      [ -n "$port" ] && break
      kill -0 "$pid" 2>/dev/null || fail "the service stopped: $(cat "$work/service.log")"
      sleep 0.05
    done
    [ -n "$port" ] || fail "the service did not start: $(cat "$work/service.log")"
    [ "$(get /)" = 200 ] || fail "/ answers $(get /): $(cat "$work/service.log")"
    contains "$work/body" "Welcome to the Quivex example site"
    contains "$r/var/www/quivex/index.ini" "iCnt=1"
    ;;
  *) fail "usage: deploy_test.sh install|nonroot|unit|deb|debroot|chroot BUILD_DIR" ;;
esac
echo "PASSED: $what"
