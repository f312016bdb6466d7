#!/usr/bin/env bash
# Cross-compiles the Windows side with MinGW-w64: both programs and every test
# (needs the sources that scripts/windows-setup.sh fetches).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/windows
echo "windows cross-build: ok"
