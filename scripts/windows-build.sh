#!/usr/bin/env bash
# Cross-compiles and links the Windows side with MinGW-w64 (no tests run there).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DTOVASK_BUILD_TESTS=OFF -DTOVASK_BUILD_GUI=OFF >/dev/null
cmake --build build/windows
echo "windows cross-build: ok"
