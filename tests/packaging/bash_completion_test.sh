#!/usr/bin/env bash
# Sources tolvex-cli's bash completion and drives it as bash does: COMP_WORDS split at blanks and
# at ':' and '=' (COMP_WORDBREAKS), COMP_CWORD the word under the cursor. Each case compares the
# replies bash would insert, sorted. Usage: bash_completion_test.sh COMPLETION_FILE
set -u
COMPLETION=$1
source "${COMPLETION}"
complete -p tolvex-cli >/dev/null || { echo "FAIL: ${COMPLETION} registers nothing for tolvex-cli"; exit 1; }

WORK=$(mktemp -d)
trap 'rm -rf "${WORK}"' EXIT
cd "${WORK}"
mkdir images notes
touch a.dat B.DAT readme.txt images/c.dat images/d.bin
# Two hidraw nodes, whatever this machine has.
_tolvex_cli_hidraw_nodes() { printf '%s\n' /dev/hidraw0 /dev/hidraw7; }

FAILURES=0
# check NAME "EXPECTED REPLIES" WORD...: the last WORD is the one being completed.
check() {
    local name=$1 expected=$2
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tolvex_cli tolvex-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    # Joined by paste, not xargs: xargs would run echo --help for a lone "--help".
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ "${got}" == "${expected}" ]]; then
        echo "ok   ${name}"
    else
        echo "FAIL ${name}: words (${*}) gave '${got}', expected '${expected}'"
        FAILURES=$((FAILURES + 1))
    fi
}

# name | replies | words
check Commands "check help info inspect list pack update" tolvex-cli ""
check CommandByPrefix "info inspect" tolvex-cli in
check ProgramOptions "--device --help --log --trace --version" tolvex-cli --
# A command's own options, with the ones every command takes.
check UpdateOptions "--all --count --device --help --json --log --station --trace --wait --yes" tolvex-cli update --
check PackOptions "--device --force --help --log --output --section --trace" tolvex-cli pack --
check ListOptions "--device --help --json --log --trace" tolvex-cli list --
check InspectOptions "--device --help --json --log --row --trace" tolvex-cli inspect --
check InspectRow "1 2 3" tolvex-cli inspect --row ""
check CheckOptions "--help --image --trace" tolvex-cli check --
# check takes a transcript, whatever its name; --image an image file.
check CheckTranscript "readme.txt" tolvex-cli check r
check CheckImage "readme.txt" tolvex-cli check bug.trace --image r
# The image follows the row's value.
check InspectImageAfterRow "B.DAT a.dat images notes" tolvex-cli inspect --row 3 ""
# The command is found behind an option and its value.
check CommandAfterDevice "--device --help --json --log --trace --wait" tolvex-cli --device sim:row1 info --
# Images: *.dat in any case, and folders to walk into; not other files.
check UpdateImage "B.DAT a.dat images notes" tolvex-cli update ""
check InspectImageInFolder "images/c.dat" tolvex-cli inspect images/
check ListTakesNoFile "" tolvex-cli list ""
# Controllers: the simulated rows and the hidraw nodes present.
check Device "/dev/hidraw0 /dev/hidraw7 auto replay: sim:row1 sim:row2 sim:row3" tolvex-cli update --device ""
check DeviceSimPrefix "sim:row1 sim:row2 sim:row3" tolvex-cli info --device si
# After "sim:" bash replaces only what follows the colon.
check DeviceAfterColon "row1 row2 row3" tolvex-cli info --device sim :
check DeviceRowPrefix "row3" tolvex-cli info --device sim : row3
# replay: and then a transcript of any name, after the colon as bash replaces it.
check DeviceReplay "replay:" tolvex-cli info --device re
check DeviceReplayFile "readme.txt" tolvex-cli info --device replay : r
check DeviceReplayFolder "images/c.dat images/d.bin" tolvex-cli update a.dat --device replay : images/
check DeviceAfterEquals "/dev/hidraw0 /dev/hidraw7 auto replay: sim:row1 sim:row2 sim:row3" tolvex-cli info --device =
check DeviceEqualsPrefix "/dev/hidraw7" tolvex-cli info --device = /dev/hidraw7
# --trace takes any file; --wait a number, nothing to offer.
check TraceFile "readme.txt" tolvex-cli update --trace r
check WaitSeconds "" tolvex-cli info --wait ""
check DeviceEqualsAndColon "row1 row2 row3" tolvex-cli info --device = sim : r
# A value that looks like a command does not make one: "list" is the log file here.
check ValueIsNotCommand "check help info inspect list pack update" tolvex-cli --log list ""
# help takes one topic: a command or sim, and nothing after it.
check HelpTopics "check help info inspect list pack sim update" tolvex-cli help ""
check HelpTopicPrefix "sim" tolvex-cli help s
check HelpTopicAfterDevice "info inspect" tolvex-cli --device sim:row1 help in
check HelpOneTopic "" tolvex-cli help update ""
check HelpOptions "--help" tolvex-cli help --
# --count takes a number: the word after it is no command.
check CountValue "" tolvex-cli update a.dat --station --count ""

if ((FAILURES > 0)); then
    echo "${FAILURES} case(s) failed"
    exit 1
fi
