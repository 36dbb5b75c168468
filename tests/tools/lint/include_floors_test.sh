#!/usr/bin/env bash
# include_floors_test.sh SOURCE_DIR CASE [PART]: the include check against the tree and against
# small planted trees. PART (1 or 2) runs one half of the planted trees, so that the halves run
# beside each other as two tests; without it, all of them.
#   tree     the source tree passes
#   planted  one include across each floor, each in a tree of its own: a failing rule fails and
#            names the file and the include; an
#            include of the folder's own floor or a mere mention in a comment passes. Two
#            simulator folders, or two server folders, that include each other fail, naming the
#            pair and both includes, and not as a circle; one way, or with one side only in a
#            comment, they pass. Three or four simulator or server folders that depend in a
#            circle fail, naming the circle once, from its lowest folder, and each of its
#            includes; a chain, or a circle with one link only in a comment, passes. A server
#            feature that includes another feature's state or feature header, or the device
#            class, fails; its own, another's public header, or the device's FeatureHost passes;
#            the feature list includes every feature header. The device, which the features
#            and the laser device stand on, includes neither them nor the feature list; the
#            laser device includes no feature nor the list, and no feature includes it; it and
#            the program include the device's headers and the laser device's.
#            The features are the folders the tree's feature list names (the source tree's, or
#            one planted with the case): a listed folder that includes another listed one's
#            state or feature header fails, once however often either folder is listed, and so
#            does the device including a listed folder; a folder the list leaves out, or names
#            only in a comment, is no feature; a server tree without the list fails
set -uo pipefail
source_dir=$1 case=$2 part=${3:-}
in_part() { [ -z "$part" ] || [ "$part" = "$1" ]; }
check_script=$source_dir/tools/lint/include_floors.sh

source "$(dirname "${BASH_SOURCE[0]}")/../expectations.sh"

case $case in
tree)
    bash "$check_script" "$source_dir"
    exit $?
    ;;
