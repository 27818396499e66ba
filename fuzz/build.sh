#!/bin/sh
# Builds the fuzz targets with clang and libFuzzer: fuzz/build.sh [OUTDIR]
#   check_fuzz     the syntax checker alone
#   pipeline_fuzz  check, parse, generate, prove with a small budget, display
#   lsp_frames_fuzz  the language server's framing
#   grade_walk_fuzz  the grader's walk of a class directory
# The libraries are the project's own, built with coverage for the fuzzer
# (KORA_FUZZ), so the targets always see the sources as the build has them.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build-fuzz}
cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKORA_FUZZ=ON -DKORA_TESTS=OFF >/dev/null
cmake --build "$out" --target check_fuzz pipeline_fuzz lsp_frames_fuzz grade_walk_fuzz
echo "built $out/check_fuzz $out/pipeline_fuzz $out/lsp_frames_fuzz $out/grade_walk_fuzz"
