#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/install-deps.sh [fuzz]; with "fuzz", also what `make fuzz` alone needs.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config make
  libcurl4-openssl-dev nlohmann-json3-dev libssl-dev libicu-dev libplist-dev
  libsqlite3-dev libcpp-httplib-dev libmicrohttpd-dev libpugixml-dev libstb-dev libgumbo-dev zlib1g-dev
  libpng-dev libjpeg62-turbo-dev libgif-dev libreadline-dev
  libgtest-dev libgmock-dev libbenchmark-dev
)
case "${1:-}" in
  "") ;;
  # The fuzz preset's compiler, and its runtimes: libFuzzer and the address and undefined-behaviour sanitizers
  # are in libclang-rt-14-dev, which clang-14 only recommends (and recommendations are not installed below).
  fuzz) packages+=(clang-14 libclang-rt-14-dev) ;;
  *)
    echo "usage: $0 [fuzz]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
