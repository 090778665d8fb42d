#!/bin/bash
# The bash completion of sentrack-cli: valid bash, and it offers exactly the
# commands the program's help lists, and for each command the long options
# its help lists. Usage: CompletionTest.sh COMPLETION-FILE SENTRACK-CLI
set -u
completion=$1
cli=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

bash -n "$completion" || { echo "FAIL: $completion is not valid bash" >&2; exit 1; }
# shellcheck source=/dev/null
source "$completion"
complete -p sentrack-cli >/dev/null || fail "sourcing $completion registers no completion for sentrack-cli"

# What the completion offers for the words (the last one is completed).
offered() {
    COMP_WORDS=(sentrack-cli "$@")
    COMP_CWORD=$#
    COMP_LINE="sentrack-cli $*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _sentrack_cli 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sort
}
# The names in the "Commands:" section of a help, and the long options of its
# "Options:" section.
help_commands() { "$cli" --lang en "$@" --help | sed -n '/^Commands:/,/^$/p' | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p' | sort; }
help_options() { "$cli" --lang en "$@" --help | sed -n '/^Options:/,/^$/p' | grep -o -- '--[a-z][a-z-]*' | sort -u; }
expect_same() {
    local what=$1 expected=$2 actual=$3
    [[ -n $expected ]] || fail "$what: the help lists nothing"
    [[ $expected == "$actual" ]] || fail "$what: expected [$(echo $expected)], offered [$(echo $actual)]"
}
expect_within() {
    local what=$1 wanted=$2 offered=$3 word
    for word in $wanted; do
        grep -qx -- "$word" <<<"$offered" || fail "$what: $word is not offered"
    done
}

commands=$(help_commands)
expect_same "commands" "$commands" "$(offered '')"
expect_same "commands beginning with s" "$(grep '^s' <<<"$commands")" "$(offered s)"
expect_within "global options" "$(help_options)" "$(offered --)"
expect_same "--lang" "$(printf 'de\nen\n')" "$(offered --lang '')"
# Global options before the command do not hide it.
expect_within "diff after --lang en" "--raw --yes" "$(offered --lang en diff --)"

for command in $commands; do
    if [[ $command == reg ]]; then
        operations=$(help_commands reg)
        expect_within "reg" "$operations" "$(offered reg '')"
        for operation in $operations; do
            expect_within "reg $operation" "$(help_options reg "$operation")" "$(offered reg "$operation" --)"
        done
        continue
    fi
    expect_within "$command" "$(help_options "$command")" "$(offered "$command" --)"
done
expect_within "reg add /" "/v /ve /t /d /f" "$(offered reg add /)"
expect_within "reg add /t" "REG_SZ REG_DWORD" "$(offered reg add /t '')"
expect_same "snapshot" "$(printf 'delete\ninfo\ntake\n')" "$(offered snapshot '')"

if ((failures)); then
    echo "$failures failure(s)" >&2
    exit 1
fi
echo "completion of sentrack-cli: all cases passed"
