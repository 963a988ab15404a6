#!/usr/bin/env bash
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang, libFuzzer, ASan and
# UBSan into build/fuzz. Needs the --all packages of scripts/setup.
# Run one, e.g. for ten minutes:
#   build/fuzz/delta_fuzz -max_total_time=600 build/fuzz/corpus/delta_fuzz
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$(nproc)"

# Seed corpora: fuzz/seeds/<target>.py, when present, writes seed inputs into
# the folder it is given.
for seeds in fuzz/seeds/*.py; do
  [[ -e "$seeds" ]] || continue
  target="$(basename "$seeds" .py)"
  mkdir -p "build/fuzz/corpus/$target"
  python3 "$seeds" "build/fuzz/corpus/$target"
done
