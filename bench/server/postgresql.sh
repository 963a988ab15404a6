#!/usr/bin/env bash
# The server benchmark on both stores in one run: first over an SQLite file,
# then over a throw-away PostgreSQL cluster on this machine (initdb into a
# temporary folder, run as nobody, unix socket only, default durability:
# fsync and synchronous_commit on), and the PostgreSQL/SQLite ratio of each
# renewal figure. Run as root. Usage: bench/server/postgresql.sh [SECONDS per phase, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
cmake --build build/default --target quenrith-server server_bench >/dev/null
bin=/usr/lib/postgresql/15/bin
folder=$(mktemp -d)
chown nobody "$folder"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
"${as_nobody[@]}" "$bin/initdb" -D "$folder/data" -U quenrith --auth=trust -E UTF8 >/dev/null
"${as_nobody[@]}" "$bin/postgres" -D "$folder/data" -k "$folder" -c listen_addresses= -c max_connections=100 ${PGBENCH_SETTINGS:-} \
  >"$folder/log" 2>&1 &
postgres=$!
trap 'kill -INT $postgres 2>/dev/null; wait $postgres 2>/dev/null; rm -rf "$folder"' EXIT
for _ in $(seq 1 100); do
  "$bin/pg_isready" -q -h "$folder" && break
  sleep 0.1
done
"$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "CREATE DATABASE bench"

bench=build/default/bench/server/server_bench
server=build/default/tools/server/quenrith-server
"$bench" "$server" "$seconds" | tee "$folder/sqlite.txt"
echo
"$bench" "$server" "$seconds" "postgresql://quenrith@/bench?host=$folder" | tee "$folder/postgresql.txt"
echo
echo "PostgreSQL against SQLite, same machine, same run:"
paste <(grep -o 'renewals, *[0-9]* clients: [0-9]*/s' "$folder/sqlite.txt") \
  <(grep -o 'renewals, *[0-9]* clients: [0-9]*/s' "$folder/postgresql.txt") |
  awk -F'\t' '{ split($1, a, ": "); split($2, b, ": "); printf "  %s: SQLite %s, PostgreSQL %s, ratio %.2f (goal >= 0.5)\n", substr(a[1], 11), a[2], b[2], b[2] / a[2] }'
for f in sqlite postgresql; do
  echo "  $f: $(grep -o 'GET api/characters while sign-ins run: .*' "$folder/$f.txt")"
done
