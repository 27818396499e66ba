#!/bin/sh
# What the hints cost and what the arithmetic changes (make bench): over the
# examples and the textbook fixtures, how many conditions end in overflow in
# 16-bit and in unbounded arithmetic, and the time kora explain takes with its
# hints and without them (the best of three runs of each program), as the
# median over all programs and over those with a condition to hint at. The
# goal: the hints add less than 20 % at the median.
#   sh bench/hints.sh [KORA]
set -e
kora=${1:-build-bench/kora}
here=$(dirname "$0")/..
files=$(ls "$here"/examples/*.ver "$here"/tests/fixtures/smt/textbook/*.ver)

for arith in 16-bit unbounded; do
    all=0 overflow=0
    for f in $files; do
        out=$("$kora" explain --json --no-hints --arithmetic "$arith" "$f" 2>/dev/null || true)
        all=$((all + $(printf '%s' "$out" | grep -o '"verdict": ' | wc -l)))
        overflow=$((overflow + $(printf '%s' "$out" | grep -o '"verdict": "overflow"' | wc -l)))
    done
    echo "hints: $arith arithmetic: $overflow of $all conditions end in overflow"
done

best() { # ARGS...: the least wall-clock time of three runs, in seconds
    b=""
    for _ in 1 2 3; do
        s=$(date +%s.%N)
        "$kora" explain "$@" >/dev/null 2>&1 || true
        e=$(date +%s.%N)
        b=$(awk -v s="$s" -v e="$e" -v b="$b" 'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
    done
    echo "$b"
}
ratios=$(mktemp) hinted=$(mktemp)
trap 'rm -f "$ratios" "$hinted"' EXIT
for f in $files; do
    with=$(best "$f")
    without=$(best --no-hints "$f")
    ratio=$(awk -v a="$with" -v b="$without" 'BEGIN { print (a - b) / b }')
    echo "$ratio" >>"$ratios"
    if "$kora" explain --json "$f" 2>/dev/null | grep -q '"hints": '; then echo "$ratio" >>"$hinted"; fi
done
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { if (NR) print 100 * (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print 0 }'; }
echo "hints: time added to kora explain: $(median "$ratios") % at the median of $(wc -l <"$ratios") programs," \
    "$(median "$hinted") % at the median of the $(wc -l <"$hinted") with hints"
