#!/usr/bin/env bash
# Fresh-install benchmark: 1 GiB in 400 files of 2.5 MiB, published with
# quenrith-publish and served by a private nginx on 127.0.0.1. Compares
# `quenrith-patch install --parallel 6` with curl --parallel (alone and
# followed by openssl dgst), and aria2c -j6, all in this run. Then times a
# check without an index (every file hashed) against openssl dgst -sha256.
# Prints medians of RUNS runs and the ratios. Not a test.
#
# Usage: bench/install/run.sh [build-dir]
#   (RUNS=3 FILES=400 SIZE=2621440 LARGE_SIZE=268435456)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build/default}")
runs=${RUNS:-3}
files=${FILES:-400}
size=${SIZE:-2621440}
large=${LARGE_SIZE:-268435456}
port=${PORT:-18431}
publish="$build/tools/publish/quenrith-publish"
patch="$build/tools/patch/quenrith-patch"
for tool in "$publish" "$patch"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build first (cmake --build --preset default)" >&2; exit 1; }
done
needed=(nginx curl openssl bc)
[[ ${CHECK_ONLY:-0} == 1 ]] || needed+=(aria2c)
for cmd in "${needed[@]}"; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd: run scripts/setup --all" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quenrith-bench.XXXXXX)
chmod 755 "$work"  # nginx's workers read the published files as another user
cleanup() {
  "$here/nginx.sh" stop "$work/nginx" || true
  "$here/nginx.sh" stop "$work/nginx_large" || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "Making $files files of $size bytes..."
mkdir -p "$work/release"
for i in $(seq -w 0 $((files - 1))); do
  dir="$work/release/data/pack$((10#$i % 8))"
  mkdir -p "$dir"
  head -c "$size" /dev/urandom > "$dir/file$i.bin"
done
cp "$(ls "$work/release/data/pack0/"*.bin | head -1)" "$work/release/game.exe"
"$publish" keygen --out "$work/key.pem" > "$work/public.txt"
"$publish" publish --key "$work/key.pem" --channel game --platform linux --out "$work/root" --version 1.0.0 \
  --executable game.exe "$work/release" > /dev/null
mkdir -p "$work/nginx"
"$here/nginx.sh" start "$work/root" "$port" "$work/nginx"
base="http://127.0.0.1:$port/"

# Every blob of the release, as url/output pairs for curl and aria2c.
(cd "$work/root/blobs" && ls) > "$work/blobs.txt"
: > "$work/curl.cfg"; : > "$work/aria2.txt"
while read -r blob; do
  printf 'url = "%sblobs/%s"\noutput = "%s"\n' "$base" "$blob" "$blob" >> "$work/curl.cfg"
  printf '%sblobs/%s\n  out=%s\n' "$base" "$blob" "$blob" >> "$work/aria2.txt"
done < "$work/blobs.txt"

now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; sync; }
run_curl() { (cd "$work/out" && curl -s --fail --parallel --parallel-max 6 -K "$work/curl.cfg" 2> /dev/null); }
run_curl_dgst() { run_curl && (cd "$work/out" && ls | xargs openssl dgst -sha256 > /dev/null); }
run_aria2() { aria2c -q -j6 -x1 --allow-overwrite=true --file-allocation=none -d "$work/out" -i "$work/aria2.txt"; }
run_ours() {
  /usr/bin/time -f '%M' -o "$work/rss.txt" "$patch" install --base "$base" --folder "$work/out/game" \
    --parallel 6 --key "$(cat "$work/public.txt")" --quiet --event-loop-report "$work/lateness.txt"
}

declare -A times
installers=(curl curl_dgst aria2 ours)
if [[ ${CHECK_ONLY:-0} == 1 ]]; then
  installers=()
  mkdir -p "$work/out" && cp -r "$work/release" "$work/out/game"
fi
for name in "${installers[@]}"; do
  for _ in $(seq "$runs"); do
    fresh
    start=$(now); "run_$name"; end=$(now)
    echo "$end - $start" | bc >> "$work/t_$name"
    if [[ $name == ours ]]; then
      cat "$work/rss.txt" >> "$work/rss_all"
      cat "$work/lateness.txt" >> "$work/late_all"
    fi
  done
  times[$name]=$(median < "$work/t_$name")
