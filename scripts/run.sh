#!/usr/bin/env bash
# Sets up, builds and runs the window program.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -x build/tovask-ftp ]; then
  exec build/tovask-ftp "$@"
else
  exec build/tovask-ftpd "$@"
fi
