#!/usr/bin/env bash
# scripts/demo-stack --servers 2 on a PostgreSQL database: nginx spreads the
# API over both processes, and what one process stores the other serves.
# Runs as root (PostgreSQL runs as nobody); exit 77 skips elsewhere.
# Usage: demo_stack_servers_test.sh QUENRITH_SERVER
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
server=$1
bin=/usr/lib/postgresql/15/bin
if ((EUID != 0)) || [[ ! -x $bin/postgres ]] || { ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; }; then
  exit 77
fi
folder=$(mktemp -d)
chown nobody "$folder"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$folder"
}
trap cleanup EXIT
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
"${as_nobody[@]}" "$bin/initdb" -D "$folder/data" -U quenrith --auth=trust -E UTF8 --no-sync >/dev/null
"${as_nobody[@]}" "$bin/postgres" -D "$folder/data" -k "$folder" -c listen_addresses= -c fsync=off \
  >"$folder/postgres.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
  "$bin/pg_isready" -q -h "$folder" && break
  sleep 0.1
done
"$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "CREATE DATABASE demo"
url="postgresql://quenrith@/demo?host=$folder"
invite=$("$server" admin --database "$url" add-invite --uses 1)

mkdir -p "$folder/content"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$here/scripts/demo-stack" --server "$server" --database "$url" --servers 2 --content "$folder/content" \
  --run "$folder/run" --port "$port" >"$folder/stack.out" 2>&1 &
pids=($! "${pids[@]}") # the stack stops before PostgreSQL
for _ in $(seq 1 200); do
  grep -q '^ready ' "$folder/stack.out" && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.1
done
grep -q '^ready ' "$folder/stack.out" || { cat "$folder/stack.out"; exit 1; }
base="http://127.0.0.1:$port"

post() { # PATH JSON: prints the status
  curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d "$2" "$base/$1"
}
status=$(post auth/register "{\"email\":\"ada@example.org\",\"password\":\"correct horse\",\"inviteCode\":\"$invite\"}")
[[ $status == 200 ]] || { echo "register: $status"; exit 1; }
# Every sign-in, whichever process takes it, finds the account; the used-up
# invite is used up for both.
for _ in 1 2 3 4 5 6; do
  status=$(post auth/login '{"email":"ada@example.org","password":"correct horse"}')
  [[ $status == 200 ]] || { echo "login: $status"; exit 1; }
done
status=$(post auth/register "{\"email\":\"bo@example.org\",\"password\":\"correct horse\",\"inviteCode\":\"$invite\"}")
[[ $status == 403 ]] || { echo "register with a used-up invite: $status"; exit 1; }
for i in 1 2; do
  count=$(grep -c 'POST /auth/login 200' "$folder/run/server-$i.log" || true)
  if ((count == 0)); then
    echo "server $i answered no sign-in"
    exit 1
  fi
done
echo "both servers answered, on one database"
