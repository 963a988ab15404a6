#!/usr/bin/env bash
# The demo content installs and updates with the launcher's own patcher: the
# generator publishes the sample game's first release, the patcher installs
# it, the generator publishes the second, and the patcher brings the folder
# to it with deltas. Every installed file must equal the release's.
# Usage: demo_content_test.sh PUBLISHER PATCHER FILE_SERVER SAMPLE_GAME
set -euo pipefail
publisher=$1 patcher=$2 file_server=$3 game=$4
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
key="$repo/demo/demo-release-key.DEMO-ONLY.pem"
public_key=$(cat "$repo/demo/demo-release-public-key.txt")

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n $server_pid ]]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Published for this build's platform, which the command-line patcher expects.
make_content() {
  python3 "$repo/demo/make_content.py" "$1" --out "$work/demo" --publisher "$publisher" --key "$key" \
    --game "$game" --data-mb 6 --platform linux
}
make_content initial

"$file_server" "$work/demo/content" >"$work/server.out" &
server_pid=$!
for _ in $(seq 1 100); do
  [[ -s $work/server.out ]] && break
  sleep 0.05
done
port=$(head -n 1 "$work/server.out" | grep -o '[0-9]\+$')
base="http://127.0.0.1:$port/linux/"

same_as() { # RELEASE_FOLDER: the install folder holds exactly its files
  diff -r -x .installed.json "$work/install" "$1"
}

"$patcher" install --base "$base" --folder "$work/install" --key "$public_key" --quiet
same_as "$work/demo/releases/game-1.0.0"

make_content update
plan=$("$patcher" check --base "$base" --folder "$work/install" --key "$public_key")
echo "$plan"
grep -q "1.1.0" <<<"$plan"
grep -q "delta" <<<"$plan"
"$patcher" install --base "$base" --folder "$work/install" --key "$public_key" --quiet
same_as "$work/demo/releases/game-1.1.0"

# Both release roots serve the demo's key list, which the demo launcher is
# built to trust: the release checks out under the demo root keys as well.
roots=$(python3 - "$repo/demo/release-keys/keys.json" <<'PY'
import json, sys
signed = json.loads(json.loads(open(sys.argv[1]).read())["signed"])
print(", ".join(signed["rootKeys"]))
PY
)
cmp "$work/demo/content/linux/keys/1.json" "$repo/demo/release-keys/keys/1.json"
plan=$("$patcher" check --base "$base" --folder "$work/install" --root-keys "$roots" --threshold 2)
echo "$plan"
grep -q "Key list version [0-9]* verified." <<<"$plan"
grep -q "Up to date." <<<"$plan"

# The devlog: seven posts, each with its page and its picture.
python3 - "$work/demo/content/devlog" <<'PY'
import json, sys
from pathlib import Path
devlog = Path(sys.argv[1])
posts = json.loads((devlog / "feed.json").read_text())["posts"]
assert len(posts) == 7, posts
for post in posts:
    assert (devlog / post["slug"]).is_file(), post
    picture = devlog / (post["slug"] + ("-small.webp" if post.get("small") else ".webp"))
    assert picture.read_bytes()[8:12] == b"WEBP", picture
PY
echo "demo content: installed, updated with deltas, devlog complete"
