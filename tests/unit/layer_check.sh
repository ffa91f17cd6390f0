#!/usr/bin/env bash
# The layer check: every widget include outside a ui/ folder is named by file and line and fails
# the check; windows may include what they like; the real source tree passes.
#   layer_check.sh <checker> <source root> <forbidden Qt include folder>...
set -uo pipefail
checker="$1"; src="$2"; shift 2
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each line is one include a logic or platform file must not have.
rejected=(
    '#include <QtWidgets/QWidget>'
    '#include <QWidget>'
    '  #  include <QIcon>'
    '#include <QtGui/QPainter>'
    '#include <QtGui>'
    '#include <QPrinter>'
    '#include "platform/ui/TrayIcon.h"'
    '#include "ui/StatDialog.h"'
)
# And these it may have.
accepted=(
    '#include <QObject>'
    '#include <QtCore/QString>'
    '#include <QTcpSocket>'
    '#include "platform/Sockets.h"'
    '#include "services/uiless.h"'
    '// #include <QWidget>'
)

mkdir -p "$tmp/tree/services" "$tmp/tree/services/ui" "$tmp/tree/platform/ui"
printf '%s\n' "${accepted[@]}" "${rejected[@]}" >"$tmp/tree/services/Logic.cpp"
printf '%s\n' "${rejected[@]}" >"$tmp/tree/services/ui/Window.cpp"
printf '%s\n' "${rejected[@]}" >"$tmp/tree/platform/ui/Desktop.h"

bash "$checker" "$tmp/tree" "$@" 2>"$tmp/out" && fail "a widget include in the logic library passed"
cat "$tmp/out"
for i in "${!rejected[@]}"; do
    line=$((${#accepted[@]} + i + 1))
    grep -q "^$tmp/tree/services/Logic.cpp:$line: error: " "$tmp/out" ||
        fail "not rejected: ${rejected[i]}"
done
[ "$(grep -c ': error: ' "$tmp/out")" = "${#rejected[@]}" ] ||
    fail "more was rejected than the widget includes of the logic file"

rm "$tmp/tree/services/Logic.cpp"
printf '%s\n' "${accepted[@]}" >"$tmp/tree/services/Logic.h"
bash "$checker" "$tmp/tree" "$@" || fail "includes of Qt Core and Network, or in ui/ folders, failed"

bash "$checker" "$src" "$@" || fail "the source tree does not pass"
echo "layer check: ok"
