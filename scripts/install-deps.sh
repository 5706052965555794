#!/usr/bin/env bash
# Installs the Debian packages that building and testing Quivex needs.
# As root it installs what is missing; otherwise it prints the one apt-get line to run.
set -euo pipefail

# apache2-dev builds mod_quivex and apache2-bin runs its tests: the server binary and its
# modules only, without the apache2 package's system service.
packages=(build-essential cmake ninja-build libgtest-dev libgmock-dev libboost-dev curl
          apache2-bin apache2-dev)
case "${1:-}" in
  --bench) packages+=(libbenchmark-dev wrk nginx hyperfine) ;;
  --fuzz)  packages+=(clang libclang-rt-14-dev) ;;
  # bench/compare.sh: the peer servers and the load tools. The script runs every server
  # from its own configuration; nothing here is enabled or started by us.
  --compare) packages+=(wrk hyperfine nginx apache2 php-fpm php-cli) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
