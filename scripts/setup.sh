#!/bin/sh
# Installs the Debian packages the build needs, and nothing when all are present.
# Extra groups by name: `setup.sh clang` (the second compiler CI builds with),
# `setup.sh deb` (what `make deb` needs to work out the package's dependencies),
# `setup.sh web` (emscripten for `make web`, Chromium and npm for its tests),
# `setup.sh versus` (Why3 and Z3, what `make bench-versus` compares kora with).
set -e
PKGS="cmake ninja-build g++ make libgtest-dev libgmock-dev libbenchmark-dev libncurses-dev bison flex libz3-dev tmux neovim"
for group in "$@"; do
    case "$group" in
    clang) PKGS="$PKGS clang" ;;
    deb) PKGS="$PKGS dpkg-dev file" ;;
    versus) PKGS="$PKGS why3 z3" ;;
    web)
        PKGS="$PKGS emscripten chromium"
        # A Node.js from elsewhere brings its own npm.
        command -v npm >/dev/null 2>&1 || PKGS="$PKGS nodejs npm"
        ;;
    *)
        echo "setup.sh: unknown group '$group' (clang, deb, web, versus)" >&2
        exit 2
        ;;
    esac
done
missing=""
for p in $PKGS; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
if [ "$(id -u)" = 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1; then
    SUDO="sudo"
else
    echo "Please run as root: apt-get update && apt-get install -y$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y $missing
