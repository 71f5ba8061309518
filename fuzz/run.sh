#!/bin/sh
# Runs one fuzz target under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer for a while, starting from its committed seeds.
#
#   fuzz/run.sh TARGET [SECONDS]     e.g. fuzz/run.sh tar_archive 600
#   fuzz/run.sh list                 names the targets
#
# The build (clang, -DLUMEN_FUZZ=ON) goes to build/fuzz unless LUMEN_FUZZ_BUILD
# names another folder; JOBS caps the parallel compile. Inputs the fuzzer finds
# interesting collect in <build>/corpus/TARGET, never in the committed seeds;
# crashing inputs land in <build>/artifacts/TARGET/. Extra arguments after
# SECONDS go to libFuzzer unchanged (for instance -jobs=2 or -max_len=4096).
set -eu

ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARGETS="argument_value element_chunk texture_chunk tar_archive define_header text_reader connect_request query_request element_sync"

if [ $# -lt 1 ] || [ "$1" = list ]; then
    echo "usage: fuzz/run.sh TARGET [SECONDS] [libFuzzer options...]"
    echo "targets: $TARGETS"
    [ $# -ge 1 ] && exit 0 || exit 2
fi
TARGET=$1
SECONDS_TO_RUN=${2:-60}
[ $# -ge 2 ] && shift 2 || shift 1
case " $TARGETS " in
*" $TARGET "*) ;;
*) echo "unknown target '$TARGET'; targets: $TARGETS" >&2; exit 2 ;;
esac

BUILD=${LUMEN_FUZZ_BUILD:-$ROOT/build/fuzz}
JOBS=${JOBS:-2}
CLANG=${CLANG:-clang}
CLANGXX=${CLANGXX:-clang++}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_C_COMPILER="$CLANG" -DCMAKE_CXX_COMPILER="$CLANGXX" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMEN_FUZZ=ON -DLUMEN_SANITIZE=OFF -DLUMEN_TESTS=OFF \
        -DLUMEN_BENCH=OFF >"$BUILD.configure.log" 2>&1 || { cat "$BUILD.configure.log" >&2; exit 1; }
fi
cmake --build "$BUILD" -j "$JOBS" --target "fuzz_$TARGET"

CORPUS="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/$TARGET"
mkdir -p "$CORPUS" "$ARTIFACTS"
# Leaks are reported by LeakSanitizer at the end of each input; a slow input is
# a hang after 10 seconds; 2 GB of resident memory is an unbounded allocation.
exec "$BUILD/bin/fuzz_$TARGET" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$ARTIFACTS/" "$@" "$CORPUS" "$ROOT/fuzz/corpus/$TARGET"
