#!/bin/sh
# Builds the fuzz target with clang and libFuzzer: fuzz/build.sh [OUTDIR]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
bison -Wno-conflicts-sr -Wno-conflicts-rr -o "$out/grammar.cpp" --header="$out/grammar.h" \
    "$root/src/checker/grammar.y"
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root/src" -I"$out" "$root/fuzz/check_fuzz.cpp" "$root"/src/checker/*.cpp \
    "$out/grammar.cpp" -o "$out/check_fuzz"
echo "built $out/check_fuzz"
