#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for SECONDS (default 30) from the
# seed corpus in fuzz/corpus; new inputs go to build/fuzz/corpus, findings to
# build/fuzz/findings. A longer run: ./scripts/fuzz.sh 3600
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz
mkdir -p build/fuzz/findings
for name in parser paths users_file wildcard session; do
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  cp -n fuzz/corpus/"$name"/* "$corpus"/
  extra=()
  if [[ $name == session ]]; then
    # Lines built from FTP words; no input runs for more than a few seconds,
    # so a longer one is a hang.
    extra=(-dict=fuzz/session.dict -timeout=20)
  fi
  echo "fuzz: $name for ${seconds}s"
  build/fuzz/"${name}_fuzz" -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
    "${extra[@]}" -artifact_prefix=build/fuzz/findings/"$name"- "$corpus" \
    2>build/fuzz/"$name".log ||
    { tail -n 40 build/fuzz/"$name".log; exit 1; }
  grep -E "stat::number_of_executed_units" build/fuzz/"$name".log || true
done
echo "fuzz: no findings"
