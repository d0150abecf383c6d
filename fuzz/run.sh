#!/bin/sh
# Runs every fuzzing program of the "fuzz" preset for a bounded time, one after the other, and states how
# many inputs each ran. Usage: fuzz/run.sh BUILD_DIR SECONDS_EACH [TARGET...]
# FUZZ_RUNS=N stops each target after N inputs, or at SECONDS_EACH, whichever comes first.
# FUZZ_FORK=N (default 1) runs each target in libFuzzer's fork mode with N worker processes (plus the parent,
# which mostly waits); the count is then the sum over the workers, as the parent reports it.
# Each keeps its growing corpus in BUILD_DIR/corpus/<target> (seeded from fuzz/corpus/<target>) and writes
# any input that fails into BUILD_DIR/artifacts/<target>/; such an input belongs in fuzz/regressions/<target>/
# (the test suite replays it) once the fault is mended, and is then removed from there.
#
# Every input left in BUILD_DIR/artifacts/<target>/ is listed after the run, with what it is and whether it
# fails again when run alone, and makes the run fail, whatever libFuzzer's own exit status says: in fork mode
# libFuzzer passes over timeouts and out-of-memory ends of its workers, never looks at the workers still
# running when it stops, and runs its merges in processes whose crashes it does not report, yet each of them
# leaves its input here.
set -u
build=${1:?build folder}
seconds=${2:?seconds for each target}
shift 2
here=$(cd "$(dirname "$0")" && pwd)
targets=${*:-"json_reply property_list storyboard incoming_url url_text picture web_page screens"}
fork=${FUZZ_FORK:-1}
# FUZZ_RUNS=N also stops a target after N inputs (in fork mode counted as the parent merges its workers' jobs).
runs_limit=${FUZZ_RUNS:-}

# Options of one target.
options() {
    case $1 in
    # Both keep state between inputs on purpose (the launched application; the parsed-document cache), so
    # nearly every input ends with more memory allocated than before. libFuzzer then runs a whole leak check
    # after each one (20 times slower) until it gives up by itself after 1,000 of them.
    storyboard) echo "-detect_leaks=0 -max_len=262144" ;;
    # An input of the screens runs a whole screen, tens of thousands of coverage features. libFuzzer's default
    # (entropic) schedule books each of them against its list of rare features after every input, which took
    # most of the time: the plain schedule runs five times as many inputs and finds more.
    screens) echo "-detect_leaks=0 -entropic=0 -max_len=262144" ;;
    # Pictures worth fuzzing are small; the size limit is checked from the header whatever the length.
    picture) echo "-max_len=65536" ;;
    *) echo "-max_len=262144" ;;
    esac
}

# What libFuzzer names an input by: the first word of the file name.
kind() {
    case $1 in
    crash-*) echo "a crash, sanitizer report or failed check" ;;
    leak-*) echo "a leak report" ;;
    timeout-*) echo "longer than the time-out for one input" ;;
    oom-*) echo "over the memory limit" ;;
    slow-unit-*) echo "a slow input" ;;
    *) echo "not named by libFuzzer" ;;
    esac
}

# Lists the inputs in a target's artifact folder (not the run's own log); returns 1 when
# there is any. Each is run alone once more: one that passes then depended on what ran before it or on the
# machine (a flaky input, a worker killed for time or memory) rather than on its bytes alone.
report_artifacts() {
    program=$1 target=$2 folder=$3 since=$4
    found=0
    # The replays' own failures are written elsewhere and dropped.
    scratch=$(mktemp -d)
    for path in "$folder"/*; do
        file=$(basename "$path")
        case $file in last-run.log | *.replay.log) continue ;; esac
        [ -f "$path" ] || continue
        found=1
        age="left from an earlier run"
        [ -n "$(find "$path" -newer "$since")" ] && age="new"
        # shellcheck disable=SC2046
        if "$program" -timeout=20 -rss_limit_mb=2560 $(options "$target") -artifact_prefix="$scratch/" \
            "$folder/$file" >"$folder/$file.replay.log" 2>&1; then
            replay="passes when run alone (see $folder/$file.replay.log)"
        else
            replay="fails again when run alone (see $folder/$file.replay.log)"
        fi
        echo "$target:   $folder/$file ($age): $(kind "$file"); $replay"
    done
    rm -rf "$scratch"
    return $found
}

status=0
for target in $targets; do
    program="$build/fuzz/fuzz_$target"
    [ -x "$program" ] || { echo "$target: not built ($program)"; status=1; continue; }
    folder="$build/artifacts/$target"
    mkdir -p "$build/corpus/$target" "$folder"
    # Replay logs of an earlier report go; the inputs themselves stay until someone moves them.
    rm -f "$folder"/*.replay.log
    log="$folder/last-run.log"
    started="$folder/.run-started"
    touch "$started"
    began=$(date +%s)
    parallel=""
    [ "$fork" -gt 1 ] && parallel="-fork=$fork"
    [ -n "$runs_limit" ] && parallel="$parallel -runs=$runs_limit"
    # shellcheck disable=SC2046,SC2086
    "$program" $parallel -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 $(options "$target") \
        -print_final_stats=1 -artifact_prefix="$folder/" \
        "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1
    code=$?
    took=$(($(date +%s) - began))
    if [ "$fork" -gt 1 ]; then
        # The parent's "#N: cov: ..." lines carry the total of the workers' runs merged so far (the last
        # jobs' runs, cut short at the end, are not in it: the count errs low).
        runs=$(grep -o '^#[0-9]*:' "$log" | tr -dc '0-9\n' | tail -n 1)
    else
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1)
    fi
    listing=$(report_artifacts "$program" "$target" "$folder" "$started")
    left=$?
    if [ "$code" -eq 0 ] && [ "$left" -eq 0 ]; then
        echo "$target: ${runs:-?} inputs in ${took} s with $fork worker(s), no finding"
    elif [ "$code" -eq 0 ]; then
        echo "$target: ${runs:-?} inputs in ${took} s with $fork worker(s); libFuzzer reported no finding," \
            "but inputs are left in $folder/:"
        echo "$listing"
        status=1
    else
        echo "$target: FAILED after ${runs:-?} inputs (exit $code); see $log and $folder/"
        [ "$left" -ne 0 ] && echo "$listing"
        status=1
    fi
done
exit $status
