#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each corpus, then fuzzes each
# target for a short bounded time. FUZZ_SECONDS sets that time (default 20), FUZZ_BUILD the
# build folder (default build-fuzz). A target's dictionary, <name>.dict beside its corpus
# folder, is used when present.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVIN_FUZZ=ON -DTAVIN_TESTS=OFF -DTAVIN_BENCH=OFF > /dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

status=0
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=$(find . -path "./build*" -prune -o -type d -name "${name#fuzz_}" -path "*/fuzz/corpus/*" -print | head -n 1)
  dict=$(find . -path "./build*" -prune -o -type f -name "${name#fuzz_}.dict" -path "*/fuzz/*" -print | head -n 1)
  options=()
  [ -n "$dict" ] && options+=("-dict=$dict")
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "== $name: corpus replay and ${seconds}s of fuzzing"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 "${options[@]}" "$work" \
      > "$work.log" 2>&1; then
    tail -n 40 "$work.log"
    status=1
  fi
  rm -rf "$work" "$work.log"
done
exit "$status"
