#!/bin/sh
# The solver library for the browser's solver worker: Z3 from Debian's source
# package (the version the native plugin links), built once with emscripten,
# single-threaded, into DIR (build-web/z3 by default), and kept there.
#
# The source comes through a deb-src list of this build's own under DIR, with
# apt's lists and cache under DIR too, so the system's lists stay as they are.
# A later run with the library in place does nothing.
set -e
here=$(cd "$(dirname "$0")" && pwd)
DIR=${1:-build-web/z3}
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
VERSION=4.8.12
DEBIAN_VERSION=4.8.12-3.1
mkdir -p "$DIR"
DIR=$(cd "$DIR" && pwd)
lib="$DIR/install/lib/libz3.a"
stamp="$DIR/install/.built"
# The options of the build: a change here builds the library again.
FLAGS="-Os -fexceptions -DNDEBUG"
if [ -f "$stamp" ] && [ -f "$lib" ] && [ "$(cat "$stamp")" = "$VERSION $FLAGS" ]; then
    exit 0
fi

# 1. The source package, unpacked into $DIR/src.
if [ ! -f "$DIR/src/CMakeLists.txt" ]; then
    apt="$DIR/apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/parts" "$apt/dl"
    # The release the machine runs, as its own sources name it.
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $suite main" >"$apt/sources.list"
    set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/parts" \
        -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache" \
        -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)"
    echo "z3: the source package's list"
    apt-get "$@" -qq update
    echo "z3: the source package"
    (cd "$apt/dl" && apt-get "$@" -qq source --download-only "z3=$DEBIAN_VERSION")
    rm -rf "$DIR/src.new"
    dsc=$(ls "$apt/dl"/z3_*.dsc | head -n 1)
    dpkg-source --no-check -x "$dsc" "$DIR/src.new" >/dev/null
    rm -rf "$DIR/src"
    mv "$DIR/src.new" "$DIR/src"
fi

# 2. The static library: no threads, no shared library, no executables.
echo "z3: building $VERSION with emscripten (once; kept in $DIR)"
NODE_PATH=/usr/share/nodejs emcmake cmake -S "$DIR/src" -B "$DIR/build" -G Ninja \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DCMAKE_CXX_FLAGS_MINSIZEREL="$FLAGS" \
    -DCMAKE_C_FLAGS_MINSIZEREL="$FLAGS" \
    -DZ3_SINGLE_THREADED=ON -DZ3_BUILD_LIBZ3_SHARED=OFF -DZ3_BUILD_EXECUTABLE=OFF \
    -DZ3_BUILD_TEST_EXECUTABLES=OFF -DZ3_ENABLE_EXAMPLE_TARGETS=OFF \
    -DZ3_BUILD_PYTHON_BINDINGS=OFF -DZ3_BUILD_DOTNET_BINDINGS=OFF -DZ3_BUILD_JAVA_BINDINGS=OFF \
    -DZ3_USE_LIB_GMP=OFF -DZ3_INCLUDE_GIT_HASH=OFF -DZ3_INCLUDE_GIT_DESCRIBE=OFF \
    -DZ3_ENABLE_TRACING_FOR_NON_DEBUG=OFF -DZ3_LINK_TIME_OPTIMIZATION=OFF \
    -DCMAKE_INSTALL_PREFIX="$DIR/install" >"$DIR/configure.log" 2>&1 ||
    { tail -n 30 "$DIR/configure.log"; exit 1; }
start=$(date +%s)
NODE_PATH=/usr/share/nodejs cmake --build "$DIR/build" -j "$JOBS" --target install >"$DIR/build.log" 2>&1 ||
    { tail -n 40 "$DIR/build.log"; exit 1; }
echo "z3: built in $(($(date +%s) - start)) s"
echo "$VERSION $FLAGS" >"$stamp"
