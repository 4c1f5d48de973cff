#!/usr/bin/env bash
# Installs what the build, the tests and the tools need on Debian 12. Quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ ninja-build pkg-config libtiff-dev libtiff-tools libgtest-dev libgmock-dev googletest
  libbenchmark-dev libjpeg62-turbo-dev libpng-dev libproj-dev proj-data proj-bin libgeotiff-dev clang libclang-rt-14-dev time locales gdal-bin
  python3-gdal python3-numpy libgdal-dev libtinyxml2-dev
  lib3mf-dev admesh assimp-utils)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Installing: ${missing[*]}"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale test reads numbers under a German locale, whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  echo "Generating the de_DE.UTF-8 locale"
  $sudo_cmd sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  $sudo_cmd locale-gen >/dev/null
fi

# Node tools used by the tests (glTF-Validator) and the level-of-detail benchmark (martini),
# pinned by tools/package-lock.json.
if [ -f tools/package.json ] && [ ! -d tools/node_modules ]; then
  (cd tools && npm ci --no-audit --no-fund --loglevel=error)
fi
