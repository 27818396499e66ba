#!/bin/sh
# kora side by side with Why3 and Z3 (make bench, make bench-versus).
#
# First kora's start-up: `kora prove` on a one-line program against an empty
# C++ program built with the same compiler and flags and linked as kora is
# (statically where kora is), and `kora explain` on one-line programs (proved,
# false, overflowing) with its peak memory. Then, for every WhyML twin in
# bench/versus/ (examples/ and textbook/ translate the programs of examples/ and of
# tests/fixtures/smt/textbook/; student/ holds its programs beside its twins,
# with false and overflowing conditions and array loops), `kora prove F.ver`,
# `kora explain F.ver` (with its peak memory) and `why3 prove -P z3 F.mlw`,
# each the median of a few runs, a table per program, the medians, the
# slowest and the largest explain, and the ratios. Without why3 (or without a
# Z3 that why3 finds) only kora is measured, with a message.
#
#   sh bench/versus.sh [BUILD]      BUILD: a Release build with -DKORA_BENCH=ON
#                                   (default build-bench)
#
# Runs per measurement: START_RUNS (200), FLOOR_RUNS (20, the one-line
# programs' explain), PROVE_RUNS (20), EXPLAIN_RUNS (5), WHY3_RUNS (3). Why3 reads a configuration of its own, BUILD/why3.conf, made
# by `why3 config detect` the first time.
set -e
build=${1:-build-bench}
kora=$build/kora
timer=$build/bench/versus/kora_timer
empty=$build/bench/versus/kora_empty
start_runs=${START_RUNS:-200}
prove_runs=${PROVE_RUNS:-20}
explain_runs=${EXPLAIN_RUNS:-5}
why3_runs=${WHY3_RUNS:-3}
explain_runs_floor=${FLOOR_RUNS:-20}
for f in "$kora" "$timer" "$empty"; do
    [ -x "$f" ] || {
        echo "versus: $f is missing (make bench builds it)" >&2
        exit 1
    }
done
here=$(dirname "$0")
root=$(cd "$here/.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# ratio A B: A / B to one decimal, "-" when B is zero.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else printf "-" }'; }

# median: the median of the numbers on standard input, one a line.
median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print 0; exit }
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '{true} x := 1 {x = 1}\n' >"$dir/one.ver"
# shellcheck disable=SC2046
set -- $("$timer" "$start_runs" "$kora" prove "$dir/one.ver")
kora_best=$1 kora_median=$2
[ "$3" = 0 ] || echo "versus: kora prove on the one-line program: exit status $3" >&2
# shellcheck disable=SC2046
set -- $("$timer" "$start_runs" "$empty")
empty_best=$1 empty_median=$2
printf 'start-up: kora prove on a one-line program %s ms (median %s), an empty C++ program %s ms (median %s), %d runs each\n' \
    "$kora_best" "$kora_median" "$empty_best" "$empty_median" "$start_runs"
printf 'start-up: %sx the empty program'"'"'s best, %sx its median (goal: at most 2x)\n' \
    "$(ratio "$kora_best" "$empty_best")" "$(ratio "$kora_median" "$empty_median")"

# The floor of the second opinion: kora explain on one-line programs, one
# proved, one false without a name, one false by a counterexample and one that
# overflows, each with its median time, best time and peak memory.
printf '{true} x := 1 {x = 2}\n' >"$dir/one-false.ver"
printf '{true} x := x + 1 {x > 0}\n' >"$dir/one-counter.ver"
printf '{x > 0} x := x + 1 {x > 0}\n' >"$dir/one-overflow.ver"
for one in one one-false one-counter one-overflow; do
    # shellcheck disable=SC2046
    set -- $("$timer" "$explain_runs_floor" "$kora" explain "$dir/$one.ver")
    printf 'floor: kora explain %-28s %7s ms (best %s), %s MB (goal: under 20 ms and 50 MB)\n' \
        "'$(cat "$dir/$one.ver")'" "$2" "$1" "$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')"
done

# Why3 with a Z3 it finds, or nothing: kora is measured either way.
why3_ok=""
conf=$build/why3.conf
if ! command -v why3 >/dev/null 2>&1; then
    echo "versus: why3 is not installed: only kora is measured (make bench-versus installs why3 and z3)"
else
    [ -s "$conf" ] || why3 config detect --config="$conf" >/dev/null 2>&1 || true
    if grep -q '^name = "Z3"' "$conf" 2>/dev/null; then
        why3_ok=1
    else
        echo "versus: why3 finds no Z3: only kora is measured (apt-get install z3, then remove $conf)"
    fi
fi

if [ -n "$why3_ok" ]; then
    printf '\nkora against %s, the median of %d / %d / %d runs, in ms, and kora explain'"'"'s peak memory:\n\n' \
        "$(why3 --version 2>/dev/null | sed 's/.*version /Why3 /') with $(z3 --version 2>/dev/null | cut -d' ' -f1-3)" \
        "$prove_runs" "$explain_runs" "$why3_runs"
