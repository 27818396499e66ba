#!/bin/sh
# The search for failing runs on programs whose runs are long (make bench):
# arrays, nested loops and FOR loops up to the 16-bit bound. Per program, the
# time `kora explain --time` gives the search ("failing parts and runs") and the
# peak memory of the whole command beside that of a one-line program (the
# solver's share of it varies from run to run; the search's goal is at most
# 0.2 s and 50 MB). Then
# `kora run` filling and reading 32,000 array elements (goal: linear, well
# under a second).
#   sh bench/search.sh [KORA]
set -e
kora=${1:-build-bench/kora}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Peak resident memory of a command in MB, where GNU time is at hand ("-").
peak() {
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f '%M' -o "$dir/mem" "$@" >/dev/null 2>&1 || true
        echo $(($(tail -n 1 "$dir/mem") / 1024))
    else
        "$@" >/dev/null 2>&1 || true
        echo -
    fi
}

cat >"$dir/copy.ver" <<'EOF'
{n >= 0}
FOR i := 1 TO n DO {1 <= K and K < i ==> c[K] = b[K]}
  c[i] := b[i]
{1 <= K and K <= n ==> c[K] = b[K]}
EOF
cat >"$dir/fill.ver" <<'EOF'
{true}
begin
  for i := 1 to 32767 do {true} a[i] := i;
  {true}
  for i := 1 to 32767 do {true} s := s + a[i]
end
{s = 0}
EOF
cat >"$dir/nested.ver" <<'EOF'
{n >= 0 and m >= 0}
begin
  s := 0; i := 0;
  while i < n do {s = i * m and i <= n}
  begin
    j := 0;
    while j < m do {s = i * m + j and j <= m}
    begin s := s + 1; j := j + 1 end;
    i := i + 1
  end
end
{s = n * m + 1}
EOF
cat >"$dir/queue.ver" <<'EOF'
{n >= 0}
begin
  q := Null; i := 0;
  while i < n do {length(q) = i and i <= n}
  begin q := enQ(q, i); i := i + 1 end
end
{length(q) = n + 1}
EOF
cat >"$dir/weak.ver" <<'EOF'
{true}
begin
  x := 0;
  {x = 0}
  for i := 1 to 4500 do {true} x := x + 1;
  {true}
  for j := 1 to 4500 do {true} a[j] := x
end
{x = 4500 and a[1] = 0}
EOF
printf '{true}\nx := 1\n{x = 1}\n' >"$dir/floor.ver"

floor=$(peak "$kora" explain "$dir/floor.ver")
printf 'search: a one-line explain peaks at %s MB\n' "$floor"
for p in copy fill nested queue weak; do
    seconds=$("$kora" explain --time "$dir/$p.ver" 2>/dev/null | sed -n 's/^failing parts and runs: //p')
    mb=$(peak "$kora" explain "$dir/$p.ver")
    printf 'search: %-7s %s, peak %s MB (goal: 0.2 s, 50 MB over the floor)\n' "$p" "$seconds" "$mb"
done

cat >"$dir/linear.ver" <<'EOF'
{true}
begin
  for i := 1 to 32000 do {true} a[i] := i;
  {true}
  for i := 1 to 32000 do {true} s := s + a[i] mod 2
end
{s = 16000}
EOF
start=$(date +%s.%N)
"$kora" run --max-steps 200000 "$dir/linear.ver" >/dev/null
end=$(date +%s.%N)
seconds=$(echo "$end - $start" | bc -l 2>/dev/null || awk "BEGIN { print $end - $start }")
printf 'run: 32,000 array writes and 32,000 reads in %.3f s\n' "$seconds"
