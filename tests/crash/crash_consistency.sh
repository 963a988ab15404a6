#!/usr/bin/env bash
# Kills `quenrith-patch install` with SIGKILL at random moments of an update,
# 20 times. After each kill the next install must complete, leave every file
# identical to the release (compared with the published folder, not with our
# own index), and leave no partial file behind.
#
# Usage: crash_consistency.sh PUBLISH PATCH FILE_SERVER [ROUNDS]
set -euo pipefail
publish=$1 patch=$2 server=$3 rounds=${4:-20}

work=$(mktemp -d /tmp/quenrith-crash.XXXXXX)
server_pid=""
cleanup() { [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# Two releases: v2 changes some files in place (deltas), adds and drops others.
make_file() { head -c "$2" /dev/urandom > "$1"; }
mkdir -p "$work/v1/data" "$work/v1/bin"
for i in $(seq -w 1 30); do make_file "$work/v1/data/pack$i.bin" $(( (RANDOM % 1500 + 200) * 1024 )); done
make_file "$work/v1/bin/game.exe" 300000
cp -r "$work/v1" "$work/v2"
for i in $(seq -w 1 12); do
  f="$work/v2/data/pack$i.bin"
  # Overwrite a slice in the middle: most blocks stay, so a delta is offered.
  head -c 20000 /dev/urandom | dd of="$f" bs=1 seek=$(( $(stat -c %s "$f") / 2 )) conv=notrunc status=none
done
rm "$work/v2/data/pack29.bin" "$work/v2/data/pack30.bin"
for i in 31 32 33; do make_file "$work/v2/data/pack$i.bin" 700000; done
make_file "$work/v2/bin/game.exe" 310000

"$publish" keygen --out "$work/test_key.pem" > "$work/public.txt"
key=$(cat "$work/public.txt")
"$publish" publish --key "$work/test_key.pem" --channel game --platform linux --out "$work/root" --version 1 --executable bin/game.exe "$work/v1" > /dev/null
"$publish" publish --key "$work/test_key.pem" --channel game --platform linux --out "$work/root" --version 2 --previous 1 --executable bin/game.exe "$work/v2" > /dev/null
ls "$work/root/blobs" | wc -l > /dev/null

"$server" "$work/root" > "$work/port" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/port" ]] && break; sleep 0.05; done
base="http://127.0.0.1:$(head -1 "$work/port")/"

release() { printf '{"version":"%s"}' "$1" > "$work/root/latest.json.tmp" && mv "$work/root/latest.json.tmp" "$work/root/latest.json"; }
# The rounds go back and forth between the two releases. A launcher refuses a
# release older than the installed one, so the installed sequence is dropped
# from the index before each switch; what a kill leaves behind does not
# depend on it.
forget_sequence() { [[ -f "$work/game/.installed.json" ]] && sed -i 's/,"sequence":[0-9]*//' "$work/game/.installed.json"; return 0; }
install() { "$patch" install --base "$base" --folder "$work/game" --parallel 6 --key "$key" --quiet; }
matches() {
  # Same files, same bytes; the index is the only file of our own.
  diff -r -q -x .installed.json "$work/v$1" "$work/game" > "$work/diff" 2>&1
}

release 1; install > /dev/null
matches 1 || { echo "the first install does not match the release"; cat "$work/diff"; exit 1; }

# How long one full update takes, to spread the kills over it.
release 2
start=$(date +%s%N); install > /dev/null; end=$(date +%s%N)
span_ms=$(( (end - start) / 1000000 + 20 ))
forget_sequence; release 1; install > /dev/null

recovered=0
for round in $(seq "$rounds"); do
  version=$(( round % 2 == 1 ? 2 : 1 ))
  forget_sequence; release "$version"
  delay_ms=$(( RANDOM % span_ms ))
  # exec, so that $! is the patcher itself and SIGKILL reaches it, not a subshell.
  ( exec "$patch" install --base "$base" --folder "$work/game" --parallel 6 --key "$key" --quiet > /dev/null 2>&1 ) &
  pid=$!
  sleep "$(printf '0.%03d' "$delay_ms")"
  [[ $delay_ms -ge 1000 ]] && sleep $(( delay_ms / 1000 ))
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! install > "$work/out" 2>&1; then
    echo "round $round: the install after the kill at ${delay_ms} ms failed:"; cat "$work/out"; continue
  fi
  if ! matches "$version"; then
    echo "round $round: files differ from release $version after the kill at ${delay_ms} ms:"; cat "$work/diff"; continue
  fi
  if [[ -n "$(find "$work/game" -name '*.part' -print -quit)" ]]; then
    echo "round $round: a .part file was left behind"; continue
  fi
  recovered=$((recovered + 1))
done
echo "$recovered of $rounds interrupted updates recovered (update takes about $span_ms ms)"
[[ $recovered -eq $rounds ]]
