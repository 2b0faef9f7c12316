#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, replays each corpus, then fuzzes each target for a
# short bounded time, several targets at once. FUZZ_SECONDS sets that time (default 20),
# FUZZ_BUILD the build folder (default build-fuzz), FUZZ_JOBS how many targets run at once
# (default: the number of cores), FUZZ_TARGETS the patterns of target names to run, separated by
# spaces (default: all).
# A target's dictionary, <name>.dict beside its corpus folder, is used when present.
# Any finding (a memory fault, a leak, undefined behaviour, a time-out) fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-$(nproc)}
read -r -a patterns <<< "${FUZZ_TARGETS:-*}"
# The fuzz build stops at undefined behaviour itself (-fno-sanitize-recover); these keep the
# report readable and the other sanitizers' findings fatal too.
# Options given in the environment are merged in, each replacing only the default of its key.
# shellcheck source=scripts/sanitizer-options.sh
. scripts/sanitizer-options.sh
UBSAN_OPTIONS=$(merge_options "print_stacktrace=1:halt_on_error=1" "${UBSAN_OPTIONS:-}")
ASAN_OPTIONS=$(merge_options "detect_leaks=1" "${ASAN_OPTIONS:-}")
# The tests' suppressions: a target's own leaks, in the libraries its code runs under too, fail it as
# they fail the tests (the targets that run Qt load its font configuration before they start,
# controls/fuzz/FuzzObjects.h says why).
LSAN_OPTIONS=$(merge_options "suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" "${LSAN_OPTIONS:-}")
export UBSAN_OPTIONS ASAN_OPTIONS LSAN_OPTIONS

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVIN_FUZZ=ON -DTAVIN_TESTS=OFF -DTAVIN_BENCH=OFF > /dev/null
cmake --build "$build" --target fuzzers -j "$(nproc)"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# What a finding's input is kept as, to replay it: <target> <file>.
findings="$(realpath "$build")/findings"
mkdir -p "$findings"

# Replays the corpus of one target and fuzzes it; its output goes to $logs/<name>.log and a
# failure leaves $logs/<name>.failed.
run_one() {
  local target=$1 name corpus dict work
  name=$(basename "$target")
  corpus=$(find . -path "./build*" -prune -o -type d -name "${name#fuzz_}" -path "*/fuzz/corpus/*" -print | head -n 1)
  dict=$(find . -path "./build*" -prune -o -type f -name "${name#fuzz_}.dict" -path "*/fuzz/*" -print | head -n 1)
  local options=()
  [ -n "$dict" ] && options+=("-dict=$dict")
  work=$(mktemp -d)
  [ -n "$corpus" ] && cp -r "$corpus"/. "$work"/
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "${options[@]}" "$work" > "$logs/$name.log" 2>&1; then
    touch "$logs/$name.failed"
  fi
  rm -rf "$work"
}

running=0
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  chosen=false
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2254
    case $(basename "$target") in $pattern) chosen=true ;; esac
  done
  $chosen || continue
  echo "== $(basename "$target"): corpus replay and ${seconds}s of fuzzing"
  run_one "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for log in "$logs"/*.log; do
  [ -e "$log" ] || continue
  name=$(basename "$log" .log)
  if [ -e "$logs/$name.failed" ]; then
    echo "== $name FAILED:"
    tail -n 40 "$log"
    status=1
  else
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    edges=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | grep -o '[0-9]*$' || true)
    echo "== $name passed: ${runs:-?} inputs, ${edges:-?} edges"
  fi
done
exit "$status"