done

# Check without an index: every file of an installed folder hashed, against
# openssl dgst over the same files. Sets times[check_LABEL] and times[dgst_LABEL].
check_shape() {  # label folder base
  local label=$1 folder=$2 url=$3
  rm -f "$folder/.installed.json"
  for _ in $(seq "$runs"); do
    start=$(now); "$patch" check --base "$url" --folder "$folder" --key "$(cat "$work/public.txt")" > /dev/null; end=$(now)
    echo "$end - $start" | bc >> "$work/t_check_$label"
    rm -f "$folder/.installed.json"
    start=$(now); (cd "$folder" && find . -type f -print0 | xargs -0 openssl dgst -sha256 > /dev/null); end=$(now)
    echo "$end - $start" | bc >> "$work/t_dgst_$label"
  done
  times[check_$label]=$(median < "$work/t_check_$label")
  times[dgst_$label]=$(median < "$work/t_dgst_$label")
}
check_shape many "$work/out/game" "$base"

# The second shape: 1 GiB in 4 files of 256 MiB, served by a second nginx.
echo "Making 4 files of $large bytes..."
mkdir -p "$work/large/data"
for i in 0 1 2 3; do head -c "$large" /dev/urandom > "$work/large/data/big$i.bin"; done
"$publish" publish --key "$work/key.pem" --channel game --platform linux --out "$work/root_large" --version 1.0.0 \
  --executable data/big0.bin "$work/large" > /dev/null
mkdir -p "$work/nginx_large"
"$here/nginx.sh" start "$work/root_large" "$((port + 1))" "$work/nginx_large"
mkdir -p "$work/out_large" && cp -r "$work/large" "$work/out_large/game"
check_shape large "$work/out_large/game" "http://127.0.0.1:$((port + 1))/"

ratio() { echo "scale=2; $1 / $2" | bc; }
if (( ${#installers[@]} > 0 )); then
  rss=$(sort -n "$work/rss_all" | tail -1)
  late=$(sort -g "$work/late_all" | tail -1)
  printf '\nFresh install of %d files x %d bytes, median of %d runs (seconds):\n' "$files" "$size" "$runs"
  printf '  curl --parallel 6            %6.2f\n' "${times[curl]}"
  printf '  curl + openssl dgst          %6.2f\n' "${times[curl_dgst]}"
  printf '  aria2c -j6                   %6.2f\n' "${times[aria2]}"
  printf '  quenrith-patch install       %6.2f\n' "${times[ours]}"
  printf '  ratio to curl alone          %6s  (goal <= 0.8)\n' "$(ratio "${times[ours]}" "${times[curl]}")"
  printf '  ratio to curl + openssl      %6s  (goal < 1)\n' "$(ratio "${times[ours]}" "${times[curl_dgst]}")"
  printf '  ratio to aria2c              %6s  (goal < 1)\n' "$(ratio "${times[ours]}" "${times[aria2]}")"
  printf '  peak memory                  %6d MB (goal <= 150)\n' "$((rss / 1024))"
  printf '  longest event-loop delay     %6s ms (goal <= 50)\n' "$late"
fi
printf '\nCheck without an index (every file hashed), median of %d runs (seconds), %d cores:\n' "$runs" "$(nproc)"
printf '  %d files x %d bytes:\n' "$files" "$size"
printf '    openssl dgst -sha256       %6.2f\n' "${times[dgst_many]}"
printf '    quenrith-patch check       %6.2f\n' "${times[check_many]}"
printf '    ratio                      %6s  (goal <= 0.6)\n' "$(ratio "${times[check_many]}" "${times[dgst_many]}")"
printf '  4 files x %d bytes:\n' "$large"
printf '    openssl dgst -sha256       %6.2f\n' "${times[dgst_large]}"
printf '    quenrith-patch check       %6.2f\n' "${times[check_large]}"
printf '    ratio                      %6s  (goal <= 0.7)\n' "$(ratio "${times[check_large]}" "${times[dgst_large]}")"
printf '  load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
