#!/usr/bin/env bash
# Builds the server and its tests (no window) with AddressSanitizer and
# UndefinedBehaviorSanitizer in build/asan and runs every test there.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/asan -G Ninja -DTOVASK_SANITIZE=ON -DTOVASK_BUILD_GUI=OFF >/dev/null
cmake --build build/asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan --output-on-failure -j "$(nproc)"
