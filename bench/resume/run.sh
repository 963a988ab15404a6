#!/usr/bin/env bash
# Bytes fetched for one large file whose download is stopped at 90 %: a
# private nginx on 127.0.0.1 serves the release twice, once answering ranges
# and once with ranges switched off (so every start fetches from byte 0, as
# before downloads could go on from their kept bytes). On each,
# `quenrith-patch install` is killed when the partial file reaches 90 % and
# then run again to the end. nginx's log gives the body bytes it sent; the
# ratio to the file's size is printed for both, in this one run. Not a test.
#
# Usage: bench/resume/run.sh [build-dir]   (SIZE=268435456 RATE=128m)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=$(realpath "${1:-$top/build/default}")
size=${SIZE:-268435456}
rate=${RATE:-128m} # per connection, so that the stop lands near 90 %
port=${PORT:-18451}
publish="$build/tools/publish/quenrith-publish"
patch="$build/tools/patch/quenrith-patch"
for tool in "$publish" "$patch"; do
  [[ -x "$tool" ]] || { echo "missing $tool: build quenrith-patch and quenrith-publish first" >&2; exit 1; }
done
for cmd in nginx curl bc; do
  command -v "$cmd" >/dev/null || { echo "missing $cmd: run scripts/setup --all" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quenrith-resume-bench.XXXXXX)
chmod 755 "$work" # nginx's workers read the published files as another user
cleanup() {
  if [[ -f "$work/nginx/nginx.pid" ]]; then
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" -s stop || true
  fi
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

echo "Making one file of $size bytes..."
mkdir -p "$work/release/data"
head -c "$size" /dev/urandom > "$work/release/data/big.bin"
"$publish" keygen --out "$work/key.pem" > "$work/public.txt"
"$publish" publish --key "$work/key.pem" --channel game --platform linux --out "$work/root" --version 1.0.0 \
  --executable data/big.bin "$work/release" > /dev/null

mkdir -p "$work/nginx/tmp"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  log_format sent '\$server_port \$status \$body_bytes_sent \$uri';
  access_log $work/nginx/sent.log sent;
  sendfile on;
  default_type application/octet-stream;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $work/root;
    location /blobs/ { limit_rate $rate; }
  }
  server {
    listen 127.0.0.1:$((port + 1));
    root $work/root;
    max_ranges 0;
    location /blobs/ { limit_rate $rate; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break || sleep 0.1
done

install() { # port
  "$patch" install --base "http://127.0.0.1:$1/" --folder "$work/out_$1" --parallel 6 \
    --key "$(cat "$work/public.txt")" --quiet >&2
}

# Installs from the server on port, killing the first run at 90 %; prints the
# body bytes of blobs the server sent for it.
stopped_at_90() { # port
  local port=$1 part="$work/out_$1/data/big.bin.part" pid
  # exec: the pid is quenrith-patch's own, and the subshell runs no cleanup.
  (trap - EXIT; exec "$patch" install --base "http://127.0.0.1:$port/" --folder "$work/out_$port" --parallel 6 \
    --key "$(cat "$work/public.txt")" --quiet >&2) & pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [[ -f $part ]] && (( $(stat -c %s "$part") >= size * 9 / 10 )); then
      kill -KILL "$pid"
      break
    fi
    sleep 0.01
  done
  wait "$pid" 2>/dev/null || true
  [[ -f $part ]] || { echo "the first run ended before 90 %: lower RATE" >&2; exit 1; }
  local kept; kept=$(stat -c %s "$part")
  install "$port"
  cmp -s "$work/release/data/big.bin" "$work/out_$port/data/big.bin" || { echo "installed file differs" >&2; exit 1; }
  sleep 0.2 # nginx writes its log line when the connection is gone
  awk -v p="$port" '$1 == p && $4 ~ /^\/blobs\// { s += $3 } END { printf "%d", s }' "$work/nginx/sent.log"
  printf ' %d\n' "$kept"
}

stopped_at_90 "$port" > "$work/with.txt"
stopped_at_90 "$((port + 1))" > "$work/without.txt"
read -r with kept_with < "$work/with.txt"
read -r without kept_without < "$work/without.txt"
ratio() { echo "scale=3; $1 / $size" | bc; }
printf '\nOne file of %d bytes, install killed at 90 %% and run again:\n' "$size"
printf '  kept at the kill (ranges)        %12d bytes\n' "$kept_with"
printf '  kept at the kill (no ranges)     %12d bytes\n' "$kept_without"
printf '  fetched, server answers ranges   %12d bytes  %6s x its size  (goal <= 1.12)\n' "$with" "$(ratio "$with")"
printf '  fetched, ranges switched off     %12d bytes  %6s x its size  (as before)\n' "$without" "$(ratio "$without")"
printf '  ratio of the two                 %6s\n' "$(echo "scale=3; $with / $without" | bc)"
