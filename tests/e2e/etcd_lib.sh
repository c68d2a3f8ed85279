# Helpers for the scripts that run a local etcd: free loopback ports, a three-member cluster on
# them, and the cleanup of every process started. Sourced after tests/e2e/lib.sh (or with $work
# set); start_etcd adds its members to pids, which the EXIT trap ends.
export ETCDCTL_API=3

have_etcd() {
    command -v etcd >/dev/null 2>&1 && command -v etcdctl >/dev/null 2>&1
}

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A loopback port nobody listens on and this script has not handed out yet, below the range the
# system takes the local ports of outgoing connections from, so that none of those holds it by
# the time a member binds it.
taken=" "
ephemeral_start=$(cut -f1 /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || echo 32768)
[ "$ephemeral_start" -gt 21000 ] || ephemeral_start=60000
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % (ephemeral_start - 20000)))
        case "$taken" in *" $port "*) continue ;; esac
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            taken="$taken$port "
            echo "$port"
            return
        fi
    done
}

# wait_for SECONDS COMMAND...: runs COMMAND until it succeeds; false when SECONDS pass first.
wait_for() {
    local limit=$(($(date +%s) + $1))
    shift
    until "$@" >/dev/null 2>&1; do
        [ "$(date +%s)" -lt "$limit" ] || return 1
        sleep 0.2
    done
}

# start_etcd DIR [DELAY_MS]: three members m1, m2, m3 with their data and logs in DIR; sets
# members, client_port[m] (the member's own), node_port[m] (the port vantrel is given),
# member_pid[m] and endpoints (comma-separated URLs of the node ports); false when the cluster is
# not healthy within a minute. The election timeout is longer than etcd's default so that a
# loaded machine does not make the members elect a new leader now and then; pre-vote keeps a
# member that rejoins from forcing an election. With DELAY_MS, a proxy (delay_proxy.py) holds
# every chunk that long each way between the nodes and the members and between the members, and
# the heartbeat follows the round trip.
members=(m1 m2 m3)
declare -A client_port node_port member_pid
start_etcd() {
    # A port found free may be taken by another program before etcd binds it: then anew.
    local try m
    for try in 1 2 3; do
        start_etcd_once "$@" && return 0
        [ "$try" != 3 ] && grep -qs 'address already in use' "$1"/m?.log "$1"/proxy.log || return 1
        for m in "${members[@]}"; do
            kill -KILL "${member_pid[$m]}" 2>/dev/null || true
            wait "${member_pid[$m]}" 2>/dev/null || true
        done
        [ -z "${proxy_pid:-}" ] || { kill -KILL "$proxy_pid" 2>/dev/null; wait "$proxy_pid" 2>/dev/null; } || true
        rm -rf "$1"/m?.etcd "$1"/m?.log "$1"/proxy.log
    done
    return 1
}
start_etcd_once() {
    local dir=$1 delay=${2:-} m initial="" heartbeat=200 election=2000 pairs=()
    proxy_pid=""
    declare -A peer_port advertised_peer
    for m in "${members[@]}"; do
        client_port[$m]=$(free_port)
        peer_port[$m]=$(free_port)
        node_port[$m]=${client_port[$m]}
        advertised_peer[$m]=${peer_port[$m]}
        if [ -n "$delay" ]; then
            node_port[$m]=$(free_port)
            advertised_peer[$m]=$(free_port)
            pairs+=("${node_port[$m]}:${client_port[$m]}" "${advertised_peer[$m]}:${peer_port[$m]}")
        fi
        initial="$initial${initial:+,}$m=http://127.0.0.1:${advertised_peer[$m]}"
    done
    if [ -n "$delay" ]; then
        heartbeat=$((2 * delay + 100))
        election=$((10 * heartbeat))
        python3 "$(dirname "${BASH_SOURCE[0]}")/delay_proxy.py" "$delay" "${pairs[@]}" >"$dir/proxy.log" 2>&1 &
        proxy_pid=$!
        pids+=($!)
        wait_for 20 grep -q ready "$dir/proxy.log" || return 1
    fi
    endpoints=""
    for m in "${members[@]}"; do
        etcd --name "$m" --data-dir "$dir/$m.etcd" --initial-cluster "$initial" \
            --initial-cluster-state new --initial-cluster-token "vantrel-$$" \
            --heartbeat-interval "$heartbeat" --election-timeout "$election" --pre-vote \
            --listen-peer-urls "http://127.0.0.1:${peer_port[$m]}" \
            --initial-advertise-peer-urls "http://127.0.0.1:${advertised_peer[$m]}" \
            --listen-client-urls "http://127.0.0.1:${client_port[$m]}" \
            --advertise-client-urls "http://127.0.0.1:${node_port[$m]}" >"$dir/$m.log" 2>&1 &
        member_pid[$m]=$!
        pids+=($!)
        endpoints="$endpoints${endpoints:+,}http://127.0.0.1:${node_port[$m]}"
    done
    local direct=""
    for m in "${members[@]}"; do
        direct="$direct${direct:+,}http://127.0.0.1:${client_port[$m]}"
    done
    local limit=$(($(date +%s) + 60))
    until etcdctl --endpoints="$direct" endpoint health >/dev/null 2>&1; do
        # A member that ended (a port taken) says why in its log.
        for m in "${members[@]}"; do
            kill -0 "${member_pid[$m]}" 2>/dev/null || return 1
        done
        [ "$(date +%s)" -lt "$limit" ] || return 1
        sleep 0.2
    done
}
