#!/usr/bin/env bash
# Runs a command with the environment ./test.sh gives the tests: the sanitizers' options (leak
# checks with the project's suppressions, undefined behaviour fatal) and a private runtime
# folder. ./test.sh runs ctest through it; to run one test binary by hand as ctest does, see
# CONTRIBUTING.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# Allocation stacks are walked with frame pointers (ASan's default): this project is built with
# them, so its frames are always named; only the gl tests load the GL driver, and they keep it
# loaded until the leak check (testing/KeepModulesLoaded.cpp), so a stack that starts in it names
# it. Walking every allocation with the unwind tables (fast_unwind_on_malloc=0) names every frame
# even through libraries without frame pointers, but costs the window tests a third to four fifths
# more processor time, and far more in gl tests, where Mesa's shader compiler allocates at every
# step; set it in ASAN_OPTIONS to rerun one binary so.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export MESA_SHADER_CACHE_DISABLE=true
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
exec "$@"
