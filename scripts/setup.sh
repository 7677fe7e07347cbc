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
    xvfb xauth xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core jackd2 psmisc procps python3 strace bindfs
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# While another package manager run holds apt's locks (a fresh machine's own
# updates in its first minutes, say), apt-get fails at once with "Could not
# get lock". Each apt-get here waits for them instead, a few seconds inside
# apt (its lock timeout) and then in rounds, up to VARO_APT_LOCK_WAIT seconds
# in all, saying so once, VARO_APT_LOCK_PAUSE seconds apart; the lists lock of
# apt-get update has no timeout of apt's own.
lock_wait="${VARO_APT_LOCK_WAIT:-600}"
lock_pause="${VARO_APT_LOCK_PAUSE:-2}"
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT

apt_get() {  # <apt-get arguments...>; its output goes to /dev/null, its errors shown when it fails
    local started=$SECONDS said=""
    while true; do
        if DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=5 "$@" >/dev/null 2>"$errors"; then
            return 0
        fi
        if ! grep -q "Could not get lock" "$errors" || [ $((SECONDS - started)) -ge "$lock_wait" ]; then
            cat "$errors" >&2
            return 1
        fi
        if [ -z "$said" ]; then
            echo "setup: another package manager run holds apt's lock; waiting for it (up to ${lock_wait} s)"
            said=1
        fi
        sleep "$lock_pause"
    done
}

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    apt_get update -qq
    apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi
