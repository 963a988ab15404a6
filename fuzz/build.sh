#!/usr/bin/env bash
# Builds every fuzz target (fuzz/fuzz_targets.cmake) with clang, libFuzzer,
# ASan and UBSan into build/fuzz. Needs the --all packages of scripts/setup.
# Run one, e.g. for ten minutes, with the committed seeds as a second, read-only
# corpus (new inputs go to the first folder):
#   mkdir -p build/fuzz/corpus/news_fuzz
#   build/fuzz/news_fuzz -max_total_time=600 build/fuzz/corpus/news_fuzz fuzz/corpus/news_fuzz
# An input that breaks a target goes to fuzz/found/<target>/ with its fix: the
# ordinary test run replays it (tests/fuzz). fuzz/seeds/<target>.py writes the
# committed seeds of fuzz/corpus/<target> again.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j "$(nproc)"
