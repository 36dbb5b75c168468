#!/usr/bin/env bash
# include_floors.sh SOURCE_DIR: fails (exit 1) when a folder includes one that stands above it,
# when two folders of one deliverable include each other or three or more depend in a circle,
# when a server feature (a folder server/feature_list/feature_list.txt names) includes another
# feature's state or feature header, the device class or the laser device, or when the laser
# device includes a feature, naming each such include; exit 0 when every floor holds.
# Only #include lines count, in the .h and .cpp files below each folder.
set -uo pipefail
if [ $# -ne 1 ] || [ ! -d "$1" ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
root=$1

unreadable() {
    echo "include_floors: FAILED: cannot read $1"
    exit 1
}

# The server's feature folders, each once, from the list the build reads too (the first word of
# each line that is not a comment).
feature_list=server/feature_list/feature_list.txt
server_features=()
if [ -d "$root/server" ]; then
    folders=$(sed -e 's/#.*//' "$root/$feature_list" | awk 'NF { print $1 }' | awk '!seen[$0]++') ||
        unreadable "$feature_list"
    if [ -z "$folders" ]; then
        echo "include_floors: FAILED: $feature_list names no feature"
        exit 1
    fi
    mapfile -t server_features <<<"$folders"
fi
features_or=$(printf '%s\n' "${server_features[@]}" | paste -sd'|')

# folder read ; include prefixes it may not use (extended regex) ; the floor it breaks
rules=(
    "server/device;server/(${features_or:+$features_or|}feature_list|laser_device)/;the device is the floor the feature folders and the laser device stand on"
    "server/laser_device;server/(${features_or:+$features_or|}feature_list)/;the laser device is a device of its own, beside the microscope device's features"
    "simulator/engine;simulator/accessories/;the accessories stand on the engine and hand it their rows"
    "simulator/settings;simulator/engine/;the settings stand below the engine, on the data model"
    "simulator/data;simulator/[a-z_]+/;the data model is the simulator's lowest floor"
    "client;server/;the client stands on the shared floors, never on the server"
    "framework;(server|client)/;the framework is the floor the server and the client share"
)
# A feature's state is its own: another feature asks through the feature's public header.
for feature in "${server_features[@]}"; do
    others=$(printf '%s\n' "${server_features[@]}" | grep -vx "$feature" | paste -sd'|')
    rules+=("server/$feature;server/($others)/[A-Za-z0-9_]+_(state|feature)\.h;a feature reaches another's state only through its public header")
    rules+=("server/$feature;server/device/kavro_qx_devices?\.h;a feature holds the interfaces it is handed, never the device class")
    rules+=("server/$feature;server/laser_device/;a feature serves the microscope device, never the laser device")
done

# include_lines FOLDER PREFIXES: the #include lines of FOLDER's sources whose path begins with
# PREFIXES (extended regex), as file:line:text; status 1 when there are none, 2 when the folder
# cannot be read.
include_lines() {
    (cd "$root" && grep -rnE --include='*.h' --include='*.cpp' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)" "$1")
    case $? in
    0) return 0 ;;
    1) return 1 ;;
    *) return 2 ;;
    esac
}

failed=0
for rule in "${rules[@]}"; do
    IFS=';' read -r folder banned why <<<"$rule"
    [ -d "$root/$folder" ] || continue
    finds=$(include_lines "$folder" "$banned")
    case $? in 1) continue ;; 2) unreadable "$folder" ;; esac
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
# parent folder ; the floor a pair of its folders breaks by including each other (either one
# may stand on the other, never both)
one_way=(
    "simulator;the simulator's folders depend one way"
    "server;the server's folders depend one way"
)

for rule in "${one_way[@]}"; do
    IFS=';' read -r parent why <<<"$rule"
    [ -d "$root/$parent" ] || continue
    finds=$(include_lines "$parent" "$parent/[A-Za-z0-9_]+/")
    case $? in 1) continue ;; 2) unreadable "$parent" ;; esac
    # Each pair once, with the first include found each way, then each longer circle once, from
    # its lowest folder, with the first include found along each edge; a file of the parent
    # itself (the library entry) belongs to no folder.
    breaches=$(awk -v parent="$parent" -v why="$why" '
        {
            file = $0; sub(/:.*/, "", file)
            rest = substr($0, length(file) + 2)
            line = rest; sub(/:.*/, "", line)
            included = substr(rest, length(line) + 2)
            sub(/^[^"<]*["<]/, "", included); sub(/[">].*$/, "", included)
            from = substr(file, length(parent) + 2)
            if (index(from, "/") == 0) next
            from = substr(from, 1, index(from, "/") - 1)
            to = substr(included, length(parent) + 2)
            to = substr(to, 1, index(to, "/") - 1)
            if ((from, to) in first) next
            first[from, to] = file ":" line " includes " included
            if (!(from in known)) { known[from] = 1; folders[++nfolders] = from }
            if (!(to in known)) { known[to] = 1; folders[++nfolders] = to }
        }
        # circles_from(START, AT, DEPTH): walks on from path[DEPTH] == AT through folders above
        # START not yet on the path, so that each circle is found once, from its lowest folder.
        function circles_from(start, at, depth,    i, next_folder, text, d) {
            for (i = 1; i <= nfolders; i++) {
                next_folder = folders[i]
                if (!((at, next_folder) in first)) continue
                if (next_folder == start && depth >= 3) {
                    text = ""
                    for (d = 1; d <= depth; d++) text = text parent "/" path[d] " -> "
                    text = text parent "/" start " depend in a circle; " why
                    for (d = 1; d < depth; d++)
                        print "include_floors: " first[path[d], path[d + 1]] " (" text ")"
                    print "include_floors: " first[path[depth], start] " (" text ")"
                } else if (next_folder > start && !(next_folder in on_path)) {
                    path[depth + 1] = next_folder
                    on_path[next_folder] = 1
                    circles_from(start, next_folder, depth + 1)
                    delete on_path[next_folder]
                }
            }
        }
        END {
            for (key in first) {
                split(key, ft, SUBSEP)
                if (ft[1] < ft[2] && ((ft[2], ft[1]) in first)) {
                    pair = parent "/" ft[1] " and " parent "/" ft[2] " include each other; " why
                    print "include_floors: " first[ft[1], ft[2]] " (" pair ")"
                    print "include_floors: " first[ft[2], ft[1]] " (" pair ")"
                }
            }
            # Folders in name order, so that circles come out the same on every awk.
            for (i = 2; i <= nfolders; i++)
                for (j = i; j > 1 && folders[j - 1] > folders[j]; j--) {
                    swap = folders[j]; folders[j] = folders[j - 1]; folders[j - 1] = swap
                }
            for (i = 1; i <= nfolders; i++) {
                path[1] = folders[i]
                circles_from(folders[i], folders[i], 1)
            }
        }' < <(sort -t: -k1,1 -k2,2n <<<"$finds") | sort -t'(' -k2,2 -s)
    if [ -n "$breaches" ]; then
        echo "$breaches"
        failed=1
    fi
done

if [ $failed -ne 0 ]; then
    echo "include_floors: FAILED: a folder includes one above its floor"
    exit 1
fi
echo "include_floors: every floor holds"
exit 0
