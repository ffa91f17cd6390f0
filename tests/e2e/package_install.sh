#!/usr/bin/env bash
# The Debian package: built with CPack, installed with dpkg into a fresh root, and the installed
# program started by a user without privileges answers on port 79.
E2E_NAME=package-install
source "$(dirname "$0")/lib.sh"
e2e_require_machine_root "to install the package and grant its program the ports"
: "${TESSLANE_BUILD:?the build folder}"

(cd "$TESSLANE_BUILD" && cpack -G DEB -B "$E2E_TMP/package" >"$E2E_TMP/cpack.log" 2>&1) ||
    { cat "$E2E_TMP/cpack.log" >&2; fail "cpack did not build the package"; }
deb="$(ls "$E2E_TMP"/package/tesslane_*.deb)"

depends="$(dpkg-deb -f "$deb" Depends)"
for needed in libqt6widgets6 libqt6network6 libsodium23 libcanberra0 libssl3 qt6-qpa-plugins libcap2-bin \
    libqt6keychain1 libsecret-1-0; do
    [[ "$depends" == *"$needed"* ]] || fail "Depends lacks $needed: $depends"
done
recommends="$(dpkg-deb -f "$deb" Recommends)"
[[ "$recommends" == *ca-certificates* ]] || fail "Recommends lacks ca-certificates: $recommends"
contents="$(dpkg-deb -c "$deb" | awk '{print $6}')"
for path in ./usr/bin/tesslane ./usr/share/applications/tesslane.desktop \
    ./usr/share/icons/hicolor/32x32/apps/tesslane.png ./usr/share/tesslane/tesslane.desktop; do
    grep -qx "$path" <<<"$contents" || fail "the package lacks $path"
done

dpkg-deb -x "$deb" "$E2E_TMP/unpacked"
hooks="$(bash "$(dirname "$0")/../support/hook_names.sh" "$E2E_TMP/unpacked/usr/bin/tesslane")" ||
    fail "the packaged program could not be read"
[ -z "$hooks" ] || fail "the package reads" $hooks

root="$E2E_TMP/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root -i "$deb" \
    >"$E2E_TMP/dpkg.log" 2>&1 || { cat "$E2E_TMP/dpkg.log" >&2; fail "dpkg -i failed"; }
dpkg --root="$root" -s tesslane | grep -q '^Status: install ok installed' || fail "not installed"
getcap "$root/usr/bin/tesslane" | grep -q cap_net_bind_service || fail "ports not granted"
desktop-file-validate "$root/usr/share/applications/tesslane.desktop" || fail "desktop entry"

# A user without privileges, on the real port 79 of this private network.
e2e_home 65534
TESSLANE="$root/usr/bin/tesslane" QT_QPA_PLATFORM=offscreen e2e_start setpriv --reuid=65534 \
    --regid=65534 --clear-groups
wait_for 100 nc -z 127.0.0.1 79 || fail "the installed program does not answer on port 79"
finger @127.0.0.1 | grep -q '^Login ' || fail "no user list from the installed program"
echo "package install: ok"
