#!/usr/bin/env bash
# Load benchmark of the reference account server: one real quenrith-server
# process with the interactive Argon2 cost, and a client of ours on the same
# machine. Usage: bench/server/run.sh [SECONDS per phase, default 5]
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset default >/dev/null
cmake --build --preset default --target quenrith-server server_bench >/dev/null
build/default/bench/server/server_bench build/default/tools/server/quenrith-server "${1:-5}"
