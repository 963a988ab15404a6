#!/usr/bin/env bash
# Sign-ins per second on one PostgreSQL database: one quenrith-server process
# with one hashing thread, then two such processes, each phase with the same
# load client (4 connections per process, each sign-in from its own address),
# and the ratio of the two. The processes share nothing but the database, so
# on a machine with two cores the ratio shows whether they scale out. The
# same hash with no server at all, one and then two at once, gives what the
# machine allows: the ceiling of that ratio.
# The four phases run in ROUNDS rounds, one after the other in each, and the
# medians of the in-round ratios are printed: other load on the machine
# moves both sides of a ratio alike.
# Run as root. Usage: bench/server/scale_out.sh [SECONDS per phase, default 10] [ROUNDS, default 3]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
rounds=${2:-3}
cmake --build build/default --target quenrith-server server_bench >/dev/null
server=build/default/tools/server/quenrith-server
bin=/usr/lib/postgresql/15/bin
folder=$(mktemp -d)
chown nobody "$folder"
as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
"${as_nobody[@]}" "$bin/initdb" -D "$folder/data" -U quenrith --auth=trust -E UTF8 >/dev/null
"${as_nobody[@]}" "$bin/postgres" -D "$folder/data" -k "$folder" -c listen_addresses= >"$folder/log" 2>&1 &
pids=($!)
trap 'for p in "${pids[@]}"; do kill -INT "$p" 2>/dev/null || true; done; wait; rm -rf "$folder"' EXIT
for _ in $(seq 1 100); do
  "$bin/pg_isready" -q -h "$folder" && break
  sleep 0.1
done
"$bin/psql" -q -h "$folder" -U quenrith -d postgres -c "CREATE DATABASE bench"
url="postgresql://quenrith@/bench?host=$folder"
password=$("$server" admin --database "$url" add-account bench@example.org)

ports=()
for i in 1 2; do
  "$server" serve --database "$url" --port 0 --trust-proxy --hash-threads 1 >"$folder/server-$i.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 1 100); do
    grep -q 'port [0-9]*' "$folder/server-$i.out" && break
    sleep 0.05
  done
  ports+=("$(grep -o 'port [0-9]*' "$folder/server-$i.out" | cut -d' ' -f2)")
done

load() { # SECONDS PORT...: sign-ins per second through those servers
  python3 - "$password" "$@" <<'PY'
import json, sys, threading, time, urllib.request, itertools
password, seconds, ports = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
counter = itertools.count()
done, other = [0], [0]
lock = threading.Lock()
def client(port):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        n = next(counter)
        request = urllib.request.Request(f"http://127.0.0.1:{port}/auth/login",
            data=json.dumps({"email": "bench@example.org", "password": password}).encode(),
            headers={"Content-Type": "application/json", "X-Real-IP": f"10.{n >> 16 & 255}.{n >> 8 & 255}.{n & 255}"})
        try:
            ok = urllib.request.urlopen(request, timeout=10).status == 200
        except Exception:
            ok = False
        with lock:
            (done if ok else other)[0] += 1
started = time.monotonic()
threads = [threading.Thread(target=client, args=(p,)) for p in ports for _ in range(4)]
for t in threads: t.start()
for t in threads: t.join()
took = time.monotonic() - started
print(f"{done[0] / took:.2f} {done[0]} {other[0]} {took:.1f}")
PY
}
bare() { # THREADS: hashes a second with that many at once, no server
  build/default/bench/server/server_bench --hashes "$1" "$seconds" | grep -o '[0-9.]*/s' | tr -d /s
}
echo "sign-ins on PostgreSQL, one hashing thread per process, $(nproc) cores:"
for round in $(seq 1 "$rounds"); do
  bare_one=$(bare 1)
  bare_two=$(bare 2)
  read -r one one_done one_other one_took < <(load "$seconds" "${ports[0]}")
  read -r two two_done two_other two_took < <(load "$seconds" "${ports[0]}" "${ports[1]}")
  echo "  round $round: 1 process $one/s ($one_done in $one_took s, $one_other not 200)," \
    "2 processes $two/s ($two_done in $two_took s, $two_other not 200);" \
    "the same hash with no server: 1 at a time $bare_one/s, 2 at once $bare_two/s"
  echo "$one $two $bare_one $bare_two" >>"$folder/rounds"
done
python3 - "$folder/rounds" <<'PY'
import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1])]
servers = statistics.median(two / one for one, two, _, _ in rows)
ceiling = statistics.median(d / c for _, _, c, d in rows)
print(f"  median ratio 2 processes / 1: {servers:.2f} (goal >= 1.6)")
print(f"  median ratio 2 hashes at once / 1, no server (the ceiling here): {ceiling:.2f}")
print(f"  the servers reach {100 * servers / ceiling:.0f}% of that ceiling")
PY
