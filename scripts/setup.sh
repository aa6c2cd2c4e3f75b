#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when they are
# missing. As root it runs apt-get; otherwise it prints the one line to run
# and fails.
set -euo pipefail

packages=(cmake g++ make tcl8.6-dev tk8.6-dev tcl8.6 tk8.6 libgtest-dev xvfb xauth x11-utils
          clang libclang-rt-14-dev llvm valgrind imagemagick
          python3-tk python3-numpy python3-matplotlib
          python3-pip python3-setuptools python3-venv python3-pytest
          python3-astropy python3-fitsio python3-spectral)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
else
    echo "setup: missing packages; run as root:" >&2
    echo "    apt-get install -y ${missing[*]}" >&2
    exit 1
fi
