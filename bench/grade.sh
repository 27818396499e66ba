#!/bin/sh
# kora grade over a class of 1,000 textbook-size submissions on 4 cores (make
# bench): the wall-clock time of the whole run, which should stay under 10 s.
#   sh bench/grade.sh [KORA] [SUBMISSIONS] [JOBS]
set -e
kora=${1:-build-bench/kora}
count=${2:-1000}
jobs=${3:-4}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The exercise and the bodies students write for it: right, right beyond the
# rules, wrong, and ones that change the fixed pre- or postcondition.
program() { # PRE INVARIANT BODY POST EXTRA
    printf '%% Counting the passes of a FOR loop.\n{ %s }\nbegin\n  c := 0;\n  t := %s;\n' "$1" "$5"
    printf '  { c = 0 and n >= 1 }\n  for k := 1 to n do { %s } %% fixed\n    %s\nend\n{ %s }\n' \
        "$2" "$3" "$4"
}
program "n >= 1" "c = k - 1" "c := c + 1" "c = n" 0 >"$dir/exercise.ver"
mkdir "$dir/class"
i=0
while [ $i -lt "$count" ]; do
    case $((i % 8)) in
    0 | 1 | 2) body="c := c + 1" pre="n >= 1" post="c = n" ;;
    3) body="c := c + (c + 1) - c" pre="n >= 1" post="c = n" ;;
    4) body="c := c + 2" pre="n >= 1" post="c = n" ;;
    5) body="begin c := c + 1; t := t + k end" pre="n >= 1" post="c = n" ;;
    6) body="c := c + 1" pre="n >= 1" post="c >= 0" ;;
    7) body="if c < k then c := c + 1" pre="n >= 1" post="c = n" ;;
    esac
    program "$pre" "c = k - 1" "$body" "$post" $i >"$dir/class/s$i.ver"
    i=$((i + 1))
done

start=$(date +%s.%N)
status=0
"$kora" grade -j "$jobs" --format json "$dir/exercise.ver" "$dir/class" >"$dir/out.json" || status=$?
end=$(date +%s.%N)
[ $status -le 1 ] || { echo "grade: exit status $status" >&2; exit 1; }
seconds=$(echo "$end - $start" | bc -l 2>/dev/null || awk "BEGIN { print $end - $start }")
graded=$(grep -c '"file": ' "$dir/out.json" || true)
errors=$(grep -c '"result": "error"' "$dir/out.json" || true)
load=$(cut -d' ' -f1 /proc/loadavg 2>/dev/null || echo ?)
printf 'grade: %d submissions (%d errors) on %d jobs in %.2f s, load average %s (goal: 1000 in under 10 s on 4)\n' \
    "$graded" "$errors" "$jobs" "$seconds" "$load"