planted)
    sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kavro-floors-test.XXXXXX") || exit 1
    trap 'rm -rf "$sandbox"' EXIT
    n=0
    feature_list=server/feature_list/feature_list.txt
    # The feature list a planted server tree gets, its lines apart by commas; empty: the source
    # tree's.
    list=
    # plant FILE LINE [FILE LINE]...: a tree of its own holding each FILE with its LINE, and
    # the feature list if it has a server folder; runs the check into out, rc.
    plant() {
        n=$((n + 1))
        tree=$sandbox/$n
        while [ $# -ge 2 ]; do
            mkdir -p "$(dirname "$tree/$1")"
            printf '// a file\n%s\nint x;\n' "$2" >"$tree/$1"
            shift 2
        done
        if [ -d "$tree/server" ]; then
            mkdir -p "$tree/server/feature_list"
            if [ -n "$list" ]; then
                tr ',' '\n' <<<"$list" >"$tree/$feature_list"
            else
                cp "$source_dir/$feature_list" "$tree/$feature_list"
            fi
        fi
        out=$(bash "$check_script" "$tree" 2>&1)
        rc=$?
    }
    if in_part 1; then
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
server/device/kavro_qx_device.cpp|#include "server/recipes/recipe_run.h"
server/device/status_path.cpp|#include "server/send_path/send_path_state.h"
server/focus/lyra_guards.cpp|#include "server/keepz/keep_z_state.h"
server/laser/serial_exchange.cpp|#include "server/send_path/send_path_state.h"
server/reply_side_paths/move_wait_probe.cpp|#include "server/send_path/send_path_feature.h"
server/recipes/recipe_send_gates.cpp|#include "server/keepz/keep_z_feature.h"
server/laser/serial_laser_link.cpp|#include "server/device/kavro_qx_device.h"
server/keepz/keep_z_timer.cpp|#include <server/device/kavro_qx_devices.h>
server/device/device_services.cpp|#include "server/feature_list/device_feature_list.h"
server/device/kavro_qx_devices.cpp|#include "server/laser_device/kavro_laser_devices.h"
server/laser_device/laser_protocol.cpp|#include "server/laser/serial_exchange.h"
server/laser_device/kavro_laser_devices.cpp|#include "server/feature_list/device_feature_list.h"
server/laser/serial_laser_link.cpp|#include "server/laser_device/laser_packet.h"
server/recipes/recipe_send_gates.cpp|#include "server/laser_device/kavro_laser_device.h"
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
server/laser/serial_laser_link.cpp|#include "server/device/feature_host.h"
server/process/object_map.cpp|#include "server/device/kavro_qx_device.h"
server/focus/lyra_guards.cpp|#include "server/focus/focus_hold_state.h"
server/focus/lyra_guards.cpp|#include "server/focus/focus_hold_feature.h"
server/recipes/recipe_send_gates.cpp|#include "server/keepz/keep_z_hold.h"
server/feature_list/device_feature_list.cpp|#include "server/keepz/keep_z_feature.h"
server/laser_device/kavro_laser_device.h|#include "server/device/device_hwnd_events.h"
server/laser_device/kavro_laser_device.cpp|#include "server/laser_device/laser_packet.h"
server/process/object_map.cpp|#include "server/laser_device/kavro_laser_devices.h"
EOF

    fi
    if in_part 2; then
    included() { sed -E 's/.*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"$1"; }
    while IFS='|' read -r file1 line1 file2 line2 pair; do
        plant "$file1" "$line1" "$file2" "$line2"
        check "$file1 and $file2 include each other: fails" [ $rc -eq 1 ]
        check "$file1 and $file2: the message names the pair" grep -qF "($pair include each other" <<<"$out"
        check "$file1 and $file2: the message names the include of $file1" \
            grep -qF "$file1:2 includes $(included "$line1") ($pair" <<<"$out"
        check "$file1 and $file2: the message names the include of $file2" \
            grep -qF "$file2:2 includes $(included "$line2") ($pair" <<<"$out"
        check "$file1 and $file2: not also reported as a circle" \
            not grep -qF "in a circle" <<<"$out"
    done <<'EOF'
simulator/engine/command_process.h|#include "simulator/lasers/laser_units.h"|simulator/lasers/qm5r_unit.h|#include "simulator/engine/reply_queue.h"|simulator/engine and simulator/lasers
simulator/recipes/recipe_runner.h|#include "simulator/engine/worker_threads.h"|simulator/engine/worker_threads.cpp|#include "simulator/recipes/recipe_runner.h"|simulator/engine and simulator/recipes
simulator/gui/pages/button_pages.h|  #  include <simulator/memory/memory_rows.h>|simulator/memory/remembered_state.cpp|#include "simulator/gui/gui_context.h"|simulator/gui and simulator/memory
server/keepz/keep_z_command.cpp|#include "server/recipes/recipe_run.h"|server/recipes/recipe_send_gates.cpp|#include "server/keepz/keep_z_hold.h"|server/keepz and server/recipes
server/send_path/custom_database_chain.cpp|#include "server/mirror/mirror_feature.h"|server/mirror/mirror_feature.cpp|#include "server/send_path/send_path.h"|server/mirror and server/send_path
EOF

    while IFS='|' read -r file1 line1 file2 line2; do
        plant "$file1" "$line1" "$file2" "$line2"
        check "$file1 and $file2: '$line1', '$line2' passes" [ $rc -eq 0 ]
        check "$file1 and $file2: not reported" grep -qF "every floor holds" <<<"$out"
    done <<'EOF'
simulator/lasers/laser_units.h|#include "simulator/engine/laser_port.h"|simulator/lasers/laser_threads.cpp|#include "simulator/engine/worker_threads.h"
simulator/engine/command_process.h|// no longer #include "simulator/lasers/laser_units.h"|simulator/lasers/qm5r_unit.h|#include "simulator/engine/reply_queue.h"
simulator/library_entry.cpp|#include "simulator/gui/simulator_windows.h"|simulator/gui/simulator_windows.h|#include "simulator/engine/command_process.h"
server/recipes/recipe_send_gates.cpp|#include "server/keepz/keep_z_hold.h"|server/keepz/keep_z_feature.cpp|#include "server/device/feature_host.h"
EOF
    # Each row: the circle as named, from its lowest folder, then FILE|LINE for each link, in
    # no particular order.
    while IFS='|' read -r circle links; do
        IFS='|' read -ra planted <<<"$links"
        plant "${planted[@]}"
        check "$circle: fails" [ $rc -eq 1 ]
        check "$circle: named once per link, no rotation of it" \
            [ "$(grep -cF "depend in a circle" <<<"$out")" -eq $((${#planted[@]} / 2)) ]
        for ((i = 0; i < ${#planted[@]}; i += 2)); do
            check "$circle: the message names the include of ${planted[i]}" \
                grep -qF "${planted[i]}:2 includes $(included "${planted[i + 1]}") ($circle depend" <<<"$out"
        done
        check "$circle: not reported as a pair" not grep -qF "include each other" <<<"$out"
    done <<'EOF'
server/focus -> server/recipes -> server/send_path -> server/focus|server/send_path/custom_database_chain.cpp|#include "server/focus/lyra_guards.h"|server/focus/dedicated_commands.cpp|#include "server/recipes/device_requests.h"|server/recipes/deferred_work.cpp|  #  include <server/send_path/send_path.h>
simulator/gui -> simulator/lasers -> simulator/recipes -> simulator/gui|simulator/recipes/recipe_runner.h|#include "simulator/gui/gui_context.h"|simulator/lasers/laser_units.h|#include "simulator/recipes/recipe_runner.h"|simulator/gui/pages/button_pages.h|#include "simulator/lasers/laser_units.h"
server/keepz -> server/mirror -> server/reply_side_paths -> server/send_path -> server/keepz|server/send_path/send_path.cpp|#include "server/keepz/keep_z_hold.h"|server/reply_side_paths/reply_paths.cpp|#include "server/send_path/send_path.h"|server/keepz/keep_z_feature.cpp|#include "server/mirror/custom_database.h"|server/mirror/mirror_feature.cpp|#include "server/reply_side_paths/reply_paths.h"
EOF

    while IFS='|' read -r what links; do
        IFS='|' read -ra planted <<<"$links"
        plant "${planted[@]}"
        check "$what: passes" [ $rc -eq 0 ]
        check "$what: not reported" grep -qF "every floor holds" <<<"$out"
    done <<'EOF'
three server folders in a chain|server/focus/dedicated_commands.cpp|#include "server/recipes/device_requests.h"|server/recipes/deferred_work.cpp|#include "server/send_path/send_path.h"|server/send_path/custom_database_chain.cpp|#include "server/mirror/custom_database.h"
a server circle with one link in a comment|server/focus/dedicated_commands.cpp|#include "server/recipes/device_requests.h"|server/recipes/deferred_work.cpp|#include "server/send_path/send_path.h"|server/send_path/custom_database_chain.cpp|// no longer #include "server/focus/lyra_guards.h"
EOF

    # Each row: the planted feature list (its lines apart by commas), FILE|LINE, whether the
    # check passes, and how often it names the include.
    while IFS='|' read -r list file line expect times; do
        plant "$file" "$line"
        if [ "$expect" = fails ]; then
            check "list '$list': $file: '$line' fails" [ $rc -eq 1 ]
        else
            check "list '$list': $file: '$line' passes" [ $rc -eq 0 ]
        fi
        check "list '$list': $file: named $times times" \
            [ "$(grep -cF "$file:2 includes" <<<"$out")" -eq "$times" ]
    done <<'EOF'
# folder class header,alpha Alpha alpha_feature.h,beta Beta beta_feature.h|server/alpha/alpha_hold.cpp|#include "server/beta/beta_state.h"|fails|1
alpha Alpha alpha_feature.h,beta Beta beta_feature.h|server/alpha/alpha_hold.cpp|#include "server/beta/beta_feature.h"|fails|1
alpha Alpha alpha_feature.h,alpha AlphaToo alpha_too_feature.h,beta Beta beta_feature.h,beta BetaToo beta_too_feature.h|server/alpha/alpha_hold.cpp|#include "server/beta/beta_state.h"|fails|1
alpha Alpha alpha_feature.h,beta Beta beta_feature.h|server/device/kavro_qx_device.cpp|#include "server/beta/beta_hold.h"|fails|1
alpha Alpha alpha_feature.h|server/alpha/alpha_hold.cpp|#include "server/device/kavro_qx_device.h"|fails|1
alpha Alpha alpha_feature.h|server/focus/focus_hold_guards.cpp|#include "server/device/kavro_qx_device.h"|passes|0
alpha Alpha alpha_feature.h,beta Beta beta_feature.h|server/alpha/alpha_hold.cpp|#include "server/alpha/alpha_state.h"|passes|0
alpha Alpha alpha_feature.h,# beta Beta beta_feature.h|server/alpha/alpha_hold.cpp|#include "server/beta/beta_state.h"|passes|0
alpha Alpha alpha_feature.h|server/focus/lyra_guards.cpp|#include "server/keepz/keep_z_state.h"|passes|0
alpha Alpha alpha_feature.h|server/device/status_path.cpp|#include "server/send_path/send_path_state.h"|passes|0
EOF
    list=

    # A server tree without its feature list cannot be checked.
    n=$((n + 1))
    mkdir -p "$sandbox/$n/server/focus"
    printf '// a file\n' >"$sandbox/$n/server/focus/lyra_guards.cpp"
    out=$(bash "$check_script" "$sandbox/$n" 2>&1)
    rc=$?
    check "a server tree without the feature list fails" [ $rc -eq 1 ]
    check "a server tree without the feature list: the message names the list" \
        grep -qF "cannot read $feature_list" <<<"$out"
    fi
    exit $failed
    ;;
*)
    echo "unknown case $case" >&2
    exit 2
    ;;
esac
