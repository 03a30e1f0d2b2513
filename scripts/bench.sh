#!/usr/bin/env bash
# Builds the benchmark programs (RelWithDebInfo, in build-bench/) and runs them all, then prints
# one table. Every figure is a ratio to a baseline or a budget taken in the same run, because the
# machine may be shared: read the load average printed at the top and bottom with the figures.
#
#   scripts/bench.sh [--quick]
#
# --quick: fewer rounds and a 10-second idle measurement instead of 60 seconds, for a look while
# working; the figures in docs/performance.md come from a full run.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    *) echo "bench.sh: unknown option $arg (usage: scripts/bench.sh [--quick])" >&2; exit 2 ;;
  esac
done

build=build-bench
bash scripts/setup-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVORA_BUILD_BENCHMARKS=ON >/dev/null
cmake --build "$build" -j2 --target kelvora-bench-protocol kelvora-bench-startup kelvora-bench-idle \
  kelvora-bench-ctl kelvora-bench-file-reader kelvora-bench-layout

if [ "$quick" = 1 ]; then
  protocol_args=(--rounds 5 --readback-rounds 100)
  ctl_args=(--runs 5)
  startup_args=(--runs 5)
  idle_args=(--seconds 10)
  reader_args=(--runs 2)
  layout_args=(--runs 3)
else
  protocol_args=(--rounds 20 --readback-rounds 500)
  ctl_args=(--runs 20)
  startup_args=(--runs 20)
  idle_args=(--seconds 60)
  reader_args=(--runs 5)
  layout_args=(--runs 20)
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
"$build/bench/kelvora-bench-protocol" "${protocol_args[@]}" | tee -a "$rows"
"$build/bench/kelvora-bench-ctl" "${ctl_args[@]}" | tee -a "$rows"
"$build/bench/kelvora-bench-startup" "${startup_args[@]}" | tee -a "$rows"
"$build/bench/kelvora-bench-idle" "${idle_args[@]}" | tee -a "$rows"
"$build/bench/kelvora-bench-file-reader" "${reader_args[@]}" | tee -a "$rows" || true
"$build/bench/kelvora-bench-layout" "${layout_args[@]}" | tee -a "$rows"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Benchmark | Measured | Baseline | Ratio | Goal | Verdict"
echo "--- | --- | --- | --- | --- | ---"
cat "$rows"
if grep -q ' | MISSED$' "$rows"; then
  echo
  echo "bench.sh: a goal was missed (see the rows marked MISSED)"
fi
