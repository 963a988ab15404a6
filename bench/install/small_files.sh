#!/usr/bin/env bash
# Many small files: FILES files of 1-4 KB, published with quenrith-publish and
# served by a private nginx on 127.0.0.1. Times `quenrith-patch install
# --parallel 6` against curl --parallel --parallel-max 6 fetching the same
# blobs from the same nginx, the two taking turns, and prints the medians and
# their ratio. Not a test.
#
# Usage: bench/install/small_files.sh [build-dir]   (RUNS=5 FILES=10000)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build/default}")
runs=${RUNS:-5}
files=${FILES:-10000}
port=${PORT:-18441}
publish="$build/tools/publish/quenrith-publish"
patch="$build/tools/patch/quenrith-patch"
for tool in "$publish" "$patch"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build first (cmake --build --preset default)" >&2; exit 1; }
done
for cmd in nginx curl bc python3; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd: run scripts/setup --all" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quenrith-small.XXXXXX)
chmod 755 "$work"  # nginx's workers read the published files as another user
cleanup() {
  "$here/nginx.sh" stop "$work/nginx" || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "Making $files files of 1-4 KB..."
python3 - "$work/release" "$files" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, "data", "pack%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%05d.bin" % i), "wb") as out:
        out.write(rng.randbytes(rng.randint(1024, 4096)))
PY
cp "$work/release/data/pack00/file00000.bin" "$work/release/game.exe"
"$publish" keygen --out "$work/key.pem" > "$work/public.txt"
"$publish" publish --key "$work/key.pem" --channel game --platform linux --out "$work/root" --version 1.0.0 \
  --executable game.exe "$work/release" > /dev/null
mkdir -p "$work/nginx"
"$here/nginx.sh" start "$work/root" "$port" "$work/nginx"
base="http://127.0.0.1:$port/"

: > "$work/curl.cfg"
for blob in $(cd "$work/root/blobs" && ls); do
  printf 'url = "%sblobs/%s"\noutput = "%s"\n' "$base" "$blob" "$blob" >> "$work/curl.cfg"
done

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; sync; }
run_curl() { (cd "$work/out" && curl -s --fail --parallel --parallel-max 6 -K "$work/curl.cfg" 2> /dev/null); }
run_ours() {
  /usr/bin/time -f '%U %S' -o "$work/cpu.txt" "$patch" install --base "$base" --folder "$work/out/game" \
    --parallel 6 --key "$(cat "$work/public.txt")" --quiet > /dev/null
}

for _ in $(seq "$runs"); do
  for name in curl ours; do
    fresh
    start=$(now); "run_$name"; end=$(now)
    echo "$end - $start" | bc >> "$work/t_$name"
  done
  awk '{print $1 + $2}' "$work/cpu.txt" >> "$work/cpu_ours"
done

curl_time=$(median < "$work/t_curl")
ours_time=$(median < "$work/t_ours")
printf '\nInstall of %d files of 1-4 KB, 6 at once, median of %d runs (seconds), %d cores:\n' \
  "$files" "$runs" "$(nproc)"
printf '  curl --parallel-max 6        %6.2f\n' "$curl_time"
printf '  quenrith-patch install       %6.2f  (CPU %s s)\n' "$ours_time" "$(median < "$work/cpu_ours")"
printf '  ratio                        %6s  (goal <= 1.0)\n' "$(echo "scale=2; $ours_time / $curl_time" | bc)"
printf '  load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
