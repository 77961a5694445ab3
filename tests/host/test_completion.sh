#!/bin/bash
# The bash completion of chiplark: subcommands, options per subcommand,
# option values (channel groups after a comma), NSF files and folders.
set -u
source "$1"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" && touch a.nsf b.NSFE c.txt && mkdir sub
fail=0
expect() {
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _chiplark
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ $got != "$want " ]]; then
        echo "for '$*': expected '$want', got '$got'"
        fail=1
    fi
}
expect "export" chiplark ex
expect "--scan --seconds --silence" chiplark list --s
expect "--force --format" chiplark export a.nsf --fo
expect "square1,triangle" chiplark export a.nsf --mute square1,tr
expect "lowpass" chiplark play a.nsf --filter l
expect "a.nsf b.NSFE sub" chiplark list ""
expect "sub" chiplark export a.nsf --all -o ""
expect "sub" chiplark export a.nsf --stems -o ""
expect "--width" chiplark picture a.nsf --w
expect "a.nsf b.NSFE c.txt sub" chiplark export a.nsf -o ""
exit $fail
