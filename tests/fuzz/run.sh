#!/usr/bin/env bash
# Builds the readers' fuzz targets (clang-14, libFuzzer, ASan, UBSan) and runs each for a bounded
# time, starting from its committed corpus (corpus/TARGET, which also keeps every input that once
# broke a reader). A crash, a leak, an allocation over 256 MB, memory over 1 GB or one input
# taking over 10 s fails the run; the input is kept in the build's artifacts folder.
#   run.sh BUILD_DIR [SECONDS_EACH] [TARGET...]      targets: xls package xlsx ods csv
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
build=${1:?usage: run.sh BUILD_DIR [SECONDS_EACH] [TARGET...]}
seconds=${2:-45}
shift $(( $# < 2 ? $# : 2 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(xls package xlsx ods csv)

if [ -n "${WAYBILL_NEEDS:-}" ]; then
  "$WAYBILL_NEEDS" "fuzzing the spreadsheet readers" programs clang++-14 ||
    exit $?
  "$WAYBILL_NEEDS" "fuzzing the spreadsheet readers" files /usr/lib/llvm-14/lib/libFuzzer.a \
    /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.asan-x86_64.a || exit $?
fi

mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWAYBILL_FUZZ=ON -DBUILD_TESTING=OFF -DWAYBILL_BENCH=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; echo "FAIL: configuring the fuzz build"; exit 1; }
cmake --build "$build" -j"$(nproc)" >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log"; echo "FAIL: building the fuzz targets"; exit 1; }

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$build/artifacts"
passed=0
failed=0
for target in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$build/fuzz_$target.log"
  "$build/bin/fuzz_$target" "$scratch" "$here/corpus/$target" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=1024 -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" >"$log" 2>&1
  status=$?
  rm -rf "$scratch"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  if [ $status -eq 0 ]; then
    echo "fuzz_$target: ${runs:-?} inputs in ${seconds} s, no fault"
    passed=$((passed + 1))
  else
    echo "FAIL: fuzz_$target (exit $status); the input is in $build/artifacts:"
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -n 20
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ $failed -eq 0 ]
