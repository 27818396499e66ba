#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer: fuzz/build.sh [OUTDIR]
#   check_fuzz     the syntax checker alone
#   pipeline_fuzz  check, parse, generate, prove with a small budget, display
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
mkdir -p "$out"
bison -Wno-conflicts-sr -Wno-conflicts-rr -o "$out/grammar.cpp" --header="$out/grammar.h" \
    "$root/src/checker/grammar.y"
flags="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
clang++ $flags -I"$root/src" -I"$out" "$root/fuzz/check_fuzz.cpp" "$root"/src/checker/*.cpp \
    "$out/grammar.cpp" -o "$out/check_fuzz"
echo "built $out/check_fuzz"
pipeline_srcs=""
for d in terms frontend checker vcgen prover run; do
    pipeline_srcs="$pipeline_srcs $root/src/$d/*.cpp"
done
# shellcheck disable=SC2086
clang++ $flags -pthread -I"$root/src" -I"$out" "$root/fuzz/pipeline_fuzz.cpp" $pipeline_srcs \
    "$out/grammar.cpp" -o "$out/pipeline_fuzz"
echo "built $out/pipeline_fuzz"
