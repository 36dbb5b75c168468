#!/usr/bin/env bash
# serving_waits_test.sh SOURCE_DIR: the serving-wait check against a copy of the tree with things
# planted in it (CTest runs the check on the tree itself as serving_waits.tree). A raw wait of
# each kind in the deliverables' folders fails, naming the file, the line and the call; a use
# of the family without a row, with a row the table lacks or with a named constant fails, and
# so does a tag naming a missing row; a table row no code names, a row whose only tag is gone,
# and a row number the table has twice fail, naming the row. A raw call in a comment, a
# dialog's send to its own controls, the primitives' own floor and a use naming a real row pass.
set -uo pipefail
source_dir=$1
check_script=$source_dir/tools/lint/serving_waits.sh
table=docs/reentrancy.md

source "$(dirname "${BASH_SOURCE[0]}")/../expectations.sh"

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/kavro-serving-waits-test.XXXXXX") || exit 1
trap 'rm -rf "$sandbox"' EXIT
tree=$sandbox/tree
mkdir -p "$tree/docs"
cp "$source_dir/$table" "$tree/$table"
(cd "$source_dir" && find platform framework server client simulator python/native -type f \
    \( -name '*.h' -o -name '*.cpp' \) -print0 | tar --null -cf - -T -) | tar -C "$tree" -xf - || exit 1
bash "$check_script" "$tree" >/dev/null 2>&1
check "the copy passes as the tree does" [ $? -eq 0 ]

# plant FILE TEXT [FILE TEXT]...: each finding of its one run names its own file and line.
source "$(dirname "${BASH_SOURCE[0]}")/planting.sh"

# Each row: the file, the planted line, and what the message names after "FILE:LINE".
rows=()
while IFS='|' read -r file line named; do
    rows+=("$file" "$line" "$named")
