#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need.
# Quiet and quick when everything is present; runs apt-get update only when
# something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache clang
    juce-modules-source libgtest-dev libgmock-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev
    libpng-dev libjpeg62-turbo-dev zlib1g-dev libcurl4-openssl-dev libplist-dev
    xvfb xauth xdotool imagemagick fonts-dejavu-core jackd2 psmisc python3
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
