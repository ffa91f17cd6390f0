#!/usr/bin/env bash
# The installed program reads no test hooks: what this build installs holds none of their names,
# while its own program, when built with the hooks, holds them all (so the search would see them).
#   no_test_hooks.sh <build folder> [the build's program, built with the hooks]
set -uo pipefail
build="$1"; hooked="${2:-}"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
hooks=(TESSLANE_FINGER_QUERY_TIMEOUT_MS TESSLANE_BENCH_CREATE_WINDOWS TESSLANE_KEYRING_LIMIT_MS
    TESSLANE_KEYRING_STEP_PAUSE_MS)

DESTDIR="$tmp" cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
installed="$tmp/usr/bin/tesslane"
[ -x "$installed" ] || fail "nothing installed as bin/tesslane"
for hook in "${hooks[@]}"; do
    if grep -aq "$hook" "$installed"; then fail "the installed program reads $hook"; fi
    [ -z "$hooked" ] || grep -aq "$hook" "$hooked" || fail "$hooked lacks $hook"
done
echo "installed program without test hooks: ok"
