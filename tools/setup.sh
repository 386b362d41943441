#!/bin/sh
# Installs what the build needs on a Debian 12 machine, only where missing.
set -e
pkgs="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
      libfreetype-dev zlib1g-dev fonts-liberation2 fonts-dejavu-core binutils-mingw-w64-x86-64 clang libclang-rt-14-dev"
missing=""
# The compiler cache that .ci/run builds through.
pkgs="$pkgs ccache"
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
