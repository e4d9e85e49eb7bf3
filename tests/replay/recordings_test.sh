#!/usr/bin/env bash
# Every case of tests/replay/cases has its recording in the folder, and every recording there is
# a case, so that the replays CI runs are the recorded runs the list promises (a case added
# without running scripts/record-replays, or a recording left behind, fails here).
# Usage: recordings_test.sh FOLDER
set -euo pipefail
folder=$1
cases=$(grep -v -e '^#' -e '^$' "$folder/cases" | cut -f1 | LC_ALL=C sort)
recordings=$(cd "$folder" && ls -- *.trace | sed 's/\.trace$//' | LC_ALL=C sort)
if [[ "$cases" != "$recordings" ]]; then
    echo "tests/replay: cases and recordings differ (< only a case, > only a recording):"
    diff <(printf '%s\n' "$cases") <(printf '%s\n' "$recordings") | grep '^[<>]'
    exit 1
fi
echo "$(printf '%s\n' "$cases" | wc -l) cases, each recorded"
