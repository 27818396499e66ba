#!/bin/sh
# Installs the Debian packages a target needs, and nothing when all are present.
# Without a group: what building kora needs (make run, make install). Extra
# groups by name: `setup.sh test` (GoogleTest, tmux and Neovim, which the tests
# drive: make test), `setup.sh clang` (the second compiler CI builds with), `setup.sh deb` (what
# `make deb` needs to work out the package's dependencies, and lintian, which
# CI checks it with), `setup.sh web` (emscripten for `make web`),
# `setup.sh web-test` (Chromium and npm for the browser's tests),
# `setup.sh versus` (Why3 and Z3, what `make bench-versus` compares kora with).
set -e
PKGS="cmake ninja-build g++ make libncurses-dev bison flex libz3-dev"
for group in "$@"; do
    case "$group" in
    test) PKGS="$PKGS libgtest-dev libgmock-dev tmux neovim" ;;
    clang) PKGS="$PKGS clang" ;;
    deb) PKGS="$PKGS dpkg-dev file lintian" ;;
    versus) PKGS="$PKGS why3 z3" ;;
    # dpkg-dev unpacks Z3's source package for the solver worker.
    web) PKGS="$PKGS emscripten dpkg-dev" ;;
    web-test)
        PKGS="$PKGS chromium"
        # A Node.js from elsewhere brings its own npm.
        command -v npm >/dev/null 2>&1 || PKGS="$PKGS nodejs npm"
        ;;
    *)
        echo "setup.sh: unknown group '$group' (test, clang, deb, web, web-test, versus)" >&2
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
