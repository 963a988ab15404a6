#!/usr/bin/env bash
# The download limit: `quenrith-patch install --parallel 6 --limit L` over
# about 20 s of bytes (6 files), served by a private nginx on 127.0.0.1
# without a limit of its own. Prints the average against L and the busiest
# whole second (from the bytes on disk, sampled every second), for L = 2 and
# 20 MB/s. Not a test.
#
# Usage: bench/resume/limit.sh [build-dir]   (SECONDS_OF_BYTES=20)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build/default}")
span=${SECONDS_OF_BYTES:-20}
port=${PORT:-18461}
publish="$build/tools/publish/quenrith-publish"
patch="$build/tools/patch/quenrith-patch"
for tool in "$publish" "$patch"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build quenrith-patch and quenrith-publish first" >&2; exit 1; }
done
work=$(mktemp -d /tmp/quenrith-limit-bench.XXXXXX)
chmod 755 "$work"
cleanup() {
  "$top/bench/install/nginx.sh" stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT
"$publish" keygen --out "$work/key.pem" > "$work/public.txt"

now() { date +%s.%N; }
for mbps in 2 20; do
  bytes=$((mbps * 1000000 * span / 6))
  rm -rf "$work/release" "$work/root_$mbps"
  mkdir -p "$work/release/data"
  for i in 0 1 2 3 4 5; do head -c "$bytes" /dev/urandom > "$work/release/data/f$i.bin"; done
  "$publish" publish --key "$work/key.pem" --channel game --platform linux --out "$work/root_$mbps" --version 1.0.0 \
    --executable data/f0.bin "$work/release" > /dev/null
  mkdir -p "$work/nginx"
  "$top/bench/install/nginx.sh" stop "$work/nginx" || true
  "$top/bench/install/nginx.sh" start "$work/root_$mbps" "$port" "$work/nginx"
  out="$work/out_$mbps"
  start=$(now)
  (trap - EXIT; exec "$patch" install --base "http://127.0.0.1:$port/" --folder "$out" --parallel 6 --limit "$mbps" \
    --key "$(cat "$work/public.txt")" --quiet > /dev/null) & pid=$!
  : > "$work/samples_$mbps"
  while kill -0 "$pid" 2>/dev/null; do
    sleep 1
    du -sb --apparent-size "$out" 2>/dev/null | cut -f1 >> "$work/samples_$mbps"
  done
  wait "$pid"
  end=$(now)
  total=$((bytes * 6))
  seconds=$(echo "$end - $start" | bc)
  average=$(echo "scale=3; $total / $seconds / 1000000" | bc)
  busiest=$(awk 'NR > 1 { d = $1 - p; if (d > m) m = d } { p = $1 } END { printf "%.3f", m / 1000000 }' "$work/samples_$mbps")
  printf 'Limit %2d MB/s: %d bytes in %.2f s, average %s MB/s (%s x the limit, goal 0.95-1.05), busiest second %s MB/s (%s x, goal <= 1.5)\n' \
    "$mbps" "$total" "$seconds" "$average" "$(echo "scale=3; $average / $mbps" | bc)" "$busiest" \
    "$(echo "scale=3; $busiest / $mbps" | bc)"
done
