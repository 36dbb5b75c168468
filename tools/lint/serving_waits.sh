#!/usr/bin/env bash
# serving_waits.sh SOURCE_DIR: fails (exit 1), naming each, when a wait that serves incoming calls
# or messages is called raw instead of through the serving-wait family (kp::com::ServingModalWait,
# kp::user::Serving*), when a use of the family names no row of docs/reentrancy.md or one the
# table lacks, when a "reentrancy #N" tag in the code names a row the table lacks, or when a row
# of the table is named by no code; exit 0 when every wait names its row.
#
# The raw waits: the apartment's modal wait, SendMessage(Timeout) and the window text calls that
# send (Set/GetWindowText, GetWindowTextLength), GetMessage, PeekMessage,
# MsgWaitForMultipleObjects and the platform's runs of sent messages. They may be called raw
# only where they are made: platform/user/ (the message primitives) and the apartment's own
# files; a dialog and its controls share a thread, so the dialog kit's and the simulator's
# windows may send to them (a direct call). Test support pumps as it likes. Only the .h
# and .cpp files of the deliverables' folders count; text after // is not code, except for tags.
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
root=$1
table=docs/reentrancy.md

if [ ! -r "$root/$table" ]; then
    echo "serving_waits: FAILED: cannot read $table"
    exit 1
fi
# The table's row numbers, one a line, in the table's order.
rows=$(sed -nE 's/^\|[[:space:]]*([0-9]+)[[:space:]]*\|.*/\1/p' "$root/$table")
if [ -z "$rows" ]; then
    echo "serving_waits: FAILED: $table has no rows"
    exit 1
fi

folders=()
for folder in platform framework server client simulator python/native aom register; do
    [ -d "$root/$folder" ] && folders+=("$folder")
done
files=$(cd "$root" && find "${folders[@]}" -type f \( -name '*.h' -o -name '*.cpp' \) | LC_ALL=C sort)

failed=0
# One pass over the code: the raw waits and the family's uses (comments left out), and the tags
# (comments included). It prints the findings, then "named N" for each row some code names.
findings=$(cd "$root" && awk -v rows="$rows" '
BEGIN {
    n = split(rows, list, "\n")
    for (i = 1; i <= n; ++i) {
        if (list[i] in known) duplicate[list[i]] = 1
        known[list[i]] = 1
    }
    raw = "(Apartment::)?WaitForReply|WaitServingWindow|SendMessageTimeout[AW]?|SendMessage[AW]?|SetWindowText[AW]?|GetWindowText[AW]?|GetWindowTextLength[AW]?|GetMessage[AW]?|PeekMessage[AW]?|MsgWaitForMultipleObjects(Ex)?|PumpSentMessages|RunSentMessages"
    family = "Serving(ModalWait|SendMessageTimeout[AW]|GetMessage|PeekMessage|MsgWait|SentMessages)"
}
function exempt_all(file) {
    return file ~ /^platform\/user\// || file ~ /^platform\/com\/runtime\/(apartment\.(h|cpp)|serving_wait\.h)$/ ||
           file ~ /^platform\/testing\// || file ~ /\/test\//
}
function own_thread_sends(file) { return file ~ /^(platform|simulator)\/gui\// }
function is_family_file(file) { return file ~ /^platform\/(user|com\/runtime)\/serving_wait\.h$/ }
{
    file = FILENAME
    line = $0
    # Tags: "reentrancy #N", or a list "reentrancy #N, #M".
    rest = line
    while (match(rest, /reentrancy #[0-9]+(, #[0-9]+)*/)) {
        tag = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        m = split(tag, parts, /[^0-9]+/)
        for (i = 1; i <= m; ++i) {
            if (parts[i] == "") continue
            if (parts[i] in known) named[parts[i]] = 1
            else printf "serving_waits: %s:%d names reentrancy #%s, a row %s does not have\n", file, FNR, parts[i], TABLE
        }
    }
    code = line
    sub(/\/\/.*/, "", code)
    if (!exempt_all(file)) {
        rest = code
        while (match(rest, "(^|[^A-Za-z0-9_])(::)?(" raw ")[[:space:]]*\\(")) {
            call = substr(rest, RSTART, RLENGTH)
            rest = substr(rest, RSTART + RLENGTH)
            sub(/^[^A-Za-z]/, "", call)
            sub(/[[:space:]]*\($/, "", call)
            sub(/^::/, "", call)
            if (call ~ /^(SendMessage|SetWindowText|GetWindowText|GetWindowTextLength)[AW]?$/ && own_thread_sends(file)) continue
            printf "serving_waits: %s:%d calls %s raw (a wait that serves calls goes through kp::com::ServingModalWait or kp::user::Serving*, naming its row of %s)\n", file, FNR, call, TABLE
        }
    }
    if (!is_family_file(file)) {
        rest = code
        while (match(rest, "(^|[^A-Za-z0-9_])" family "([^A-Za-z0-9_]|$)")) {
            use = substr(rest, RSTART, RLENGTH)
            after = substr(rest, RSTART + RLENGTH - 1)
            rest = substr(rest, RSTART + RLENGTH)
            sub(/^[^A-Za-z]/, "", use)
            sub(/[^A-Za-z0-9_]$/, "", use)
            if (!match(after, /^<[[:space:]]*[0-9]+[[:space:]]*>/)) {
                printf "serving_waits: %s:%d: %s names no row of %s (%s<row>)\n", file, FNR, use, TABLE, use
                continue
            }
            row = substr(after, RSTART + 1, RLENGTH - 2)
            gsub(/[[:space:]]/, "", row)
            if (row in known) named[row] = 1
            else printf "serving_waits: %s:%d: %s<%s> names a row %s does not have\n", file, FNR, use, row, TABLE
        }
    }
}
END {
    for (row in duplicate) printf "serving_waits: %s has row %s twice\n", TABLE, row
    for (row in named) printf "named %s\n", row
}
' TABLE="$table" $files) || {
    echo "serving_waits: FAILED: cannot read the sources"
    exit 1
}

while IFS= read -r finding; do
    [ -z "$finding" ] && continue
    case $finding in
    "named "*) ;;
    *)
        echo "$finding"
        failed=1
        ;;
    esac
done <<<"$findings"
named=$(sed -n 's/^named //p' <<<"$findings")
while IFS= read -r row; do
    if ! grep -qx "$row" <<<"$named"; then
        echo "serving_waits: row $row of $table is named by no code (a use of the family, or a \"reentrancy #$row\" tag where the waiting code is)"
        failed=1
    fi
done <<<"$rows"

if [ $failed -eq 0 ]; then
    echo "serving_waits: every serving wait names its row of $table"
fi
exit $failed
