#!/usr/bin/env bash
# Kills a launcher self-update's install with SIGKILL at random moments, 20
# times. After each kill, a fresh start (cleanUp) must leave the launcher
# folder holding exactly the old release or exactly the new one, and the
# retried update (the launcher's whole update sequence) must then leave
# exactly the new one: every file's SHA-256 checked against the release.
#
# Usage: self_update_crash_consistency.sh PUBLISH PATCH DRIVER FILE_SERVER [ROUNDS]
set -euo pipefail
publish=$1 patch=$2 driver=$3 server=$4 rounds=${5:-20}

work=$(mktemp -d /tmp/quenrith-selfupdate-crash.XXXXXX)
server_pid=""
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
cd "$work"

# Two launcher releases: 1.12.0 changes the program and some libraries, adds
# plugins in a new folder and keeps the rest.
make_file() { mkdir -p "$(dirname "$1")"; head -c "$2" /dev/urandom > "$1"; }
make_file v1/quenrith_launcher.exe 600000
make_file v1/data/app.so 1500000
for i in 1 2 3 4 5 6 7 8; do make_file "v1/data/lib$i.dll" 200000; done
cp -r v1 v2
make_file v2/quenrith_launcher.exe 650000
make_file v2/data/app.so 1500000
for i in 2 4 6 8; do make_file "v2/data/lib$i.dll" 200000; done
for i in 1 2 3; do make_file "v2/data/plugins/plugin$i.dll" 150000; done

"$publish" keygen --out test_key.pem > public.txt
key=$(cat public.txt)
"$publish" publish --key test_key.pem --channel launcher --platform linux --out root/launcher/linux --version 1.11.3 v1 > /dev/null
"$publish" publish --key test_key.pem --channel launcher --platform linux --out root/launcher/linux --version 1.12.0 --previous 1.11.3 v2 > /dev/null
manifest=root/launcher/linux/manifests/1.12.0.json

"$server" root > port &
server_pid=$!
for _ in $(seq 100); do [[ -s port ]] && break; sleep 0.05; done
base="http://127.0.0.1:$(head -1 port)/"
releases="${base}launcher/linux/"

# Every file under a folder with its SHA-256, backups included.
sums() { (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum); }
v1_sums=$(sums v1)
v2_sums=$(sums v2)
# Which release the launcher folder holds exactly; with "keep-backups", files
# ending in ".old" are left out of the comparison.
release_of() {
  local now
  now=$(sums folder)
  if [[ ${1:-} == keep-backups ]]; then now=$(grep -v '\.old$' <<< "$now" || true); fi
  if [[ $now == "$v1_sums" ]]; then echo 1.11.3; elif [[ $now == "$v2_sums" ]]; then echo 1.12.0; else echo mixed; fi
}
fresh() { rm -rf folder home; cp -r v1 folder; mkdir home; }
step() { "$driver" "$1" "$releases" "$key" home folder "${@:2}"; }

# Staged once and copied back for every round: the kills are aimed at the install.
fresh
step stage 1.12.0
cp -r home/LauncherUpdate staged

# The install says when it starts to change the folder; kills are spread
# over the time from there to its end, measured once.
mkfifo started idle
# The driver itself in the background (no subshell between), so the kill hits it.
install_in_background() {
  "$driver" install "$releases" "$key" home folder "$manifest" > started 2> /dev/null &
  pid=$!
  read -r _ < started || true
}
install_in_background
start=$(date +%s%N); wait "$pid"; end=$(date +%s%N)
span_ms=$(( (end - start) / 1000000 + 1 ))
[[ $(release_of keep-backups) == 1.12.0 ]] || { echo "a whole install does not give the new release"; exit 1; }

consistent=0 interrupted=0
for round in $(seq "$rounds"); do
  fresh
  cp -r staged home/LauncherUpdate
  install_in_background
  # Shell built-ins only between the start and the kill, so no process start
  # delays it: read with a time-out on a pipe that never delivers stands in
  # for sleep.
  delay=$(( RANDOM % (span_ms + 1) ))
  printf -v seconds '%d.%03d' $(( delay / 1000 )) $(( delay % 1000 ))
  read -r -t "$seconds" <> idle || true
  kill -KILL "$pid" 2> /dev/null || true
  wait "$pid" 2> /dev/null || true
  # What the install alone left: its journal names a copy in progress.
  if [[ -e home/launcher_update_journal.json ]]; then
    interrupted=$(( interrupted + 1 ))
  fi

  # A fresh start, before anything else, cleans up.
  step start
  # Exactly one release, backups gone.
  after_start=$(release_of)
  if [[ $after_start == mixed || -e home/launcher_update_journal.json ]]; then
    echo "round $round (kill after ${delay} ms): the start left no whole release:"
    sums folder
    continue
  fi
  # The launcher that now runs checks for an update and retries it.
  if ! "$patch" self-update --base "$base" --folder folder --key "$key" --current "$after_start" --home home --quiet > /dev/null; then
    echo "round $round (kill after ${delay} ms): the retried update failed"
    continue
  fi
  if [[ $(release_of keep-backups) != 1.12.0 ]]; then
    echo "round $round (kill after ${delay} ms): the retried update left no whole new release"
    continue
  fi
  consistent=$(( consistent + 1 ))
done

echo "self-update kill safety: $consistent of $rounds rounds consistent" \
  "($interrupted kills landed while files were being replaced; the replacing takes ${span_ms} ms)"
[[ $consistent == "$rounds" ]]
