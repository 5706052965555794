#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quivex needs.
# As root it installs what is missing; otherwise it prints the one apt-get line to run.
set -euo pipefail

# apache2-dev builds mod_quivex and apache2-bin runs its tests: the server binary and its
# modules only, without the apache2 package's system service.
packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libboost-dev curl
          nginx python3 apache2-bin apache2-dev)
# The Windows build and its tests under Wine (make windows, the Wine part of make test):
# the mingw-w64 cross compiler with POSIX threads, Wine, and GoogleTest's sources.
packages+=(g++-mingw-w64-x86-64-posix wine wine64 googletest)
# Wanted by one test each, which is skipped with a message when its package is missing:
# the example site in a real browser, systemd-analyze verify of the service unit, the
# package installed into a clean Debian 12 that mmdebstrap makes, and one site on three
# servers over a GlusterFS volume (its brick and FUSE client, run by the test itself: no
# glusterd, no service).
optional=(chromium systemd mmdebstrap glusterfs-server glusterfs-client)
case "${1:-}" in
  # bench/growth.sh draws its curves with gnuplot (SVG, no X needed).
  --bench) packages+=(libbenchmark-dev wrk nginx hyperfine gnuplot-nox) ;;
  --fuzz)  packages+=(clang libclang-rt-14-dev) ;;
  # bench/compare.sh: the peer servers and the load tools. The script runs every server
  # from its own configuration; nothing here is enabled or started by us. With the
  # benchmark packages, so that bench/growth.sh runs after this set too.
  --compare) packages+=(wrk hyperfine nginx apache2 php-fpm php-cli libbenchmark-dev gnuplot-nox) ;;
esac

case "${1:-}" in --bench|--fuzz|--compare) optional=() ;; esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done
wanted=()
for p in "${optional[@]}"; do installed "$p" || wanted+=("$p"); done
[ ${#missing[@]} -eq 0 ] && [ ${#wanted[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Missing packages. Run: sudo apt-get install -y ${missing[*]} ${wanted[*]}" >&2
    exit 1
  fi
  echo "Optional packages missing (their tests are skipped): sudo apt-get install -y ${wanted[*]}" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq || true
if [ ${#missing[@]} -gt 0 ]; then
  apt-get install -y -qq "${missing[@]}"
fi
for p in "${wanted[@]}"; do
  apt-get install -y -qq "$p" >/dev/null ||
    echo "install-deps: could not install $p; the test that needs it will be skipped" >&2
done
