#!/bin/sh
# Runs shell scripts one after another with one home folder, as one person's runs of qirv follow each other:
#   run-sessions.sh QIRV [--standalone QIRV_DEMO_SERVERS] SCRIPT...
#
# Without --standalone every run starts the demo servers inside the shell, which keep their world in the home.
# With it, the standalone demo servers are started with one state folder before each script and stopped with
# SIGTERM after it, and qirv is run with the command line they print (their addresses, their payment service and
# their merchant key). Scripts name further options on "# qirv-args: ..." lines, as for run-script.sh.
# The exit status is 0 when every script passed, 1 at the first that failed, 2 for bad arguments.
set -u

usage() {
    echo "usage: run-sessions.sh QIRV [--standalone QIRV_DEMO_SERVERS] SCRIPT..." >&2
    exit 2
}
absolute() { (cd "$(dirname "$1")" && printf '%s/%s\n' "$(pwd)" "$(basename "$1")"); }

[ $# -ge 2 ] || usage
qirv=$(absolute "$1") || exit 2
shift
servers=
if [ "$1" = "--standalone" ]; then
    [ $# -ge 3 ] || usage
    servers=$(absolute "$2") || exit 2
    shift 2
fi
for program in "$qirv" $servers; do
    [ -x "$program" ] || { echo "run-sessions.sh: no executable at $program" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/qirv-sessions.XXXXXX") || exit 2
pid=
cleanup() {
    [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null && wait "$pid"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir "$work/home" "$work/state"

# Starts the standalone servers and keeps the command line they print for qirv in $command_line.
start_servers() {
    rm -f "$work/printed"
    mkfifo "$work/printed" || exit 2
    "$servers" --state "$work/state" >"$work/printed" &
    pid=$!
    command_line=
    # The lines are read as the servers print them; the end of their output before the shell's command line
    # means they did not start. They print nothing after it.
    while IFS= read -r line; do
        echo "servers: $line" >&2
        case "$line" in
        shell:*)
            command_line=${line#*qirv }
            break
            ;;
        esac
    done <"$work/printed"
    [ -n "$command_line" ] || { echo "run-sessions.sh: the standalone demo servers did not start" >&2; exit 1; }
}

for script in "$@"; do
    script=$(absolute "$script") || exit 2
    [ -r "$script" ] || { echo "run-sessions.sh: cannot read $script" >&2; exit 2; }
    name=$(basename "$script")
    set --
    if [ -n "$servers" ]; then
        start_servers
        # The printed command line quotes its words for a shell.
        eval "set -- $command_line"
    fi
    declared=$(sed -n 's/^# qirv-args: *//p' "$script" | tr '\n' ' ')
    # shellcheck disable=SC2086
    (cd "$(dirname "$script")" && "$qirv" --home "$work/home" --script "$script" $declared "$@")
    status=$?
    if [ -n "$pid" ]; then
        kill -TERM "$pid" && wait "$pid"
        stopped=$?
        pid=
        [ $stopped -eq 0 ] || { echo "run-sessions.sh: the standalone demo servers ended with $stopped" >&2; exit 1; }
    fi
    [ $status -eq 0 ] || { echo "run-sessions.sh: $name failed with status $status" >&2; exit 1; }
done
exit 0
