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

# The CPUs this run may use, one a line in ascending order, from the affinity it was started
# with (taskset), not the machine's count: under "taskset -c 11-14" they are 11 to 14.
allowed_cpus() {
    local list part
    list="$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
    [ -n "$list" ] || list="0-$(($(nproc --all) - 1))"
    for part in ${list//,/ }; do
        if [[ "$part" == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
    done
}

# The servers' CPU (the last allowed) and the generator's (the allowed ones just below it, at
# most 8; on one CPU it shares the servers'): sets cpus (how many are allowed), server_cpu,
# load_cpu (one of them, for one-thread loads), gen_cpus (a taskset list) and gen_count.
choose_cpus() {
    local all=()
    mapfile -t all < <(allowed_cpus)
    cpus=${#all[@]}
    server_cpu=${all[cpus - 1]}
    gen_count=$((cpus > 9 ? 8 : (cpus > 1 ? cpus - 1 : 1)))
    if ((cpus > 1)); then
        load_cpu=${all[cpus - 2]}
        gen_cpus="$(printf '%s\n' "${all[@]:cpus - 1 - gen_count:gen_count}" | paste -sd,)"
    else
        load_cpu=$server_cpu
        gen_cpus=$server_cpu
    fi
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

# Medians per server and test, the server's CPU per 1000 connections and its ratio to the
# ceiling's, the generator's busiest thread's CPU, and the ratios to inetd and the ceiling. A cell
# whose generator was above 90 % (median) for the server or the ceiling is generator-bound: its
# rate says more about the generator than about the server, so it gets no ratio.
report() {
    awk -v hz="$2" '
    function kv(line, key,    m) { if (match(line, "(^| )" key "=[0-9.]+")) {
        m = substr(line, RSTART, RLENGTH); sub(/^ /, "", m); return substr(m, length(key) + 2) }
        return 0 }
    function med(list,    n, a, i, j, t) { n = split(list, a, " ");
        for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j >= 1 && a[j] > t; j--) a[j + 1] = a[j];
            a[j + 1] = t }
        return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    function ratio(r, base, boundHere, boundBase) {
        if (boundHere || boundBase) return sprintf("%9s", "gen-bound")
        return sprintf("%9.2f", base > 0 ? r / base : 0) }
    {
        s = $0; sub(/.*server=/, "", s); sub(/ .*/, "", s)
        t = $0; sub(/.*test=/, "", t); sub(/ .*/, "", t)
        k = s SUBSEP t
        rate[k] = rate[k] " " kv($0, "rate"); p50[k] = p50[k] " " kv($0, "p50_us")
        p99[k] = p99[k] " " kv($0, "p99_us"); gen[k] = gen[k] " " kv($0, "gen_cpu_max_pct")
        threads[t] = kv($0, "threads")
        done = kv($0, "done"); cpu[k] = cpu[k] " " (done > 0 ? kv($0, "cpu_ticks") * 1000 / hz / done * 1000 : 0)
        err[k] += kv($0, "errors"); stall[k] += kv($0, "stalls"); wrong[k] += kv($0, "wrong")
        n[k] += done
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
            printf "\n%s (%d generator thread%s)\n", title[t], threads[t], threads[t] == 1 ? "" : "s"
            printf "  %-15s %9s %8s %8s %8s %7s %7s %7s %8s %8s %9s %9s\n", "server", "rate/s",
                "p50 us", "p99 us", "CPU ms/k", "vs ceil", "errors", "stalls", "wrong", "gen CPU",
                "vs inetd", "vs ceil."
            for (j = 1; j <= 3; j++) {
                s = substr("abc", j, 1); bound[s] = med(gen[s SUBSEP t]) > 90 }
            rb = med(rate["b" SUBSEP t]); rc = med(rate["c" SUBSEP t]); cc = med(cpu["c" SUBSEP t])
            for (j = 1; j <= 3; j++) {
                s = substr("abc", j, 1); k = s SUBSEP t; r = med(rate[k])
                printf "  %-15s %9.0f %8.0f %8.0f %8.1f %6.2fx %7d %7d %8d %7.0f%% %s %s\n", name[s], r,
                    med(p50[k]), med(p99[k]), med(cpu[k]), (cc > 0 ? med(cpu[k]) / cc : 0),
                    err[k], stall[k], wrong[k], med(gen[k]), ratio(r, rb, bound[s], bound["b"]),
                    ratio(r, rc, bound[s], bound["c"])
            }
        }
        printf "\nCPU ms/k: the server'"'"'s user and system time per 1000 connections (vs ceil: its ratio\n"
        printf "to the ceiling'"'"'s); gen CPU: the generator'"'"'s busiest thread over the cell'"'"'s wall time;\n"
        printf "wrong: finger replies that differ from the server'"'"'s own, byte for byte.\n"
    }' "$1"
}
