#!/bin/sh
# Runs every fuzzing program of the "fuzz" preset for a bounded time, one after the other, and states how
# many inputs each ran. Usage: fuzz/run.sh BUILD_DIR SECONDS_EACH [TARGET...]
# FUZZ_FORK=N (default 1) runs each target in libFuzzer's fork mode with N worker processes (plus the parent,
# which mostly waits); the count is then the sum over the workers, as the parent reports it.
# Each keeps its growing corpus in BUILD_DIR/corpus/<target> (seeded from fuzz/corpus/<target>) and writes
# any input that fails into BUILD_DIR/artifacts/<target>/; such an input belongs in fuzz/regressions/<target>/
# (the test suite replays it) once the fault is mended.
set -u
build=${1:?build folder}
seconds=${2:?seconds for each target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"json_reply property_list storyboard incoming_url url_text picture web_page screens"}
fork=${FUZZ_FORK:-1}

# Options of one target.
options() {
    case $1 in
    # Both keep state between inputs on purpose (the launched application; the parsed-document cache), so
    # nearly every input ends with more memory allocated than before. libFuzzer then runs a whole leak check
    # after each one (20 times slower) until it gives up by itself after 1,000 of them.
    screens | storyboard) echo "-detect_leaks=0 -max_len=262144" ;;
    # Pictures worth fuzzing are small; the size limit is checked from the header whatever the length.
    picture) echo "-max_len=65536" ;;
    *) echo "-max_len=262144" ;;
    esac
}

status=0
for target in $targets; do
    program="$build/fuzz/fuzz_$target"
    [ -x "$program" ] || { echo "$target: not built ($program)"; status=1; continue; }
    mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
    log="$build/artifacts/$target/last-run.log"
    parallel=""
    [ "$fork" -gt 1 ] && parallel="-fork=$fork"
    # shellcheck disable=SC2046
    "$program" $parallel -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 $(options "$target") \
        -print_final_stats=1 -artifact_prefix="$build/artifacts/$target/" \
        "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1
    code=$?
    if [ "$fork" -gt 1 ]; then
        # The parent's "#N: cov: ..." lines carry the total of the workers' runs merged so far (the last
        # jobs' runs, cut short at the end, are not in it: the count errs low).
        runs=$(grep -o '^#[0-9]*:' "$log" | tr -dc '0-9\n' | tail -n 1)
    else
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
    fi
    if [ "$code" -eq 0 ]; then
        echo "$target: ${runs:-?} inputs in ${seconds} s with $fork worker(s), no finding"
    else
        echo "$target: FAILED after ${runs:-?} inputs (exit $code); see $log and $build/artifacts/$target/"
        status=1
    fi
done
exit $status
