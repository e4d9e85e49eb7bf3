#!/usr/bin/env bash
# The man pages as help2man made them, rendered as man shows them: tolvex-cli(1) has each command
# with its own options, every simulated controllers' setting once in a section of its own, the
# examples and the installed docs; tolvex-update(1) leaves the settings to it. The pages are made
# from the programs' help through packaging/man/*-help, which a change of the help can break.
# Usage: man_pages_test.sh TOLVEX_CLI_PAGE TOLVEX_UPDATE_PAGE TOLVEX_CLI
set -u
CLI_PAGE=$1
UPDATE_PAGE=$2
CLI=$3

# Lines long enough that no tag or option shares its line with a wrapped description's end.
render() { zcat "$1" | LC_ALL=C.UTF-8 groff -man -Tascii -P-cbou -rLL=300n 2>/dev/null; }
CLI_TEXT=$(render "${CLI_PAGE}")
UPDATE_TEXT=$(render "${UPDATE_PAGE}")

FAILURES=0
fail() {
    echo "FAIL $*"
    FAILURES=$((FAILURES + 1))
}
# count TEXT WORD: the lines that start, after their indent, with WORD and then a blank or nothing.
count() {
    awk -v word="$2" '{ sub(/^ +/, "") } index($0, word) == 1 &&
        (length($0) == length(word) || substr($0, length(word) + 1, 1) == " ") { n++ }
        END { print n + 0 }' <<<"$1"
}

for SECTION in OPTIONS COMMANDS "SIMULATED CONTROLLERS" "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -qx "${SECTION}" <<<"${CLI_TEXT}" || fail "tolvex-cli.1 has no section ${SECTION}"
done
SETTINGS=$("${CLI}" help sim | sed -n 's/^  \([a-z][^ ]*\)  .*/\1/p')
[[ $(wc -l <<<"${SETTINGS}") -gt 30 ]] || fail "tolvex-cli help sim lists too few settings"
for SETTING in ${SETTINGS}; do
    [[ $(count "${CLI_TEXT}" "${SETTING}") == 1 ]] || fail "tolvex-cli.1 does not list ${SETTING} once"
    [[ $(count "${UPDATE_TEXT}" "${SETTING}") == 0 ]] || fail "tolvex-update.1 lists ${SETTING}"
done
# Each command under its usage, the common options once (the program's, not each command's).
for COMMAND in list info update inspect pack check help; do
    grep -q "^ *tolvex-cli ${COMMAND} \[OPTIONS\].*:$" <<<"${CLI_TEXT}" ||
        fail "tolvex-cli.1 has no heading for ${COMMAND}"
done
for OPTION in "--device DEV ..." "--log FILE" "--trace FILE" "-y,--yes" "--station" "--row N:INT in [1 - 3]" "--force"; do
    [[ $(count "${CLI_TEXT}" "${OPTION}") == 1 ]] || fail "tolvex-cli.1 does not list ${OPTION} once"
done
for DOC in README.md cli.md window.md; do
    grep -q "/usr/share/doc/tolvex-update/${DOC}.gz" <<<"${CLI_TEXT}" || fail "tolvex-cli.1 does not name ${DOC}"
    grep -q "/usr/share/doc/tolvex-update/${DOC}.gz" <<<"${UPDATE_TEXT}" || fail "tolvex-update.1 does not name ${DOC}"
done
grep -q "tolvex-cli(1), SIMULATED CONTROLLERS" <<<"${UPDATE_TEXT}" ||
    fail "tolvex-update.1 does not say where the settings are"

if ((FAILURES > 0)); then
    echo "${FAILURES} check(s) failed"
    exit 1
fi
echo "ok"
