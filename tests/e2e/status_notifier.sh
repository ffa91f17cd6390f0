#!/usr/bin/env bash
# A StatusNotifierItem host: XFCE's panel with only its notification-area plugin, on a private
# session bus. A panel started after the program gets the three items; their exported menus
# carry the menus' texts and check marks; an activation of the main item opens Setup and one of
# the new-mail item takes that item away; their pictures come in sharp sizes up to 64 pixels; a
# panel that restarts gets the items again.
E2E_NAME=status-notifier
source "$(dirname "$0")/lib.sh"
command -v xfce4-panel >/dev/null || e2e_skip "needs XFCE's panel (xfce4-panel)"
command -v gdbus >/dev/null || e2e_skip "needs gdbus to read the session bus"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; e2e_cleanup' EXIT

e2e_pop3 alice 'pa55 word' 3
e2e_display no-tray
e2e_home
e2e_session_bus
export DBUS_SESSION_BUS_ADDRESS="$E2E_SESSION_BUS"

# The panel's settings, as its settings service reads them: one small panel holding the
# notification area and nothing else.
mkdir -p "$E2E_HOME/.config/xfce4/xfconf/xfce-perchannel-xml"
cat >"$E2E_HOME/.config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=512;y=750"/>
      <property name="length" type="uint" value="30"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
XML
start_panel() {
    env HOME="$E2E_HOME" XDG_CONFIG_HOME="$E2E_HOME/.config" XDG_CACHE_HOME="$E2E_HOME/.cache" \
        XDG_RUNTIME_DIR="$E2E_TMP" NO_AT_BRIDGE=1 xfce4-panel >>"$E2E_TMP/panel.log" 2>&1 &
    E2E_PANEL=$!
    E2E_PIDS+=("$E2E_PANEL")
}
stop_panel() {
    # The plugin runs in a process of its own, which ends with the panel.
    kill "$E2E_PANEL" 2>/dev/null || true
    wait_for 100 sh -c "! kill -0 $E2E_PANEL 2>/dev/null" || fail "the panel did not end"
    wait_for 100 watcher_gone || fail "the panel's watcher stayed on the bus"
}

watcher() {
    gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher "$1" 2>/dev/null
}
watcher_gone() { ! watcher ProtocolVersion >/dev/null; }
host_ready() { watcher IsStatusNotifierHostRegistered | grep -q true; }
# The registered items, one "service/path" a line.
items() { watcher RegisteredStatusNotifierItems | grep -o "'[^']*'" | tr -d "'"; }
items_are() { [ "$(items | wc -l)" = "$1" ]; }
item_service() { echo "${1%%/*}"; }
item_path() { local p="${1#*/}"; [ "$p" != "$1" ] && echo "/$p" || echo /StatusNotifierItem; }
item_property() {
    gdbus call --session --dest "$(item_service "$1")" --object-path "$(item_path "$1")" \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$2"
}
# The top level of the item's exported menu: one line an entry, its label (mnemonic as "_")
# and, for a check item, its mark ("[x]" or "[ ]"); separators as "-".
menu_of() {
    local menu
    menu="$(item_property "$1" Menu | grep -o "'/[^']*'" | tr -d "'")"
    gdbus call --session --dest "$(item_service "$1")" --object-path "$menu" \
        --method com.canonical.dbusmenu.GetLayout 0 1 '[]' |
        grep -o "([0-9]*, {[^}]*}" | sed 1d | while read -r entry; do
            if [[ "$entry" == *"'type': <'separator'>"* ]]; then echo "-"; continue; fi
            label="$(sed -n "s/.*'label': <'\([^']*\)'>.*/\1/p" <<<"$entry")"
            if [[ "$entry" == *"'toggle-type': <'checkmark'>"* ]]; then
                if [[ "$entry" == *"'toggle-state': <1>"* ]]; then label="$label [x]"; else label="$label [ ]"; fi
            fi
            echo "$label"
        done
}
# The item whose menu begins with $1.
item_with_menu() {
    local item
    for item in $(items); do
        [ "$(menu_of "$item" | head -n1)" = "$1" ] && { echo "$item"; return 0; }
    done
    return 1
}
activate() {
    gdbus call --session --dest "$(item_service "$1")" --object-path "$(item_path "$1")" \
        --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}

