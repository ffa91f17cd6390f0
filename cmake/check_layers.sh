#!/usr/bin/env bash
# Two rules for every header and source of the tree, run before the libraries build:
# - Layers: a folder's code includes headers of its own folder and of the layers below it only,
#   in the order of the table <source root>/layers.txt; a folder the table lacks fails.
# - Widgets: the logic and platform libraries are every file outside a ui/ folder; they build on
#   Qt Core and Network alone, so that services and protocols run and are tested without a
#   display. Qt's root include folder comes with Qt Core, so the compiler would accept a widget
#   header there; this check does not.
#   check_layers.sh <source root> <include folder of a forbidden Qt module>...
# Prints every offending include as file:line and fails if there is one.
set -uo pipefail
root="${1%/}"; shift
forbidden=("$@")
table="$root/layers.txt"

offences=0
offence() {
    echo "$1: error: $2" >&2
    offences=$((offences + 1))
}

declare -A layer=()  # folder -> the number of its line in the table, lowest first
if [ ! -f "$table" ]; then
    echo "$table: error: missing; it orders the folders of $root into layers" >&2
    exit 1
fi
level=0
while read -r entry; do
    entry="${entry%%#*}"
    read -r -a folders <<<"$entry"
    [ "${#folders[@]}" -gt 0 ] || continue
    level=$((level + 1))
    for folder in "${folders[@]}"; do
        [ -z "${layer[$folder]+x}" ] || offence "$table" "$folder is in more than one layer"
        layer[$folder]=$level
    done
done <"$table"

# The tree-relative path a name with . and .. parts stands for; "..." when it leaves the tree.
normalised=""
normalise() {
    local IFS=/ part parts=() given
    read -r -a given <<<"$1"
    for part in "${given[@]}"; do
        case "$part" in
            "" | .) ;;
            ..) [ "${#parts[@]}" -gt 0 ] || { normalised="..."; return; }
                unset 'parts[-1]' ;;
            *) parts+=("$part") ;;
        esac
    done
    normalised="${parts[*]}"
}

declare -A unlisted=()
while IFS= read -r -d '' file; do
    path="${file#"$root"/}"
    folder="${path%%/*}"
    if [[ "$path" != */* ]]; then
        offence "$file" "outside every folder of $table; a source belongs in a layer's folder"
        continue
    fi
    if [ -z "${layer[$folder]+x}" ]; then
        [ -n "${unlisted[$folder]+x}" ] ||
            offence "$root/$folder" "folder $folder is in no layer; add it to $table"
        unlisted[$folder]=1
        continue
    fi
    own="${layer[$folder]}"
    in_ui=false
    [[ "/$path" == */ui/* ]] && in_ui=true
    while IFS=: read -r line text; do
        [[ "$text" =~ include[[:space:]]*([\<\"])([^\>\"]*) ]] || continue
        name="${BASH_REMATCH[2]}"
        why=""
        if ! $in_ui; then
            if [[ "/$name" == */ui/* ]]; then
                why="a header of the windows; code outside a ui/ folder must not depend on them"
            else
                for dir in "${forbidden[@]}"; do
                    module="${dir##*/}"
                    if [[ "$name" == "$module" || "$name" == "$module/"* ||
                          ( "$name" != */* && -e "$dir/$name" ) ]]; then
                        why="a $module header; code outside a ui/ folder may use Qt Core and Network only"
                        break
                    fi
                done
            fi
        fi
        if [ -z "$why" ]; then
            # A quoted name is looked for beside the including file first, then from the root.
            target="$name"
            if [ "${BASH_REMATCH[1]}" = '"' ] && [ -e "${file%/*}/$name" ]; then
                target="${path%/*}/$name"
            fi
            normalise "$target"
            used="${normalised%%/*}"
            if [[ "$normalised" == */* ]]; then
                if [ -n "${layer[$used]+x}" ]; then
                    if [ "${layer[$used]}" -gt "$own" ]; then
                        why="a header of $used, a layer above $folder in $table"
                    elif [ "${layer[$used]}" = "$own" ] && [ "$used" != "$folder" ]; then
                        why="a header of $used, beside $folder in one layer of $table, so independent of it"
                    fi
                elif [ -d "$root/$used" ]; then
                    why="a header of $used, a folder in no layer; add it to $table"
                fi
            fi
        fi
        [ -z "$why" ] || offence "$file:$line" "includes $name, $why"
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
done < <(find "$root" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ "$offences" -gt 0 ]; then
    echo "check_layers: $offences offence(s) against the layers or the widget rule" >&2
    exit 1
fi
