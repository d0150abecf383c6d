#!/bin/sh
# Runs every fuzzing program of the "fuzz" preset for a bounded time, one after the other, and states how
# many inputs each ran. Usage: fuzz/run.sh BUILD_DIR SECONDS_EACH [TARGET...]
# Each keeps its growing corpus in BUILD_DIR/corpus/<target> (seeded from fuzz/corpus/<target>) and writes
# any input that fails into BUILD_DIR/artifacts/<target>/; such an input belongs in fuzz/regressions/<target>/
# (the test suite replays it) once the fault is mended.
set -u
build=${1:?build folder}
seconds=${2:?seconds for each target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"json_reply property_list storyboard incoming_url url_text picture screens"}
status=0
for target in $targets; do
    program="$build/fuzz/fuzz_$target"
    [ -x "$program" ] || { echo "$target: not built ($program)"; status=1; continue; }
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    log="$build/artifacts/$target/last-run.log"
    "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=262144 \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
        "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1
    code=$?
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
    if [ "$code" -eq 0 ]; then
        echo "$target: ${runs:-?} inputs in ${seconds} s, no finding"
    else
        echo "$target: FAILED after ${runs:-?} inputs (exit $code); see $log and $build/artifacts/$target/"
        status=1
    fi
done
exit $status
