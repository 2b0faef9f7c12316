#!/usr/bin/env bash
# Installs what the project needs, builds it with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test under a virtual X server, then
# replays and briefly runs the fuzzers.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=$(nproc)
build=build-test

# Line tables only: enough for sanitizer stack traces, and much cheaper to compile and link.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DTAVIN_SANITIZE=ON -DTAVIN_BENCH=ON
cmake --build "$build" -j "$jobs"

status=0
./scripts/test-env.sh xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 300 || status=$?

./scripts/fuzz.sh || status=$?

if [ "$status" -eq 0 ]; then
  echo "All tests passed."
else
  echo "Some tests failed." >&2
fi
exit "$status"
