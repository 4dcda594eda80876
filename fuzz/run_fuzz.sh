#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS (default
# 60), all at once, from seeds the fixture writer makes. Fails on any crash,
# sanitizer report, leak, timeout or out-of-memory; the failing input is kept
# under FUZZ_WORK/<target>/artifacts and belongs in fuzz/regression/<target>/.
#   fuzz/run_fuzz.sh [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${FUZZ_SECONDS:-60}"
build="${FUZZ_BUILD:-build-fuzz}"
if [ -n "${FUZZ_WORK:-}" ]; then
  work="$FUZZ_WORK"
else
  work="$(mktemp -d -t stripconv-fuzz.XXXXXX)"
  # A clean run leaves nothing behind; a failed one keeps its inputs and logs.
  trap '[ "${failed:-1}" = 0 ] && rm -rf "$work"' EXIT
fi
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(model_loader skeleton_loader conversion mesh_reader pose_reader iqm_reader)

CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
"$build/make_seeds" "$work/seeds"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  # Replayed regression inputs join the seeds, so old faults are tried first.
  seeds=("$work/seeds/$t")
  [ -d "fuzz/regression/$t" ] && seeds+=("fuzz/regression/$t")
  "$build/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" \
    "$work/$t/corpus" "${seeds[@]}" >"$work/$t/log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then status=ok; else status=FAILED; failed=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$t/log" | grep -o '[0-9]*$' || true)
  speed=$(grep -o 'exec/s: [0-9]*' "$work/$t/log" | tail -1 | grep -o '[0-9]*$' || true)
  echo "fuzz $t: $status, ${runs:-?} runs, ${speed:-?} exec/s in ${seconds} s"
  if [ "$status" = FAILED ]; then
    grep -E 'ERROR|SUMMARY|Test unit written' "$work/$t/log" | head -20 >&2 || true
    echo "full log: $work/$t/log" >&2
  fi
done
exit "$failed"
