#!/usr/bin/env bash
# Sets up, builds and runs every test; then the same for the Windows side,
# under Wine (scripts/windows-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
# The Debian package: lintian, its contents, the port-21 capability.
./scripts/package-check.sh build
# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
./scripts/sanitize.sh
# Each fuzzer for a bounded time.
./scripts/fuzz.sh 30
# The Windows programs, their tests under Wine, and the zip.
./scripts/windows-test.sh
