#!/usr/bin/env bash
# Installs the Debian packages that building ("run") or building and testing ("test") needs.
# Quiet and quick when everything is already there.
set -euo pipefail
what=${1:-test}
packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libzip-dev qt6-pdf-dev libqpdf-dev libgl-dev fonts-dejavu-core fonts-wine
  libtesseract-dev tesseract-ocr-eng libleptonica-dev)
if [ "$what" = test ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick libjpeg-turbo-progs desktop-file-utils appstream
    clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
