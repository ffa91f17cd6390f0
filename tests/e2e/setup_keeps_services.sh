#!/usr/bin/env bash
# scripts/setup on a machine whose POP3 server already runs, with the package of its POP3 part
# still to install: the server runs on as the same process, the install cannot restart it, no
# service tool is called, and the machine's own service policy (or its absence) is as before.
# The distribution's tools are stood in for where they would change this machine: apt-get plays
# the package's maintainer script asking to restart the server, as invoke-rc.d asks the policy.
E2E_NAME=setup-keeps-services
E2E_PRIVATE_MOUNTS=1
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/lib_pop3.sh"
trap 'e2e_pop3_stop; umount /usr/sbin "$E2E_TMP/sbin" 2>/dev/null || true; e2e_cleanup' EXIT
command -v dovecot >/dev/null || fail "no POP3 server installed"
setup="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup"

# What scripts/setup writes into /usr/sbin lands in a layer of this scenario's own.
layer="$E2E_TMP/sbin"
mkdir -p "$layer"
mount -t tmpfs tmpfs "$layer" || e2e_skip "needs to mount a file system of its own"
mkdir -p "$layer/upper" "$layer/work"
mount -t overlay overlay -o "lowerdir=/usr/sbin,upperdir=$layer/upper,workdir=$layer/work" \
    /usr/sbin || e2e_skip "needs an overlay file system over /usr/sbin"
# Nothing below may reach the machine's own /usr/sbin.
mountpoint -q /usr/sbin || fail "/usr/sbin is not this scenario's layer"
touch /usr/sbin/.e2e-probe 2>/dev/null && rm /usr/sbin/.e2e-probe ||
    e2e_skip "needs to write into its layer over /usr/sbin, which this namespace cannot"

stubs="$E2E_TMP/stubs"
calls="$E2E_TMP/calls"
mkdir -p "$stubs"
: >"$calls"
# The POP3 part is missing; everything else is as this machine has it.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
case " $* " in *" dovecot-pop3d "*) exit 1 ;; esac
exec /usr/bin/dpkg-query "$@"
STUB
cat >"$stubs/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$* DEBIAN_FRONTEND=\${DEBIAN_FRONTEND:-}" >>"$calls"
case " \$* " in *" install "*) ;; *) exit 0 ;; esac
/usr/sbin/policy-rc.d dovecot restart
rc=\$?
echo "policy for restarting dovecot: \$rc" >>"$calls"
[ "\$rc" = 101 ] || dovecot -c "\$E2E_POP3_CONF" stop
exit 0
STUB
for tool in systemctl update-rc.d update-inetd service invoke-rc.d deb-systemd-invoke; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$stubs/$tool"
done
chmod 755 "$stubs"/*

policy_state() { ls -l --time-style=full-iso /usr/sbin/policy-rc.d* 2>&1; cat /usr/sbin/policy-rc.d 2>&1 || true; }

e2e_pop3 alice 'pa55 word' 1
export E2E_POP3_CONF
server="$(cat "$E2E_TMP/pop3/run/master.pid")"

# The machine's own policy, one that would allow everything, and none at all.
for policy in own none; do
    rm -f /usr/sbin/policy-rc.d
    if [ "$policy" = own ]; then
        printf '#!/bin/sh\n# the machine administrator'\''s own\nexit 0\n' >/usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
    fi
    before="$(policy_state)"
    : >"$calls"
    output="$(PATH="$stubs:$PATH" bash "$setup" test 2>&1)" ||
        { echo "$output" >&2; fail "scripts/setup failed with the policy $policy"; }
    [ "$output" = "setup: installing dovecot-pop3d" ] ||
        { echo "$output" >&2; fail "scripts/setup said more than what it installs"; }
    grep -q '^apt-get .* install .*dovecot-pop3d DEBIAN_FRONTEND=noninteractive$' "$calls" ||
        { cat "$calls" >&2; fail "apt-get did not install dovecot-pop3d without questions"; }
    grep -qx 'policy for restarting dovecot: 101' "$calls" ||
        { cat "$calls" >&2; fail "the install could restart the server (policy $policy)"; }
    grep -Ev '^(apt-get|policy) ' "$calls" >&2 && fail "a service tool was called"
    [ "$(policy_state)" = "$before" ] ||
        fail "the machine's policy ($policy) is not as it was"
    kill -0 "$server" 2>/dev/null || fail "the POP3 server that ran before is gone"
    [ "$(cat "$E2E_TMP/pop3/run/master.pid")" = "$server" ] || fail "the POP3 server was restarted"
    printf 'QUIT\r\n' | nc -w 5 127.0.0.1 110 | grep -q '^+OK' || fail "the POP3 server does not answer"
done
echo "setup keeps services: ok"
