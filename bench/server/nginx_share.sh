#!/usr/bin/env bash
# Where the CPU goes with nginx in front: scripts/demo-stack --servers 2 on a
# throw-away PostgreSQL cluster, about 10 000 GET api/characters through
# nginx from curl (96 loopback addresses, so the servers' per-address limits
# see 96 players), and perf's CPU shares per program meanwhile: the load
# client, the servers, PostgreSQL, nginx and whatever else runs.
# Run as root. Usage: bench/server/nginx_share.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --build build/default --target quenrith-server >/dev/null
for command in perf curl; do
  command -v "$command" >/dev/null || { echo "nginx_share.sh: $command is missing" >&2; exit 1; }
done
server=build/default/tools/server/quenrith-server
bin=/usr/lib/postgresql/15/bin
folder=$(mktemp -d)
chown nobody "$folder"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap cleanup EXIT
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
"${as_nobody[@]}" "$bin/initdb" -D "$folder/data" -U quenrith --auth=trust -E UTF8 >/dev/null
"${as_nobody[@]}" "$bin/postgres" -D "$folder/data" -k "$folder" -c listen_addresses= >"$folder/postgres.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  "$bin/pg_isready" -q -h "$folder" && break
  sleep 0.1
done
"$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "CREATE DATABASE bench"
url="postgresql://quenrith@/bench?host=$folder"
password=$("$server" admin --database "$url" add-account bench@example.org)
"$server" admin --database "$url" add-character bench@example.org Brannoc >/dev/null
mkdir -p "$folder/content"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
scripts/demo-stack --server "$server" --database "$url" --servers 2 --content "$folder/content" \
  --run "$folder/run" --port "$port" >"$folder/stack.out" 2>&1 &
pids=($! "${pids[@]}") # the stack stops before PostgreSQL
for _ in $(seq 1 200); do
  grep -q '^ready ' "$folder/stack.out" && break
  sleep 0.1
done
grep -q '^ready ' "$folder/stack.out" || { cat "$folder/stack.out" >&2; exit 1; }
access=$(curl -s -H 'Content-Type: application/json' -d "{\"email\":\"bench@example.org\",\"password\":\"$password\"}" \
  "http://127.0.0.1:$port/auth/login" | python3 -c 'import json, sys; print(json.load(sys.stdin)["accessToken"])')
for _ in $(seq 1 110); do
  echo "url = \"http://127.0.0.1:$port/api/characters\""
  echo "output = /dev/null"
done >"$folder/urls"
: >"$folder/codes"
start=$(date +%s.%N)
(
  for wave in 1 2 3 4 5 6; do
    for n in $(seq 1 16); do
      curl -s --interface "127.0.$wave.$n" --parallel --parallel-max 2 -H "Authorization: Bearer $access" \
        --config "$folder/urls" -w '%{http_code}\n' >>"$folder/codes" &
    done
    wait
  done
) &
load=$!
sleep 0.5
perf record -a -F 499 -o "$folder/perf.data" -- sleep 3 2>/dev/null
wait "$load"
took=$(echo "$(date +%s.%N) - $start" | bc)
echo "GET api/characters through nginx, 2 servers on PostgreSQL: $(wc -l <"$folder/codes") in $took s;" \
  "statuses: $(sort "$folder/codes" | uniq -c | tr -s ' \n' ' ')"
echo "CPU shares during 3 s of it (perf record -a):"
perf report -i "$folder/perf.data" --sort comm --no-children 2>/dev/null | grep -v '^#' | grep -v '^$' | head -8
