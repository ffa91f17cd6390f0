#!/usr/bin/env bash
# The layer check: every widget include outside a ui/ folder is named by file and line and fails
# the check; windows may include what they like; an include of a higher layer's header, or of a
# header beside its folder in one layer, fails named by file and include; a folder the layer table
# lacks fails; the real source tree passes.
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
cp "$src/layers.txt" "$tmp/tree/"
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

# The layers, one fixture tree per row under the real table: every folder of it holds a header
# (and a ui/ folder with one), and the row adds one file with one include line.
#   file | include line | what the check says: ok, above, beside or unlisted
layers=(
    'platform/Sockets.cpp|#include "settings/Settings.h"|above'
    'platform/Sockets.h|#include "services/Header.h"|above'
    'platform/Clock.cpp|#include "mail/Header.h"|above'
    'platform/Clock.cpp|#include "fingerclient/Header.h"|above'
    'platform/Clock.cpp|#include "shell/Header.h"|above'
    'platform/ui/TrayIcon.cpp|#include "shell/ui/Header.h"|above'
    'platform/ui/TrayIcon.cpp|#include "settings/Header.h"|above'
    'settings/Store.cpp|#include "services/Header.h"|above'
    'settings/Store.cpp|#include "mail/Header.h"|above'
    'settings/ui/Ask.cpp|#include "fingerclient/Header.h"|above'
    'settings/Store.cpp|#include "shell/Header.h"|above'
    'services/Reply.cpp|#include "shell/Header.h"|above'
    'mail/Check.cpp|#include "shell/Header.h"|above'
    'fingerclient/ui/Form.cpp|#include "shell/ui/Header.h"|above'
    'mail/Check.cpp|#include "services/Header.h"|beside'
    'mail/Check.cpp|#include <services/Header.h>|beside'
    'mail/Check.cpp|#include "../services/Header.h"|beside'
    'mail/ui/Dialog.cpp|  #  include "../../services/ui/Header.h"|beside'
    'services/Reply.cpp|#include "mail/Header.h"|beside'
    'services/Reply.cpp|#include "fingerclient/Header.h"|beside'
    'fingerclient/Text.cpp|#include "mail/Header.h"|beside'
    'mail/ui/Dialog.cpp|#include "fingerclient/ui/Header.h"|beside'
    'net/Dialogue.cpp|#include "platform/Header.h"|unlisted'
    'mail/Check.cpp|#include "net/Header.h"|unlisted'
    'Loose.cpp|#include "platform/Header.h"|unlisted'
    'platform/Sockets.cpp|#include "platform/Header.h"|ok'
    'platform/Sockets.cpp|#include "Header.h"|ok'
    'platform/ui/TrayIcon.cpp|#include "platform/ui/Header.h"|ok'
    'platform/Sockets.cpp|#include <sys/socket.h>|ok'
    'platform/Tls.cpp|#include <openssl/ssl.h>|ok'
    'settings/Store.cpp|#include "platform/Header.h"|ok'
    'settings/Store.cpp|#include "../platform/Header.h"|ok'
    'services/Reply.cpp|#include "settings/Header.h"|ok'
    'mail/Check.cpp|#include "settings/Header.h"|ok'
    'mail/Check.cpp|#include "mail/Header.h"|ok'
    'mail/ui/Dialog.cpp|#include "mail/Header.h"|ok'
    'fingerclient/Text.cpp|#include "platform/Header.h"|ok'
    'shell/Core.cpp|#include "services/Header.h"|ok'
    'shell/Core.cpp|#include "mail/Header.h"|ok'
    'shell/Core.cpp|#include "fingerclient/Header.h"|ok'
    'shell/ui/Main.cpp|#include "platform/ui/Header.h"|ok'
    'shell/ui/Main.cpp|#include "mail/ui/Header.h"|ok'
    'shell/ui/Main.cpp|#include "main.xpm"|ok'
)
tree="$tmp/layers"
fixture() {
    rm -rf "$tree" && mkdir -p "$tree/net"
    cp "$src/layers.txt" "$tree/"
    for folder in platform settings services mail fingerclient shell net; do
        mkdir -p "$tree/$folder/ui" && touch "$tree/$folder/Header.h" "$tree/$folder/ui/Header.h"
    done
    rm -r "$tree/net"/*  # a folder of headers the table lacks, empty until a row puts a file there
}
for row in "${layers[@]}"; do
    IFS='|' read -r file include verdict <<<"$row"
    fixture
    mkdir -p "$(dirname "$tree/$file")" && echo "$include" >"$tree/$file"
    name="$(sed -E 's/.*include *[<"]([^>"]*).*/\1/' <<<"$include")"
    used="$(sed -E 's#^(\.\./)*##; s#/.*##' <<<"$name")"
    folder="${file%%/*}"
    table="$tree/layers.txt"
    case "$verdict" in
        ok) bash "$checker" "$tree" "$@" 2>"$tmp/out" || { cat "$tmp/out"; fail "rejected: $row"; }
            continue ;;
        above) says="$tree/$file:1: error: includes $name, a header of $used, a layer above $folder" ;;
        beside) says="$tree/$file:1: error: includes $name, a header of $used, beside $folder in one layer" ;;
        unlisted)
            if [[ "$file" != */* ]]; then says="$tree/$file: error: outside every folder of $table"
            elif [ "$folder" = net ]; then says="$tree/net: error: folder net is in no layer; add it to $table"
            else says="$tree/$file:1: error: includes $name, a header of net, a folder in no layer; add it to $table"
            fi ;;
    esac
    bash "$checker" "$tree" "$@" 2>"$tmp/out" && fail "passed: $row"
    grep -qF "$says" "$tmp/out" || { cat "$tmp/out"; fail "not said for $row: $says"; }
    [ "$(grep -c ': error: ' "$tmp/out")" = 1 ] || { cat "$tmp/out"; fail "not one error for $row"; }
done
# A new folder is taken in by a line of the table, and then checked like the others.
fixture
echo '#include "settings/Header.h"' >"$tree/net/Dialogue.cpp"
echo '#include "net/Header.h"' >"$tree/mail/Check.cpp" && touch "$tree/net/Header.h"
sed -i 's/^settings$/settings\nnet/' "$tree/layers.txt"
bash "$checker" "$tree" "$@" || fail "a folder added to the table was not taken in"
echo '#include "mail/Header.h"' >>"$tree/net/Dialogue.cpp"
bash "$checker" "$tree" "$@" 2>"$tmp/out" && fail "the added folder was not checked"
grep -qF "$tree/net/Dialogue.cpp:2: error: includes mail/Header.h, a header of mail, a layer above net" \
    "$tmp/out" || { cat "$tmp/out"; fail "the added folder's upward include was not named"; }

bash "$checker" "$src" "$@" || fail "the source tree does not pass"
echo "layer check: ok"
