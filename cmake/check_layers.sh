#!/usr/bin/env bash
# The logic and platform libraries are every file of the source tree outside a ui/ folder; they
# build on Qt Core and Network alone, so that services and protocols run and are tested without a
# display. Qt's root include folder comes with Qt Core, so the compiler would accept a widget
# header there; this check does not.
#   check_layers.sh <source root> <include folder of a forbidden Qt module>...
# Prints every offending include as file:line and fails if there is one.
set -uo pipefail
root="$1"; shift
forbidden=("$@")

offences=0
while IFS= read -r -d '' file; do
    while IFS=: read -r line text; do
        [[ "$text" =~ include[[:space:]]*[\<\"]([^\>\"]*) ]] || continue
        name="${BASH_REMATCH[1]}"
        why=""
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
        if [ -n "$why" ]; then
            echo "$file:$line: error: includes $name, $why" >&2
            offences=$((offences + 1))
        fi
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$file")
done < <(find "$root" -type d -name ui -prune -o -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

if [ "$offences" -gt 0 ]; then
    echo "check_layers: $offences widget include(s) in the logic or platform library" >&2
    exit 1
fi
