#!/usr/bin/env bash
# feature_members_test.sh SOURCE_DIR: the feature members check against a copy of the server
# tree with things planted in it (CTest runs the check on the tree itself as
# feature_members.tree). An interface a feature's line names and its code never calls fails,
# naming the feature, the interface and its word; so does one of which it calls a third of the
# members, a call only in a comment, a call in a helper nobody calls, and, in a folder of two
# features, a call in the other feature's files. More than a third passes, and so do calls made
# through a helper defined in another folder. A tree without the list fails.
set -uo pipefail
source_dir=$1
check_script=$source_dir/tools/lint/feature_members.sh
list=server/feature_list/feature_list.txt

source "$(dirname "${BASH_SOURCE[0]}")/../expectations.sh"

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kavro-feature-members-test.XXXXXX") || exit 1
trap 'rm -rf "$sandbox"' EXIT
tree=$sandbox/tree
mkdir -p "$tree"
(cd "$source_dir" && find server -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.txt' \) -print0 |
    tar --null -cf - -T -) | tar -C "$tree" -xf - || exit 1
out=$(bash "$check_script" "$tree" 2>&1)
check "the copy passes as the tree does" [ $? -eq 0 ]

source "$(dirname "${BASH_SOURCE[0]}")/planting.sh"
# run WORDS CLASS [FILE TEXT]...: CLASS's line of the list takes WORDS as well while each TEXT is
# planted in its FILE (planting.sh); `out` and `rc` hold the check's run.
run() {
    local words=$1 cls=$2
    shift 2
    cp "$tree/$list" "$sandbox/list"
    sed -i -E "s/^(\S+\s+$cls\s.*)$/\1 $words/" "$tree/$list"
    plant "$@"
    mv "$sandbox/list" "$tree/$list"
}
fails() {  # fails WHAT NAMED: the last run failed, naming NAMED
    check "$1 fails" [ "$rc" -eq 1 ]
    check "$1: the message says '$2'" grep -qF "$2" <<<"$out"
}
passes() { check "$1 passes" [ "$rc" -eq 0 ]; }

feature=server/reply_side_paths/reply_side_paths_feature.cpp
run window ReplySidePathsFeature
fails "an interface handed and never called" \
    "ReplySidePathsFeature is handed SimulatorWindow (window) and calls 0 of its 1 members"
check "the bound is stated" grep -qF "more than a third of its members called" <<<"$out"
check "only the planted interface is reported" [ "$(grep -c ' is handed ' <<<"$out")" -eq 1 ]

run mutex ReplySidePathsFeature $feature 'void Held(qxs::PortMutex* m) { m->HoldPort(); }'
fails "a third of the members called" "ReplySidePathsFeature is handed PortMutex (mutex) and calls 1 of its 3 members: HoldPort"

run mutex ReplySidePathsFeature $feature 'void Held(qxs::PortMutex* m) { m->HoldPort(); m->ReleasePort(); }'
passes "two of the three members called"

run mutex ReplySidePathsFeature $feature '// m.HoldPort(); m.ReleasePort();' $feature '/* m.TryHoldPort(); */'
fails "calls only in comments" "ReplySidePathsFeature is handed PortMutex (mutex) and calls 0 of its 3 members"

# A helper of another folder: its calls count where it is called, not where it is defined.
run mutex ReplySidePathsFeature \
    server/device/device_calls.cpp 'void HoldTwice(PortMutex& m)
{
    m.HoldPort();
    m.ReleasePort();
}' \
    $feature 'void Use(qxs::PortMutex* m) { HoldTwice(*m); }'
passes "calls made through a helper of another folder"
run mutex ReplySidePathsFeature \
    server/reply_side_paths/after_move_check.cpp 'void HoldTwice(PortMutex& m)
{
    m.HoldPort();
    m.ReleasePort();
}'
fails "calls in a helper of its own folder that nobody calls" \
    "ReplySidePathsFeature is handed PortMutex (mutex) and calls 0 of its 3 members"

# Two features in one folder: the microscope laser's files are not the serial laser's.
run overlap SerialLaserFeature
fails "a call in the other feature's files of a shared folder" \
    "SerialLaserFeature is handed OverlappedMode (overlap) and calls 0 of its 2 members"
run overlap SerialLaserFeature server/laser/serial_laser_feature.cpp \
    'bool Quiet(qxs::OverlappedMode* o) { return o->IsOverlapped(); }'
passes "the same call in the feature's own file"

rm "$tree/$list"
out=$(bash "$check_script" "$tree" 2>&1)
check "a tree without the list fails" [ $? -eq 1 ]
check "a tree without the list: the message names it" grep -qF "cannot read $list" <<<"$out"
exit $failed
