#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the checks need.
# Skips apt entirely when everything is already there, so a second run is fast.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config git python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev zlib1g-dev libjpeg-dev libopenjp2-7-dev libjbig2dec0-dev
  libcrypto++-dev libeasyloggingpp-dev libfontconfig-dev fontconfig fonts-dejavu-core
  qpdf poppler-utils openssl
  clang libclang-rt-14-dev
  libjpeg-turbo-progs libopenjp2-tools libtiff-tools jbig2dec
  time locales python3-ezdxf imagemagick
  poppler-data fonts-nanum fonts-droid-fallback fonts-dejavu-extra fonts-urw-base35 python3-fonttools fonttools
  fonts-nanum-extra python3-numpy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