# The program first, with nowhere to put its icons; the start-up check finds new mail, and the
# programs icon is on.
login="$(id -un | tr 'A-Z' 'a-z' | tr ' ' '_')"
mkdir -p "$(dirname "$E2E_HIVE")"
{
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login"
    printf '"%s"="%s"\r\n' POPServer 127.0.0.1 POPUser alice POPPasswd 'pa55 word' \
        POPDissabled 0 POPStartCheck 1 ShowMailChecked 1 ProgramsTIcon 1
} >"$E2E_HIVE"
e2e_start
wait_for 100 nc -z 127.0.0.1 79 || fail "port 79 does not answer"
wait_for 100 sh -c "finger '$login@127.0.0.1' | grep -q '(3 Messages)'" || fail "no mail check"

start_panel
wait_for 150 host_ready || fail "the panel's host did not register: $(tail -n 20 "$E2E_TMP/panel.log")"
wait_for 100 items_are 3 || fail "not three items registered: $(items)"
sleep 1
e2e_shot "panel"

main="$(item_with_menu "_Setup...")" || fail "no item with the main menu: $(items)"
newmail="$(item_with_menu "_Start Mail Reader")" || fail "no item with the new-mail menu"
programs="$(item_with_menu "_WWW Browser")" || fail "no item with the programs menu"
[ "$main" != "$newmail" ] && [ "$main" != "$programs" ] && [ "$newmail" != "$programs" ] ||
    fail "the items are not three: $main $newmail $programs"

expected="$(printf '%s\n' "_Setup..." "S_tatistics..." "_Finger..." "_Internet Programs" "_Mail" \
    "-" "Mail _Notify Enabled [ ]" "F_inger Enabled [x]" "-" "_About..." "E_xit")"
[ "$(menu_of "$main")" = "$expected" ] || fail "main menu: $(menu_of "$main")"
[ "$(menu_of "$newmail")" = "$(printf '%s\n' "_Start Mail Reader" "_Remove Icon")" ] ||
    fail "new-mail menu: $(menu_of "$newmail")"
expected="$(printf '%s\n' "_WWW Browser" "_Mail Reader" "_News Reader" "_FTP Client" \
    "IRC Client" "_Talk")"
[ "$(menu_of "$programs")" = "$expected" ] || fail "programs menu: $(menu_of "$programs")"
item_property "$newmail" ToolTip | grep -q "'You have new mail !'" ||
    fail "new-mail item's tooltip: $(item_property "$newmail" ToolTip)"

# Sharp pictures for every scale: 32 and 64 pixel ones among them.
for item in "$main" "$newmail" "$programs"; do
    pixmaps="$(item_property "$item" IconPixmap)"
    for size in 16 32 64; do
        grep -q "($size, $size, " <<<"$pixmaps" || fail "no $size-pixel picture for $item"
    done
done

# One activation, as the host sends for a click: the double-click command.
activate "$main"
wait_for 100 e2e_window "Tesslane Setup" || fail "Activate on the main item did not open Setup"
e2e_shot "setup"
e2e_focus "Tesslane Setup"
xdotool key Escape
wait_for 50 e2e_window_gone "Tesslane Setup" || fail "Setup did not close"
activate "$newmail"
wait_for 100 items_are 2 || fail "Activate on the new-mail item left it: $(items)"
items | grep -qx "$main" || fail "the main item went"

# A panel that restarts gets the items again.
stop_panel
start_panel
wait_for 150 host_ready || fail "the restarted panel's host did not register"
wait_for 100 items_are 2 || fail "not two items after the panel restarted: $(items)"
main="$(item_with_menu "_Setup...")" || fail "no main item after the panel restarted"
activate "$main"
wait_for 100 e2e_window "Tesslane Setup" || fail "Activate after the restart did not open Setup"
e2e_shot "after-restart"
! e2e_program_ended || fail "the program ended"
echo "status notifier host: ok"
