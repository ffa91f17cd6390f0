# Pieces of bench/run: private network namespaces, the program's home folder, figures from
# /proc, medians and the report. Source it after setting root, bin, program and login.

tmp="$(mktemp -d /tmp/tesslane-bench.XXXXXX)"
chmod 755 "$tmp"
PIDS=()
declare -A NS=()

bench_cleanup() {
    local p
    for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$tmp"
}
trap bench_cleanup EXIT

# A network and mount namespace named $1, held open by a sleeping process, with loopback up.
ns_new() {
    unshare --net --mount -- sleep 1000000 &
    local holder=$!
    PIDS+=("$holder")
    while [ "$(readlink "/proc/$holder/ns/net")" = "$(readlink /proc/self/ns/net)" ]; do
        sleep 0.01
    done
    NS[$1]=$holder
    ns_run "$1" ip link set lo up
}

# Runs a command in namespace $1.
ns_run() {
    local ns="$1"
    shift
    nsenter -t "${NS[$ns]}" --net --mount -- "$@"
}

# A fresh home folder with a hive that answers for the login with a plan, so the program starts
# without a prompt or a box. Sets program_env for it.
make_home() {
    local home="$1"
    mkdir -p "$home/.config/tesslane" "$home/run"
    chmod 700 "$home/run"
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Quorvel\\Tesslane\\%s]\r\n' "$login" \
        >"$home/.config/tesslane/HKCU.reg"
    printf '"RealName"="Jane Doe"\r\n"Plan"="%s"\r\n' "$tmp/plan.txt" \
        >>"$home/.config/tesslane/HKCU.reg"
    program_env=(HOME="$home" LANG=C.UTF-8 XDG_CONFIG_HOME="$home/.config"
        XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run")
}

# Starts a command in namespace $1 in the background, output to file $2; its process id (the
# command's own: nsenter only enters) goes to spawned.
ns_spawn() {
    local ns="$1" log="$2"
    shift 2
    nsenter -t "${NS[$ns]}" --net --mount -- "$@" >"$log" 2>&1 &
    spawned=$!
    PIDS+=("$spawned")
}

# Starts the program in namespace $1 with home $2 on platform $3 (display from DISPLAY), on the
# servers' CPU; its process id goes to spawned.
start_program() {
    make_home "$2"
    local bench_windows=()
    [ -z "${TESSLANE_BENCH_CREATE_WINDOWS:-}" ] || bench_windows=(TESSLANE_BENCH_CREATE_WINDOWS=1)
    ns_spawn "$1" "$tmp/program-$1.log" env -i PATH="$PATH" "${program_env[@]}" "${bench_windows[@]}" \
        QT_QPA_PLATFORM="$3" DISPLAY="${DISPLAY:-}" taskset -c "$server_cpu" "$program"
}

# Waits up to 10 s until port $2 answers in namespace $1.
wait_port() {
    for _ in $(seq 200); do
        ns_run "$1" "$bin/loadgen" fetch --port "$2" --query '\r\n' >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    return 1
}

# Waits up to 10 s until port $2 no longer answers in namespace $1.
wait_gone() {
    for _ in $(seq 200); do
        ns_run "$1" "$bin/loadgen" fetch --port "$2" --query '\r\n' >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    return 1
}

# User and system CPU of a process and its reaped children, in clock ticks.
cpu_ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 + $14 + $15 }'; }

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

# The median of key $2 over the lines of file $1.
median() {
    grep -o "\b$2=[0-9.]*" "$1" | cut -d= -f2 | sort -g |
        awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Medians per server and test, the CPU per 1000 queries, and the ratios to inetd and the ceiling.
report() {
    awk -v hz="$2" '
    function kv(line, key,    m) { if (match(line, "(^| )" key "=[0-9.]+")) {
        m = substr(line, RSTART, RLENGTH); sub(/^ /, "", m); return substr(m, length(key) + 2) }
        return 0 }
    function med(list,    n, a, i, j, t) { n = split(list, a, " ");
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j];
            a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    {
        s = $0; sub(/.*server=/, "", s); sub(/ .*/, "", s)
        t = $0; sub(/.*test=/, "", t); sub(/ .*/, "", t)
        k = s SUBSEP t
        rate[k] = rate[k] " " kv($0, "rate"); p50[k] = p50[k] " " kv($0, "p50_us")
        p99[k] = p99[k] " " kv($0, "p99_us")
        done = kv($0, "done"); cpu[k] = cpu[k] " " (done > 0 ? kv($0, "cpu_ticks") * 1000 / hz / done * 1000 : 0)
        err[k] += kv($0, "errors"); stall[k] += kv($0, "stalls"); n[k] += done
    }
    END {
        split("list info day1 day16 day128", tests, " ")
        title["list"] = "finger user list, one at a time"
        title["info"] = "finger user information (2 KB plan), one at a time"
        title["day1"] = "daytime, 1 in flight"; title["day16"] = "daytime, 16 in flight"
        title["day128"] = "daytime, 128 in flight"
        name["a"] = "tesslane"; name["b"] = "inetd + daemon"; name["c"] = "ceiling"
        for (i = 1; i <= 5; i++) {
            t = tests[i]
            printf "\n%s\n", title[t]
            printf "  %-15s %9s %9s %9s %12s %8s %7s %9s %9s\n", "server", "rate/s", "p50 us",
                "p99 us", "CPU ms/1000", "errors", "stalls", "vs inetd", "vs ceil."
            rb = med(rate["b" SUBSEP t]); rc = med(rate["c" SUBSEP t])
            for (j = 1; j <= 3; j++) {
                s = substr("abc", j, 1); k = s SUBSEP t; r = med(rate[k])
                printf "  %-15s %9.0f %9.0f %9.0f %12.1f %8d %7d %9.2f %9.2f\n", name[s], r,
                    med(p50[k]), med(p99[k]), med(cpu[k]), err[k], stall[k],
                    (rb > 0 ? r / rb : 0), (rc > 0 ? r / rc : 0)
            }
        }
    }' "$1"
}
