# SPDX-License-Identifier: MIT
# Sourced by scripts/demo and debian/tests/road: one step of a walk through the
# programs, found on PATH.
#
#   step STATUS PROGRAM ARGS...
#       Prints "$ PROGRAM ARGS...", runs it, and returns when it exits with STATUS;
#       otherwise says so on standard error (prefixed by $step_caller) and exits 1.
#       kestrum and tolvane exit with 1 when they did their job and 0 when they did
#       not: the reverse of the common convention, kept on purpose (see README);
#       mid2mus and brennock keep the common one.

step_caller=${step_caller:-${0##*/}}

step() {
    local expected=$1 status=0
    shift
    echo "\$ $*"
    "$@" || status=$?
    if [ "$status" -ne "$expected" ]; then
        echo "$step_caller: '$*' did not do its job (exit status $status, not $expected)" >&2
        exit 1
    fi
    echo
}
