#!/usr/bin/env bash
# Runs a command with the environment ./test.sh gives the tests: the sanitizers' options (leak
# checks with the project's suppressions, a full stack in every report, undefined behaviour
# fatal) and a private runtime folder. ./test.sh runs ctest through it; to run one test binary
# by hand as ctest does, see CONTRIBUTING.md.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# fast_unwind_on_malloc=0: the stack of every allocation is walked with the unwind tables, not
# the frame pointers, so a leak report names every frame even through libraries built without
# frame pointers or unloaded before the check.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:fast_unwind_on_malloc=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export MESA_SHADER_CACHE_DISABLE=true
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
exec "$@"
