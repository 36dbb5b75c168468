# Sourced by the lint checks' tests that plant lines in a copy of the tree: the copy is $tree,
# $sandbox holds what a plant keeps aside, and $check_script is the check, run as
# `bash $check_script $tree`.

# plant FILE TEXT [FILE TEXT]...: each TEXT appended to its FILE of the copy (made if
# missing); `at` holds the line each became, `out` and `rc` the check's one run over all of
# them; then the copy is put back.
plant() {
    local kept=$sandbox/kept made=$sandbox/made
    rm -rf "$kept" && mkdir -p "$kept" && : >"$made"
    at=()
    while [ $# -ge 2 ]; do
        local file=$tree/$1
        if [ ! -e "$kept/$1" ] && ! grep -qxF "$1" "$made"; then
            if [ -f "$file" ]; then
                mkdir -p "$(dirname "$kept/$1")" && cp "$file" "$kept/$1"
            else
                mkdir -p "$(dirname "$file")" && echo "$1" >>"$made"
            fi
        fi
        printf '%s\n' "$2" >>"$file"
        at+=("$(wc -l <"$file")")
        shift 2
    done
    out=$(bash "$check_script" "$tree" 2>&1)
    rc=$?
    (cd "$kept" && find . -type f -print0 | tar --null -cf - -T -) | tar -C "$tree" -xf -
    while IFS= read -r file; do rm -f "$tree/$file"; done <"$made"
}
