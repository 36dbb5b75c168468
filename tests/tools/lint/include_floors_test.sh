#!/usr/bin/env bash
# include_floors_test.sh SOURCE_DIR CASE: the include check against the tree and against small
# planted trees.
#   tree     the source tree passes
#   planted  one include across each floor, each in a tree of its own: a failing rule fails and
#            names the file and the include; an
#            include of the folder's own floor or a mere mention in a comment passes
set -uo pipefail
source_dir=$1 case=$2
check_script=$source_dir/tools/lint/include_floors.sh

failed=0
check() {  # check WHAT COMMAND...: one expectation
    local what=$1
    shift
    if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failed=1; fi
}

case $case in
tree)
    bash "$check_script" "$source_dir"
    exit $?
    ;;
planted)
    sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kavro-floors-test.XXXXXX") || exit 1
    trap 'rm -rf "$sandbox"' EXIT
    n=0
    # plant FILE LINE: a tree of its own holding FILE with LINE; runs the check into out, rc.
    plant() {
        n=$((n + 1))
        tree=$sandbox/$n
        mkdir -p "$(dirname "$tree/$1")"
        printf '// a file\n%s\nint x;\n' "$2" >"$tree/$1"
        out=$(bash "$check_script" "$tree" 2>&1)
        rc=$?
    }
    while IFS='|' read -r file line; do
        plant "$file" "$line"
        check "$file: '$line' fails" [ $rc -eq 1 ]
        check "$file: the message names the file and line 2" grep -qF "$file:2 includes" <<<"$out"
    done <<'EOF'
simulator/engine/motion.cpp|#include "simulator/accessories/z_drive.h"
simulator/engine/command_process.h|  #  include <simulator/accessories/xy_stage.h>
simulator/settings/load_save.h|#include "simulator/engine/command_process.h"
simulator/data/dummy_data.h|#include "simulator/settings/ini_fields.h"
client/link/client_error_report.cpp|#include "server/errors/error_report.h"
client/root/deep/folder/file.h|#include "server/codec/packet_codec.h"
framework/errors/error_codes.h|#include "server/errors/error_report.h"
server/device/kavro_qx_device.cpp|#include "server/recipes/recipe_hooks.h"
server/device/status_path.cpp|#include "server/send_path/send_path_state.h"
EOF

    while IFS='|' read -r file line; do
        plant "$file" "$line"
        check "$file: '$line' passes" [ $rc -eq 0 ]
        check "$file: '$line' is not reported" grep -qF "every floor holds" <<<"$out"
    done <<'EOF'
simulator/engine/motion.cpp|#include "simulator/engine/motion_records.h"
simulator/engine/motion.cpp|// no longer #include "simulator/accessories/z_drive.h"
simulator/settings/load_save.h|#include "simulator/data/dummy_data.h"
simulator/data/dummy_data.h|#include "simulator/data/device_config.h"
simulator/accessories/z_drive.cpp|#include "simulator/engine/command_process.h"
client/link/client_error_report.cpp|#include "framework/errors/error_codes.h"
server/laser/laser_device.cpp|#include "server/device/kavro_qx_device.h"
EOF
    exit $failed
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
