#!/usr/bin/env bash
# The installed program reads no test hooks: what this build installs holds no TESSLANE_ name,
# while its own program, when built with the hooks, holds every one the sources read (so the
# search would see them).
#   no_test_hooks.sh <build folder> [the build's program, built with the hooks]
set -uo pipefail
build="$1"; hooked="${2:-}"
here="$(cd "$(dirname "$0")" && pwd)"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
names() { bash "$here/../support/hook_names.sh" "$1"; }

DESTDIR="$tmp" cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
installed="$tmp/usr/bin/tesslane"
[ -x "$installed" ] || fail "nothing installed as bin/tesslane"
found="$(names "$installed")" || fail "cannot read $installed"
[ -z "$found" ] || fail "the installed program reads" $found
if [ -n "$hooked" ]; then
    read="$(grep -rhoE '"TESSLANE_[A-Z0-9_]+"' "$here/../../src" | tr -d '"' | sort -u)"
    [ -n "$read" ] || fail "no TESSLANE_ name found in the sources"
    held="$(names "$hooked")" || fail "cannot read $hooked"
    missing="$(comm -23 <(echo "$read") <(echo "$held"))"
    [ -z "$missing" ] || fail "$hooked lacks" $missing
fi
echo "installed program without test hooks: ok"
