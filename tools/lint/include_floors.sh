#!/usr/bin/env bash
# include_floors.sh SOURCE_DIR: fails (exit 1) when a folder includes one that stands above it,
# naming each such include; exit 0 when every floor holds. Only #include lines count, in the
# .h and .cpp files below each folder.
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
root=$1

# folder read ; include prefixes it may not use (extended regex) ; the floor it breaks
rules=(
    "server/device;server/(send_path|recipes|keepz|focus|replies|mirror|laser|features)/;the device is the floor the feature folders stand on"
    "simulator/engine;simulator/accessories/;the accessories stand on the engine and hand it their rows"
    "simulator/settings;simulator/engine/;the settings stand below the engine, on the data model"
    "simulator/data;simulator/[a-z_]+/;the data model is the simulator's lowest floor"
    "client;server/;the client stands on the shared floors, never on the server"
    "framework;(server|client)/;the framework is the floor the server and the client share"
)

failed=0
for rule in "${rules[@]}"; do
    IFS=';' read -r folder banned why <<<"$rule"
    [ -d "$root/$folder" ] || continue
    finds=$(cd "$root" && grep -rnE --include='*.h' --include='*.cpp' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($banned)" "$folder")
    case $? in
    0) ;;
    1) continue ;;
    *) echo "include_floors: FAILED: cannot read $folder"; exit 1 ;;
    esac
    # A folder's includes of its own files are its floor, not a breach.
    finds=$(grep -vE "include[[:space:]]*[\"<]$folder/" <<<"$finds") || continue
    while IFS= read -r find; do
        file=${find%%:*}
        rest=${find#*:}
        line=${rest%%:*}
        included=$(sed -E 's/.*include[[:space:]]*["<]([^">]*)[">].*/\1/' <<<"${rest#*:}")
        echo "include_floors: $file:$line includes $included ($why)"
        failed=1
    done <<<"$finds"
done
if [ $failed -ne 0 ]; then
    echo "include_floors: FAILED: a folder includes one above its floor"
    exit 1
fi
echo "include_floors: every floor holds"
exit 0
