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
# step; set it in ASAN_OPTIONS to rerun one binary so. Options given in ASAN_OPTIONS, LSAN_OPTIONS
# and UBSAN_OPTIONS are merged into the defaults below, each replacing only the default of its key.
#
# The runtime's record of each thread's dynamic TLS blocks (intercept_tls_get_addr) is off. When
# it cannot tell the C library's version, it takes a block that malloc placed 16 bytes into a page
# for one with a header before it and reads a start and a size from that header; the leak check
# then scans that false range and the check itself crashes ("Tracer caught signal 11"). The gl
# tests hit it now and then when the GL driver's compiler first touches its thread-local data.
# Without the record the blocks are still scanned: they are heap blocks the C library's table of
# each thread's blocks points to, and that table is reached from the thread's own TLS.
# shellcheck source=scripts/sanitizer-options.sh
. "$root/scripts/sanitizer-options.sh"
ASAN_OPTIONS=$(merge_options "detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0" "${ASAN_OPTIONS:-}")
LSAN_OPTIONS=$(merge_options "suppressions=$root/scripts/lsan.supp:print_suppressions=0" "${LSAN_OPTIONS:-}")
UBSAN_OPTIONS=$(merge_options "print_stacktrace=1:halt_on_error=1" "${UBSAN_OPTIONS:-}")
export ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
export MESA_SHADER_CACHE_DISABLE=true
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
exec "$@"