done <<'EOF'
framework/com_timer.h|        kp::com::Apartment::WaitForReply([] { return true; }, nullptr);| calls Apartment::WaitForReply raw
framework/sink_call_pool.h|    while (!Done()) Apartment::WaitForReply([this] { return Done(); }, m_hAllDone);| calls Apartment::WaitForReply raw
server/recipes/recipe_engine.cpp|    SendMessageTimeoutW(window, WM_SETTEXT, 2, 0, SMTO_ABORTIFHUNG, 1000, &result);| calls SendMessageTimeoutW raw
server/device/device_hwnd_events.cpp|    ::SendMessageTimeoutA(window, WM_SETTEXT, 2, 0, SMTO_NORMAL, 1000, &result);| calls SendMessageTimeoutA raw
server/device/kavro_qx_device.cpp|    SendMessageW(window, WM_SETTEXT, 0, 0);| calls SendMessageW raw
server/recipes/recipe_window.cpp|    ::SetWindowTextW(RecipeWindow(), u"RECIPE UPDATE");| calls SetWindowTextW raw
client/root/root_commands.cpp|    const int length = GetWindowTextLengthA(owner);| calls GetWindowTextLengthA raw
client/root/kavro_qx_event.cpp|    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);| calls GetMessageA raw
server/device/status_path.cpp|    if (PeekMessageW(&queued, m_hWnd, 1, 1, PM_NOREMOVE)) return 0;| calls PeekMessageW raw
server/laser/polling_event_manager.cpp|    while (MsgWaitForMultipleObjects(1, &m_hThread, FALSE, INFINITE, QS_ALLINPUT) == 1) {}| calls MsgWaitForMultipleObjects raw
framework/new_wait.h|    kp::user::PumpSentMessages();| calls PumpSentMessages raw
simulator/engine/worker_threads.cpp|    SendMessageTimeoutA(window, kRefresh, 0, 0, SMTO_NORMAL, 100, nullptr);| calls SendMessageTimeoutA raw
python/native/apartment.cpp|    GetMessageW(&msg, nullptr, 0, 0);| calls GetMessageW raw
framework/new_wait.h|    kp::com::ServingModalWait([] { return true; }, nullptr);|: ServingModalWait names no row
server/log/debug_log.cpp|    kp::user::ServingPeekMessage<kLogRow>(&msg, nullptr, 0, 0, PM_REMOVE);|: ServingPeekMessage names no row
client/laser/qm5r_laser.cpp|    kp::user::ServingSendMessageTimeoutW<99>(w, 1, 0, 0, SMTO_NORMAL, 10, nullptr);|: ServingSendMessageTimeoutW<99> names a row
server/process/service_module.cpp|// A box at registration (reentrancy #99).| names reentrancy #99, a row
framework/device_impl.h|// Its waits (reentrancy #2, #3, #98).| names reentrancy #98, a row
EOF
planted=()
for ((i = 0; i < ${#rows[@]}; i += 3)); do planted+=("${rows[i]}" "${rows[i + 1]}"); done
# In the same run: a row no code names, a row number twice, and a row whose only tag goes.
cp "$tree/$table" "$sandbox/table"
echo '| 97 | `server/new_place.cpp` | a wait | - | - | safe |' >>"$tree/$table"
grep -E '^\| 7 \|' "$sandbox/table" >>"$tree/$table"
module=server/process/service_module.cpp
cp "$tree/$module" "$sandbox/module"
sed -i 's/(reentrancy #11)/(see the docs)/' "$tree/$module"
plant "${planted[@]}"
mv "$sandbox/table" "$tree/$table"
mv "$sandbox/module" "$tree/$module"
check "the planted raw waits and missing rows fail" [ $rc -eq 1 ]
for ((i = 0; i < ${#rows[@]}; i += 3)); do
    check "${rows[i]}: '${rows[i + 1]}': the message names the line and '${rows[i + 2]}'" \
        grep -qF "${rows[i]}:${at[i / 3]}${rows[i + 2]}" <<<"$out"
done
check "a row no code names: the message names the row" grep -qF "row 97 of $table is named by no code" <<<"$out"
check "a row number twice: the message names the row" grep -qF "$table has row 7 twice" <<<"$out"
check "a row whose only tag is gone: the message names the row" \
    grep -qF "row 11 of $table is named by no code" <<<"$out"
check "nothing else is reported" [ "$(grep -c . <<<"$out")" -eq $((${#rows[@]} / 3 + 3)) ]

# Lines that pass, all at once.
plant \
    server/device/status_path.cpp '// A look with PeekMessageW(&queued, m_hWnd, 1, 1, PM_NOREMOVE) would run sent messages.' \
    simulator/gui/pages/objectives_page.cpp '    ::SendMessageA(GetDlgItem(m_hWnd, 1), BM_SETCHECK, BST_CHECKED, 0);' \
    platform/gui/window_functions.cpp '    SendMessageA(hwnd, WM_ENABLE, TRUE, 0);' \
    simulator/gui/pages/connection_page.cpp '    ::SetWindowTextA(GetDlgItem(m_hWnd, 1), "COM1");' \
    platform/user/message_wait.cpp '    GetMessageW(&msg, nullptr, 0, 0);' \
    framework/new_wait.h '    kp::com::ServingModalWait<7>([] { return true; }, nullptr);' \
    server/recipes/recipe_engine.cpp '    kp::user::ServingSendMessageTimeoutW< 12 >(window, WM_SETTEXT, 2, 0, SMTO_ABORTIFHUNG, 1000, &result);'
check "a comment, a dialog's own sends, the primitives' floor and real rows pass" [ $rc -eq 0 ]
check "they are not reported" grep -qxF "serving_waits: every serving wait names its row of $table" <<<"$out"

# Without the table nothing can be checked.
rm "$tree/$table"
out=$(bash "$check_script" "$tree" 2>&1)
check "a tree without the table fails" [ $? -eq 1 ]
check "a tree without the table: the message names it" grep -qF "cannot read $table" <<<"$out"
exit $failed
