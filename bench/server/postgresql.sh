#!/usr/bin/env bash
# The server benchmark on both stores in one run: over an SQLite file and
# over a throw-away PostgreSQL cluster on this machine (initdb into a
# temporary folder, run as nobody, unix socket only). PostgreSQL runs twice:
# with its durable default (every commit waits for its WAL sync) and on a
# database set to synchronous_commit = off, the promise the SQLite store
# makes (synchronous = NORMAL: a crash of the machine may lose the last
# commits, never the database's consistency).
#
# First one whole server_bench run on SQLite and on durable PostgreSQL
# (sign-ins, a read's p99 while they run, renewals, the burst); then ROUNDS
# rounds of the phases the database bounds (reads and renewals per second
# at 1, 16 and 64 clients), the three stores one after the other in each
# round, each on a new database. The ratios PostgreSQL/SQLite are taken
# within a round and their median printed: other load on the machine moves
# both sides of a ratio alike.
# Run as root. Usage: bench/server/postgresql.sh [SECONDS per phase, default 5] [ROUNDS, default 3]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-5}
rounds=${2:-3}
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
database() { # durable|async: the URL of a new, empty database (called in a subshell)
  local name
  name=bench$(ls "$folder" | grep -c '^made-' || true)
  touch "$folder/made-$name"
  "$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "CREATE DATABASE $name"
  if [[ $1 == async ]]; then
    "$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "ALTER DATABASE $name SET synchronous_commit = off"
  fi
  echo "postgresql://quenrith@/$name?host=$folder"
}

bench=build/default/bench/server/server_bench
server=build/default/tools/server/quenrith-server
"$bench" "$server" "$seconds" | tee "$folder/sqlite.txt"
echo
"$bench" "$server" "$seconds" "$(database durable)" | tee "$folder/postgresql.txt"
echo
for f in sqlite postgresql; do
  echo "$f: $(grep -o 'GET api/characters while sign-ins run: .*' "$folder/$f.txt")"
done

for round in $(seq 1 "$rounds"); do
  echo
  echo "round $round of $rounds:"
  "$bench" --store-only "$server" "$seconds" | sed 's/^/  sqlite: /' | tee "$folder/round-$round-sqlite.txt"
  "$bench" --store-only "$server" "$seconds" "$(database durable)" | sed 's/^/  durable: /' |
    tee "$folder/round-$round-durable.txt"
  "$bench" --store-only "$server" "$seconds" "$(database async)" | sed 's/^/  async: /' |
    tee "$folder/round-$round-async.txt"
done | grep -v 'store:\|exit after'

echo
python3 - "$folder" "$rounds" <<'PY'
import re, statistics, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
def figures(path):
    found = {}
    for line in open(path):
        m = re.search(r"(reads|renewals), *(\d+) clients: (\d+)/s.*?, (\d+) (?:not 200|5xx)(?:, (\d+) refused)?", line)
        if m:
            found[(m[1], int(m[2]))] = (int(m[3]), int(m[4]) + int(m[5] or 0))
    return found
print(f"PostgreSQL against SQLite, median of {rounds} rounds (each ratio within one round; goal >= 0.5, no 5xx):")
for postgres, name in (("durable", "synchronous_commit on (default)"), ("async", "synchronous_commit off (as SQLite's NORMAL)")):
    print(f"  {name}:")
    for kind in ("reads", "renewals"):
        for clients in (1, 16, 64):
            ratios, failures, pairs = [], 0, []
            for r in range(1, rounds + 1):
                a = figures(f"{folder}/round-{r}-sqlite.txt").get((kind, clients), (0, 0))
                b = figures(f"{folder}/round-{r}-{postgres}.txt").get((kind, clients), (0, 0))
                ratios.append(b[0] / a[0] if a[0] else 0)
                failures += a[1] + b[1]
                pairs.append(f"{a[0]}/{b[0]}")
            print(f"    {kind:8} {clients:2} clients: ratio {statistics.median(ratios):.2f} "
                  f"(SQLite/PostgreSQL per round: {' '.join(pairs)}; {failures} failed)")
PY
