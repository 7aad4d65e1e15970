#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang, the address and
# undefined-behaviour sanitizers into ./build-fuzz and runs each on its corpus.
#   tools/fuzz.sh 60          every target for 60 s (new inputs go to build-fuzz/corpus)
#   tools/fuzz.sh 60 NAME...  only the targets named
#   tools/fuzz.sh --smoke     every target for a few seconds: what the test command runs
#   tools/fuzz.sh --seeds     rewrites the seed corpus of fuzz/corpus from the code
# A crash, a leak, a sanitizer report or a time-out ends the run with a failure;
# the input that caused it is left in build-fuzz/artifacts. Copy it into
# fuzz/corpus/TARGET/ as a regression case once the parser is mended.
set -eu
cd "$(dirname "$0")/.."
root=$PWD

seconds=60
mode=run
case "${1:-}" in
--smoke) mode=smoke; seconds="${VTN_FUZZ_SMOKE_SECONDS:-3}"; shift ;;
--seeds) mode=seeds; shift ;;
--build) mode=build; shift ;;
[0-9]*) seconds=$1; shift ;;
"") ;;
*) echo "usage: $0 [SECONDS [TARGET...] | --smoke | --seeds | --build]" >&2; exit 2 ;;
esac

./tools/setup-debian.sh
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}" CCACHE_NOHASHDIR=1
build=build-fuzz
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
if [ ! -f $build/CMakeCache.txt ]; then
    # Debug keeps Q_ASSERT: a broken assumption is a finding too.
    cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DVTN_BUILD_TESTS=OFF -DVTN_BUILD_BENCH=OFF -DVTN_BUILD_FUZZERS=ON >/dev/null
fi
# Only the libraries the targets need are built (the simulator only for
# the seeds).
if [ "$mode" = seeds ] || [ "$mode" = build ]; then
    nice -n 10 cmake --build $build -j"${JOBS:-2}" --target fuzzers vtn_fuzzseeds
else
    nice -n 10 cmake --build $build -j"${JOBS:-2}" --target fuzzers
fi
[ "$mode" = build ] && exit 0

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$(command -v llvm-symbolizer || true)}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export QT_QPA_PLATFORM=offscreen

if [ "$mode" = seeds ]; then
    rm -rf $build/seeds
    ./$build/fuzz/vtn_fuzzseeds $build/seeds
    for dir in $build/seeds/*; do
        t=$(basename "$dir")
        mkdir -p fuzz/corpus/"$t"
        # Keep the regression cases; replace the seeds.
        find fuzz/corpus/"$t" -type f ! -name 'crash-*' ! -name 'leak-*' ! -name 'timeout-*' ! -name 'oom-*' -delete
        cp "$dir"/* fuzz/corpus/"$t"/
        echo "$t: $(ls "$dir" | wc -l) seeds"
    done
    exit 0
fi

targets="$*"
[ -n "$targets" ] || targets=$(cd fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
mkdir -p $build/artifacts
failed=""
for t in $targets; do
    work=$build/corpus/$t
    mkdir -p "$work"
    log=$build/$t.log
    # A known leak of Qt's JSON parser: see fuzz/lsan.supp.
    lsan="${LSAN_OPTIONS:-}"
    [ "$t" = fuzz_online ] && lsan="suppressions=$root/fuzz/lsan.supp:print_suppressions=0"
    # New inputs go to the work corpus, never into the repository.
    if LSAN_OPTIONS="$lsan" nice -n 10 ./$build/fuzz/"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix=$build/artifacts/"$t"- \
        "$work" fuzz/corpus/"$t" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$t: ok, ${runs:-?} runs in ${seconds} s"
    else
        echo "$t: FAILED (log: $log)"
        grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5
        failed="$failed $t"
    fi
done
if [ -n "$failed" ]; then
    echo "failed:$failed (inputs in $build/artifacts)" >&2
    exit 1
fi
