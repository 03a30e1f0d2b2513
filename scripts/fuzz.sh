#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each one for a while.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]
#
# SECONDS_PER_TARGET defaults to 60; TARGET is answer, string_chunk, state_file or
# report_descriptor (default: all). The build goes to $KELVORA_FUZZ_BUILD_DIR (default
# build/fuzz). Each target starts from fuzz/corpus/<target>/ and grows a working corpus in the
# build folder. Every input that crashed is copied into fuzz/corpus/<target>/, where the
# ordinary test run replays it from then on. Exits 1 when a target crashed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: SECONDS_PER_TARGET must be a positive whole number, not '$seconds'" >&2
  exit 2
fi
all_targets=(answer string_chunk state_file report_descriptor)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ]; then
    echo "fuzz.sh: unknown target '$t' (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

bash scripts/setup-deps.sh --fuzz
build=${KELVORA_FUZZ_BUILD_DIR:-build/fuzz}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKELVORA_BUILD_FUZZERS=ON \
  -DKELVORA_BUILD_TESTS=OFF -DKELVORA_BUILD_GUI=OFF -DKELVORA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
crashed=0
summary=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  log="$build/fuzz-$t.log"
  echo "== $t: ${seconds} s"
  status=0
  "$build/fuzz/fuzz_$t" "$work" "fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  for found in "$artifacts"/*; do
    [ -e "$found" ] || continue
    cp "$found" "fuzz/corpus/$t/$(basename "$found")"
    echo "   kept $(basename "$found") in fuzz/corpus/$t/"
  done
  if [ "$status" -ne 0 ]; then
    crashed=1
    echo "   crashed; the log is $log:"
    grep -m 20 -E 'ERROR|invariant broken|runtime error|SUMMARY' "$log" | sed 's/^/   /' || true
  fi
  summary+=("$(printf '%-18s %12s executions  %s' "$t" "${runs:-?}" "$([ "$status" -eq 0 ] && echo ok || echo CRASHED)")")
  rm -f "$artifacts"/*
done

echo
echo "target             executions"
printf '%s\n' "${summary[@]}"
exit "$crashed"