else
    printf '\nkora, the median of %d / %d runs, in ms, and kora explain'"'"'s peak memory:\n\n' \
        "$prove_runs" "$explain_runs"
fi
printf '%-32s %10s %10s %10s %10s %12s %12s\n' program "kora prove" explain "explain MB" why3+z3 "why3/prove" "why3/explain"
: >"$dir/rows"
for mlw in "$here"/versus/examples/*.mlw "$here"/versus/textbook/*.mlw "$here"/versus/student/*.mlw; do
    base=$(basename "$mlw" .mlw)
    case $mlw in
    */examples/*) ver=$root/examples/$base.ver name=examples/$base ;;
    */student/*) ver=$here/versus/student/$base.ver name=student/$base ;;
    *) ver=$root/tests/fixtures/smt/textbook/$base.ver name=textbook/$base ;;
    esac
    # shellcheck disable=SC2046
    set -- $("$timer" "$prove_runs" "$kora" prove "$ver")
    prove=$2
    [ "$3" -le 1 ] || echo "versus: kora prove $ver: exit status $3" >&2
    # shellcheck disable=SC2046
    set -- $("$timer" "$explain_runs" "$kora" explain "$ver")
    explain=$2 explained=$3 explain_mb=$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')
    why3=- proved=0
    note=""
    [ "$explained" -le 1 ] || [ "$explained" = 4 ] || note="$note  explain: exit status $explained"
    if [ -n "$why3_ok" ]; then
        # shellcheck disable=SC2046
        set -- $("$timer" "$why3_runs" why3 prove --config="$conf" -P z3 "$mlw")
        why3=$2 proved=$3
        if [ "$proved" != 0 ]; then
            if why3 prove --config="$conf" -P z3 "$mlw" 2>&1 | grep -q Timeout; then
                note="$note  why3: time-out"
            else
                note="$note  why3: not proved"
            fi
        fi
    fi
    printf '%-32s %10s %10s %10s %10s %12s %12s%s\n' "$name" "$prove" "$explain" "$explain_mb" "$why3" \
        "$(ratio "$why3" "$prove")" "$(ratio "$why3" "$explain")" "$note"
    echo "$name $prove $explain $why3 $proved $explain_mb" >>"$dir/rows"
done

count=$(wc -l <"$dir/rows")
m_prove=$(awk '{ print $2 }' "$dir/rows" | median)
m_explain=$(awk '{ print $3 }' "$dir/rows" | median)
m_mb=$(awk '{ print $6 }' "$dir/rows" | median)
worst=$(sort -k3 -n -r "$dir/rows" | head -1)
heaviest=$(sort -k6 -n -r "$dir/rows" | head -1)
printf '\n%d programs; medians: kora prove %s ms, kora explain %s ms and %s MB\n' "$count" "$m_prove" "$m_explain" "$m_mb"
printf 'the slowest explain: %s, %s ms and %s MB; the largest: %s, %s MB (goal: at most 1 s and 300 MB)\n' \
    "$(echo "$worst" | cut -d' ' -f1)" "$(echo "$worst" | cut -d' ' -f3)" "$(echo "$worst" | cut -d' ' -f6)" \
    "$(echo "$heaviest" | cut -d' ' -f1)" "$(echo "$heaviest" | cut -d' ' -f6)"
[ -n "$why3_ok" ] || exit 0
unproved=$(awk '$5 != 0' "$dir/rows" | wc -l)
m_why3=$(awk '{ print $4 }' "$dir/rows" | median)
r_prove=$(awk '{ print $4 / $2 }' "$dir/rows" | median)
r_explain=$(awk '{ print $4 / $3 }' "$dir/rows" | median)
r_student=$(awk '$1 ~ /^student\// { print $4 / $3 }' "$dir/rows" | median)
printf '%d of them not proved by why3 in its time limit; why3+z3 %s ms at the median\n' "$unproved" "$m_why3"
printf 'why3+z3 over kora prove:   %sx the medians, median of the ratios %sx (goal: at least 300x)\n' \
    "$(ratio "$m_why3" "$m_prove")" "$(ratio "$r_prove" 1)"
printf 'why3+z3 over kora explain: %sx the medians, median of the ratios %sx (goal: at least 10x); on the student programs alone %sx\n' \
    "$(ratio "$m_why3" "$m_explain")" "$(ratio "$r_explain" 1)" "$(ratio "$r_student" 1)"
if [ "$unproved" -gt 0 ]; then
    # Why3's time-outs stretch its times: the same figures over the twins it proved.
    awk '$5 == 0' "$dir/rows" >"$dir/proved"
    m_why3=$(awk '{ print $4 }' "$dir/proved" | median)
    printf 'without the %d twins why3 did not prove: why3+z3 %s ms, %sx kora prove, %sx kora explain\n' \
        "$unproved" "$m_why3" "$(ratio "$m_why3" "$(awk '{ print $2 }' "$dir/proved" | median)")" \
        "$(ratio "$m_why3" "$(awk '{ print $3 }' "$dir/proved" | median)")"
fi
