#!/usr/bin/env bash
# A fresh install served by nginx on 127.0.0.1: the patcher against
# curl --parallel fetching the same blobs. Needs nginx and curl
# (scripts/setup --all).
#
#   bench/patch_install/run.sh <build dir> [files] [MiB in all] [downloads at once]
set -euo pipefail
build=${1:?build dir}
files=${2:-400}
mib=${3:-1024}
parallel=${4:-6}
work=$(mktemp -d)
trap 'kill $(cat "$work/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/srv/blobs" "$work/logs"

# Files of equal size with random content, named by their hash as published.
python3 - "$work" "$files" "$mib" <<'PY'
import hashlib, json, os, sys
work, count, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = mib * 1024 * 1024 // count
entries, urls = [], []
for i in range(count):
    data = os.urandom(size)
    digest = hashlib.sha256(data).hexdigest()
    with open(f"{work}/srv/blobs/{digest}", "wb") as out:
        out.write(data)
    entries.append({"path": f"data/{i % 20}/file{i}.bin", "size": size, "sha256": digest})
    urls.append(f"blobs/{digest}")
json.dump({"version": "bench", "executable": entries[0]["path"], "files": entries}, open(f"{work}/manifest.json", "w"))
open(f"{work}/urls.txt", "w").write("\n".join(urls) + "\n")
PY

port=$((20000 + RANDOM % 20000))
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/logs;
  server { listen 127.0.0.1:$port; root $work/srv; }
}
CONF
nginx -c "$work/nginx.conf" -p "$work"
sleep 0.5
base="http://127.0.0.1:$port/"

best_curl=999999
best_patcher=999999
for round in 1 2 3; do
  rm -rf "$work/curl" "$work/game"
  mkdir -p "$work/curl"
  awk -v base="$base" -v dir="$work/curl" '{ printf "url = %s%s\noutput = %s/f%d\n", base, $0, dir, NR }' \
      "$work/urls.txt" > "$work/curl.cfg"
  sync  # each side starts without the other's dirty pages to write back
  start=$(date +%s.%N)
  curl --silent --show-error --no-progress-meter --fail --parallel --parallel-max "$parallel" --config "$work/curl.cfg"
  curl_time=$(echo "$(date +%s.%N) - $start" | bc)
  sync
  patcher_time=$(${TIMER:-} "$build/bench/patch_install/patch_install_bench" "$base" "$work/manifest.json" "$work/game" "$parallel")
  best_curl=$(echo "if ($curl_time < $best_curl) $curl_time else $best_curl" | bc)
  best_patcher=$(echo "if ($patcher_time < $best_patcher) $patcher_time else $best_patcher" | bc)
done
printf 'files %d  MiB %d  parallel %d  patcher %.3f s  curl %.3f s  ratio %.2f\n' "$files" "$mib" "$parallel" \
  "$best_patcher" "$best_curl" "$(echo "$best_patcher / $best_curl" | bc -l)"
