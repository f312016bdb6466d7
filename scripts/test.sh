#!/usr/bin/env bash
# Sets up, builds and runs every test; then the same for the Windows side,
# under Wine (scripts/windows-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
./scripts/windows-test.sh
