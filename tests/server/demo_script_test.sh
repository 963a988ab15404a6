#!/usr/bin/env bash
# scripts/demo as a player runs it, on a free loopback port, with its content
# in a folder only its owner may enter (as a home folder is).
#
#   demo_script_test.sh BUILD private-folder
#       Run as root, nginx's workers would give up root: the stack must still
#       serve the devlog, the releases, and request bodies that nginx keeps in
#       temporary files on their way to the account server.
#   demo_script_test.sh BUILD signals
#       INT, TERM or HUP sent to the script's own process alone stops the
#       stack, and the launcher when one runs: nothing it started is left
#       running. The script is a background job of this one, so it starts
#       with SIGINT ignored, as it does whenever a script starts it so.
#
# BUILD: the build folder with quenrith-server, quenrith-publish and the
# sample game.
set -euo pipefail
build=$1 mode=$2
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)

if [[ $mode == private-folder && $(id -u) -ne 0 ]]; then
  echo "SKIP: nginx's workers change user only when it starts as root; run this test as root"
  exit 77
fi

private=$(mktemp -d) # 0700, like a home folder
demo_pid=""
cleanup() {
  for pid in $(started); do kill "$pid" 2>/dev/null || true; done
  if [[ -n $demo_pid ]]; then
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
  rm -rf "$private"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- scripts/demo said:" >&2
  cat "$private/demo.out" >&2 || true
  cat "$private/home/demo/run/nginx-error.log" >&2 2>/dev/null || true
  exit 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

descendants() { # PID: every process below it
  local child
  for child in $(ps -o pid= --ppid "$1"); do
    echo "$child"
    descendants "$child"
  done
}

running() { # PID: true while it lives (a zombie is as good as gone)
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# What the demo started and still runs, also once orphaned: they are
# recorded while the script runs.
recorded=()
started() {
  local pid
  for pid in "${recorded[@]}"; do
    if running "$pid"; then echo "$pid"; fi
  done
  # Whatever names the private folder on its command line.
  pgrep -f -- "$private" || true
}

# The build scripts/demo runs: the real programs and, where the demo
# launcher would be, a stand-in that says it started and then waits.
mkdir -p "$private/build/tools/server" "$private/build/tools/publish" "$private/build/tools/sample_game" \
  "$private/build/host"
ln -s "$build/tools/server/quenrith-server" "$private/build/tools/server/"
ln -s "$build/tools/publish/quenrith-publish" "$private/build/tools/publish/"
ln -s "$build/tools/sample_game/quenrith-sample-game" "$private/build/tools/sample_game/"
launcher_started="$private/launcher-started"
printf '#!/bin/sh\ntouch "%s"\nexec sleep 600\n' "$launcher_started" >"$private/build/host/quenrith_launcher_demo"
chmod +x "$private/build/host/quenrith_launcher_demo"

# Starts scripts/demo [--no-launcher]; sets demo_pid and base once the stack
# answers and the launcher, if any, runs. The first start makes the content.
start_demo() {
  local port up
  for _ in 1 2 3; do
    port=$(free_port)
    rm -f "$launcher_started"
    QUENRITH_DEMO_PORT=$port QUENRITH_DEMO_API_PORT=0 QUENRITH_DEMO_DIR="$private/home/demo" \
      QUENRITH_DEMO_BUILD="$private/build" QUENRITH_DEMO_DATA_MB=2 \
      "$repo/scripts/demo" "$@" >"$private/demo.out" 2>&1 &
    demo_pid=$!
    up=false
    for _ in $(seq 1 1200); do
      if [[ ${1:-} == --no-launcher ]]; then
        grep -q 'The stack runs until Ctrl-C' "$private/demo.out" && up=true
      else
        [[ -f $launcher_started ]] && up=true
      fi
      $up && break
      running "$demo_pid" || break
      sleep 0.1
    done
    if $up; then
      base="http://127.0.0.1:$port/"
      mapfile -t recorded < <(descendants "$demo_pid")
      # scripts/demo-stack, quenrith-server, nginx and its workers.
      ((${#recorded[@]} >= 4)) || fail "the stack has only these processes: ${recorded[*]}"
      return
    fi
    kill "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
    # Another program may have taken the port meanwhile: try another.
    grep -q 'did not start' "$private/demo.out" || fail "scripts/demo ended before its stack ran"
  done
  fail "the stack did not start"
}

mkdir -m 700 "$private/home"

if [[ $mode == private-folder ]]; then
  start_demo --no-launcher
  python3 - "$base" <<'PY' || fail "the stack does not serve from a private folder"
import json, sys, urllib.error, urllib.request
base = sys.argv[1]

def fetch(path, body=None):
    request = urllib.request.Request(base + path, data=body, headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=30) as reply:
            return reply.status, reply.headers.get_content_type(), reply.read()
    except urllib.error.HTTPError as reply:
        return reply.code, reply.headers.get_content_type(), reply.read()

ok = True
for path in ["devlog/feed.json", "linux/latest.json"]:
    status, kind, body = fetch(path)
    print(f"GET {path}: {status} {kind}")
    ok &= status == 200 and kind == "application/json" and bool(json.loads(body))

# Larger than nginx keeps in memory: it goes through a temporary file.
big = json.dumps({"email": "nobody@korvessan.test", "password": "p" * 12000}).encode()
status, kind, body = fetch("auth/login", big)
print(f"POST auth/login with {len(big)} bytes: {status} {kind} {body[:200]!r}")
try:
    code = json.loads(body).get("code")
except ValueError:
    code = None
ok &= 400 <= status < 500 and kind == "application/json" and isinstance(code, str)
sys.exit(0 if ok else 1)
PY
  [[ $(stat -c %a "$private/home") == 700 ]] || fail "the private folder was opened to others"
  echo "demo from a private folder: devlog, releases and large bodies served"
fi

if [[ $mode == signals ]]; then
  # scripts/demo's option ("-": none, the launcher runs), the signal.
  cases=(
    "--no-launcher INT"
    "--no-launcher TERM"
    "--no-launcher HUP"
    "- INT"
    "- TERM"
    "- HUP"
  )
  for row in "${cases[@]}"; do
    read -r option signal <<<"$row"
    if [[ $option == - ]]; then start_demo; else start_demo "$option"; fi
    kill -s "$signal" "$demo_pid"
    for _ in $(seq 1 300); do
      running "$demo_pid" || break
      sleep 0.1
    done
    if running "$demo_pid"; then fail "scripts/demo $option still runs 30 s after SIG$signal"; fi
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
    left=$(started)
    if [[ -n $left ]]; then
      ps -o pid,ppid,stat,args -p "$(paste -sd, <<<"$left")" >&2 || true
      fail "left running after SIG$signal to scripts/demo $option: $(paste -sd' ' <<<"$left")"
    fi
    echo "scripts/demo $option, SIG$signal: everything it started stopped"
  done
fi
