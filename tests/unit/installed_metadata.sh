#!/usr/bin/env bash
# What an install gives software centres and menus: the AppStream metadata and the desktop
# entries pass their validators, the metadata names the installed desktop entry, and each of its
# screenshots is one kept in docs/.
#   installed_metadata.sh <build folder> <source folder>
set -uo pipefail
build="$1"; source="$2"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup test)"
done

DESTDIR="$tmp" cmake --install "$build" --prefix /usr >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
share="$tmp/usr/share"
metainfo="$(ls "$share"/metainfo/*.metainfo.xml 2>/dev/null)"
[ -n "$metainfo" ] || fail "no metadata installed in share/metainfo"
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli refuses $metainfo"
for entry in "$share/applications/tesslane.desktop" "$share/tesslane/tesslane.desktop"; do
    desktop-file-validate "$entry" || fail "desktop-file-validate refuses $entry"
done
launchable="$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")"
[ -f "$share/applications/$launchable" ] || fail "the metadata names $launchable, not installed"
shots="$(sed -n 's:.*<image>.*/\([^/]*\)</image>.*:\1:p' "$metainfo")"
[ -n "$shots" ] || fail "the metadata shows no screenshot"
for shot in $shots; do
    [ -f "$source/docs/$shot" ] || fail "screenshot $shot is not in docs/"
done
echo "installed metadata: ok"
