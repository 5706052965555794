#!/usr/bin/env bash
# Installation checks on a finished build: deploy_test.sh install|unit|deb BUILD_DIR
#   install  make install's tree below a DESTDIR: every file, and the installed program
#            finds its module and expands a page
#   unit     systemd-analyze verify of the installed quivex.service (skipped, exit 77,
#            without systemd-analyze)
#   deb      the Debian package: its files, control data and scripts, and its program run
#            from the unpacked package
set -euo pipefail
what="$1"
build="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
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

# The files of one installed tree: root is DESTDIR plus the prefix, etc the settings
# directory below DESTDIR, sysconf that directory as the installed system sees it, dest
# DESTDIR itself.
tree() {
  local root="$1" prefix="$2" etc="$3" sysconf="$4" dest="$5"
  has "$root/bin/quivex"
  has "$root/lib/quivex/libquivex.so"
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
  # mod_quivex, when it is built: the module, and the snippets that a2enmod reads in
  # Apache's own directory, naming the installed module and library.
  if [ -e "$build/bin/mod_quivex.so" ]; then
    has "$root/lib/apache2/modules/mod_quivex.so"
    contains "$dest/etc/apache2/mods-available/quivex.load" \
      "LoadModule quivex_module $prefix/lib/apache2/modules/mod_quivex.so"
    contains "$dest/etc/apache2/mods-available/quivex.conf" \
      "QuivexLibrary $prefix/lib/quivex/libquivex.so"
  fi
}

case "$what" in
  install)
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex >/dev/null
    tree "$work/dest/opt/quivex" /opt/quivex "$work/dest/opt/quivex/etc" /opt/quivex/etc \
      "$work/dest"
    runs "$work/dest/opt/quivex/bin/quivex" "$work/dest/opt/quivex/share/quivex/registry.reg"
    # A second install keeps the administrator's settings.
    echo "QUIVEX_LISTEN=127.0.0.1:9999" > "$work/dest/opt/quivex/etc/quivex/quivex.env"
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/quivex >/dev/null
    contains "$work/dest/opt/quivex/etc/quivex/quivex.env" "127.0.0.1:9999"
    ;;
  unit)
    command -v systemd-analyze >/dev/null ||
      { echo "SKIPPED: systemd-analyze is not installed (scripts/install-deps.sh installs systemd)"; exit 77; }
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
    command -v dpkg-deb >/dev/null || fail "dpkg-deb is missing"
    (cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake" >/dev/null)
    deb="$(ls "$work"/pkg/quivex_*.deb)"
    dpkg-deb -I "$deb" > "$work/info"
    contains "$work/info" "Package: quivex"
    contains "$work/info" "Depends: libc6"
    dpkg-deb -c "$deb" > "$work/list"
    for path in ./usr/bin/quivex ./usr/lib/quivex/libquivex.so ./usr/share/man/man1/quivex.1.gz \
                ./usr/lib/systemd/system/quivex.service ./usr/lib/sysusers.d/quivex.conf \
                ./usr/lib/tmpfiles.d/quivex.conf ./etc/quivex/quivex.env \
                ./usr/share/quivex/registry.reg; do
      grep -q " $path\$" "$work/list" || fail "package lacks $path"
    done
    dpkg-deb -e "$deb" "$work/control"
    contains "$work/control/conffiles" "/etc/quivex/quivex.env"
    if [ -e "$build/bin/mod_quivex.so" ]; then
      contains "$work/control/conffiles" "/etc/apache2/mods-available/quivex.conf"
    fi
    contains "$work/control/postinst" "systemd-sysusers quivex.conf"
    contains "$work/control/postinst" "systemd-tmpfiles --create quivex.conf"
    dpkg-deb -x "$deb" "$work/root"
    tree "$work/root/usr" /usr "$work/root/etc" /etc "$work/root"
    runs "$work/root/usr/bin/quivex" "$work/root/usr/share/quivex/registry.reg"
    ;;
  *) fail "usage: deploy_test.sh install|unit|deb BUILD_DIR" ;;
esac
echo "PASSED: $what"
