#!/bin/sh
# Runs one shell script end to end: run-script.sh QIRV SCRIPT [EXTRA-ARGS...]
#
# Each run gets a fresh home folder, removed afterwards, so that no script sees what another one stored.
# A script may name further qirv options on lines "# qirv-args: ..." (for instance a fixture storyboard);
# qirv runs in the script's folder, so such paths are written relative to it.
# Dates: a script's clock starts at the real current time unless it names a start, so every new script
# that checks a date, a countdown or an order time begins with "# qirv-args: --now 2016-04-05T09:00:00"
# (local time; the demo servers' sample dates follow that clock) and sees the same screens on every run.
# The exit status is qirv's: 0 when every line passed, 1 at the first failing line, 2 for bad arguments.
# A script that shows how qirv fails declares it: "# qirv-expect-status: N" and any number of
# "# qirv-expect-stderr: TEXT" lines; the run then passes (0) only when qirv ended with N and its standard
# error holds every TEXT. Lines "# qirv-expect-stdout: TEXT" ask the same of standard output (what commands
# answered and what other applications were handed, which "expect" does not see on the screen); without a
# declared status such a script is expected to end with 0.
set -u

if [ $# -lt 2 ]; then
    echo "usage: run-script.sh QIRV SCRIPT [EXTRA-ARGS...]" >&2
    exit 2
fi
absolute() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }
qirv=$(absolute "$1") || exit 2
script=$(absolute "$2") || exit 2
shift 2

if [ ! -x "$qirv" ]; then
    echo "run-script.sh: no executable at $qirv" >&2
    exit 2
fi
if [ ! -r "$script" ]; then
    echo "run-script.sh: cannot read $script" >&2
    exit 2
fi

home=$(mktemp -d "${TMPDIR:-/tmp}/qirv-e2e.XXXXXX") || exit 2
trap 'rm -rf "$home"' EXIT
trap 'exit 130' INT TERM

# Word splitting of the declared options is intended: they are plain words without spaces.
declared=$(sed -n 's/^# qirv-args: *//p' "$script" | tr '\n' ' ')

expected=$(sed -n 's/^# qirv-expect-status: *//p' "$script" | head -n 1)
name=$(basename "$script")

cd "$(dirname "$script")" || exit 2
if [ -z "$expected" ] && ! grep -q '^# qirv-expect-stdout: ' "$script"; then
    # shellcheck disable=SC2086
    "$qirv" --home "$home" --script "$script" $declared "$@"
    status=$?
    [ $status -ne 0 ] && echo "run-script.sh: $name failed with status $status" >&2
    exit $status
fi
[ -z "$expected" ] && expected=0

output="$home.stdout"
errors="$home.stderr"
trap 'rm -rf "$home" "$output" "$errors"' EXIT
# shellcheck disable=SC2086
"$qirv" --home "$home" --script "$script" $declared "$@" >"$output" 2>"$errors"
status=$?
cat "$output"
cat "$errors" >&2
if [ "$status" != "$expected" ]; then
    echo "run-script.sh: $name ended with status $status, expected $expected" >&2
    exit 1
fi
# Every TEXT of the script's "# qirv-expect-KIND: TEXT" lines must be in FILE (STREAM names it).
missing=0
holds() {
    kind=$1 file=$2 stream=$3
    sed -n "s/^# qirv-expect-$kind: //p" "$script" > "$home.wanted"
    while IFS= read -r wanted; do
        if ! grep -qF -- "$wanted" "$file"; then
            echo "run-script.sh: $name: $stream lacks \"$wanted\"" >&2
            missing=1
        fi
    done < "$home.wanted"
    rm -f "$home.wanted"
}
holds stdout "$output" "standard output"
holds stderr "$errors" "standard error"
exit $missing
