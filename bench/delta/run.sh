#!/usr/bin/env bash
# Delta benchmarks: apply speed against its baseline, peak memory of one
# application, and delta sizes against xdelta3 and zstd on realistic pairs.
# Needs the --all packages of scripts/setup (xdelta3, zstd, time).
# Usage: bench/delta/run.sh [MiB]   (size of the speed/memory file, default 256)
set -euo pipefail
cd "$(dirname "$0")/../.."
mib="${1:-256}"

cmake --preset default >/dev/null
cmake --build --preset default --target delta_bench >/dev/null
bench=build/default/bench/delta/delta_bench
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

echo "== Delta::apply + its two SHA-256 checks, ${mib} MiB, 99 % of blocks shared"
"$bench" speed "$mib"

echo
echo "== Peak memory of one application (old + delta in memory, apply, hash)"
mkdir -p "$work/mem"
body=$("$bench" write "$work/mem" "$mib" | sed -n 's/^body \([0-9]*\) bytes$/\1/p')
old=$(stat -c %s "$work/mem/old")
delta=$(stat -c %s "$work/mem/delta")
new=$(stat -c %s "$work/mem/new")
/usr/bin/time -v "$bench" apply "$work/mem" 2>"$work/time.txt" >/dev/null
rss_kib=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
budget=$(( (old + delta + body + new) * 11 / 10 ))
echo "max RSS $(( rss_kib * 1024 )) bytes; old + delta + body + new + 10 % = $budget bytes" \
     "(ratio $(awk "BEGIN { printf \"%.2f\", $rss_kib * 1024 / $budget }"))"

echo
echo "== Delta sizes (bytes): ours, xdelta3 -9 -e -s, zstd -19 --patch-from"
pairs="$work/pairs"
mkdir -p "$pairs"
python3 bench/delta/make_pairs.py "$pairs" build/default/compile_commands.json
printf '%-28s %12s %12s %12s %12s %10s\n' pair new ours xdelta3 zstd ours/xdelta3
for old_file in "$pairs"/*.old; do
  name="$(basename "$old_file" .old)"
  new_file="$pairs/$name.new"
  "$bench" make "$old_file" "$new_file" "$work/ours"
  xdelta3 -9 -e -f -s "$old_file" "$new_file" "$work/xd"
  zstd -q -f -19 --patch-from="$old_file" "$new_file" -o "$work/zs" 2>/dev/null
  o=$(stat -c %s "$work/ours"); x=$(stat -c %s "$work/xd"); z=$(stat -c %s "$work/zs")
  printf '%-28s %12s %12s %12s %12s %10s\n' "$name" "$(stat -c %s "$new_file")" "$o" "$x" "$z" \
         "$(awk "BEGIN { printf \"%.2f\", $o / $x }")"
done
