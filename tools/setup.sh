#!/usr/bin/env bash
# Installs the build and test tools when any is missing; does nothing when all are present.
set -euo pipefail

packages=(cmake ninja-build g++ clang libclang-rt-dev lld libgtest-dev libgmock-dev libbenchmark-dev
          libboost-context-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo=(sudo)
    else
        echo "Missing packages (${missing[*]}) and no sudo: install them as root." >&2
        exit 1
    fi
fi
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
