#!/usr/bin/env bash
# Three nodes with one configuration, coordinated by a three-member etcd on loopback ports: every
# activation runs on exactly one node while a quorum of etcd and one node are up, also when a node
# is killed (at 10 s) and a member is stopped (at 18 s); with two of three members stopped no run
# starts and every activation leaves an error record on each node.
source "$(dirname "$0")/lib.sh"
set -e

source "$(dirname "$0")/etcd_lib.sh"
if ! have_etcd; then
    echo "SKIP: etcd and etcdctl are not installed"
    exit 0
fi
export TZ=UTC

# Malformed settings: vantrel stops at start naming the member, vantrel-check reports it.
new_case malformed
cat >config.json <<'EOF'
{ "app": { "crontab_cmd": [], "cluster": { "endpoints": ["etcd1:2379"] } } }
EOF
run_vantrel ""
expect_status 2
expect_err_contains "app.cluster.endpoints must be a non-empty list of http:// or https:// URLs"
expect_out_empty
set +e
$VANTREL_RUNNER "$VANTREL_CHECK" >check.out 2>&1
status=$?
set -e
[ "$status" = 1 ] || fail "vantrel-check: exit status $status on malformed settings"
grep -qF "app.cluster.endpoints must be a non-empty list" check.out || fail "vantrel-check: $(cat check.out)"

# check_cluster STATUS LINE...: vantrel-check in n1 asks the members; its exit status and lines.
# A leader left alone steps down only after an election timeout: the check is asked again until
# its status comes, for a while.
check_cluster() {
    local expected=$1 got limit=$(($(date +%s) + 15))
    shift
    while :; do
        set +e
        (cd "$work/n1" && $VANTREL_RUNNER "$VANTREL_CHECK" >check.out 2>&1)
        got=$?
        set -e
        [ "$got" != "$expected" ] && [ "$(date +%s)" -lt "$limit" ] || break
        sleep 0.3
    done
    [ "$got" = "$expected" ] || fail "vantrel-check: exit status $got, expected $expected: $(cat "$work/n1/check.out")"
    local line
    for line in "$@"; do
        grep -qF -- "$line" "$work/n1/check.out" || fail "vantrel-check lacks '$line': $(cat "$work/n1/check.out")"
    done
}

# The etcd members.
start_etcd "$work" ||
    { fail "etcd did not become healthy: $(tail -n 5 "$work/m1.log")"; finish; }

# The member that leads, by its client port; the test stops the others, so that no claim has to
# wait for an election (which takes longer than a claim may).
leader_id() {
    etcdctl --endpoints="http://127.0.0.1:${client_port[$1]}" endpoint status -w fields |
        sed -n "s/^\"$2\" : //p"
}
follower() {
    local m
    for m in "${members[@]}"; do
        if [ "${member_pid[$m]}" != stopped ] && [ "$(leader_id "$m" MemberID)" != "$(leader_id "$m" Leader)" ]; then
            echo "$m"
            return
        fi
    done
}
stop_member() {
    kill -TERM "${member_pid[$1]}"
    wait "${member_pid[$1]}" 2>/dev/null || true
    member_pid[$1]=stopped
}

# The nodes: one configuration, each in a directory of its own. Each run prints the second in
# which its command started (wine's cmd has no clock with seconds).
if [ -n "$VANTREL_RUNNER" ]; then
    mode=cmd
    stamp=''
else
    mode=bash
    stamp='$(date +%s)'
fi
json_endpoints="\"${endpoints//,/\", \"}\""
nodes=(n1 n2 n3)
declare -A node_pid
for n in "${nodes[@]}"; do
    mkdir -p "$work/$n"
    cat >"$work/$n/config.json" <<EOF
{
  "app": {
    "model": "s",
    "exec_mode": "$mode",
    "crontab_cmd": [
      { "cmd": "echo every $stamp", "crontab": "* * * * * *" },
      { "cmd": "echo even $stamp", "crontab": "*/2 * * * * *" }
    ],
    "cluster": { "endpoints": [$json_endpoints], "name": "test-$$" }
  }
}
EOF
    [ "$n" != n1 ] || check_cluster 0 "${client_port[m1]}: answers" "${client_port[m2]}: answers" \
        "${client_port[m3]}: answers" "the cluster has a leader"
    mkfifo "$work/$n/stdin"
    (cd "$work/$n" && exec $VANTREL_RUNNER "$VANTREL" <stdin >stdout 2>stderr) &
    node_pid[$n]=$!
    pids+=($!)
done
# Each node's standard input stays open until the test sends the closing line.
exec 7>"$work/n1/stdin" 8>"$work/n2/stdin" 9>"$work/n3/stdin"
for n in "${nodes[@]}"; do
    wait_for 60 grep -q '输入任意键退出' "$work/$n/stdout" ||
        { fail "$n did not start: $(cat "$work/$n/stderr")"; finish; }
done
start=$(date +%s)
at() { # at SECONDS: waits until SECONDS after the start
    local now
    now=$(date +%s.%N)
    local rest
    rest=$(awk -v a="$start" -v b="$1" -v n="$now" 'BEGIN { r = a + b - n; print (r > 0 ? r : 0) }')
    sleep "$rest"
}

at 10
killed_at=$(date +%s)
kill -KILL "${node_pid[n3]}"
wait "${node_pid[n3]}" 2>/dev/null || true
at 18
first_stopped=$(follower)
stopped_at=$(date +%s)
stop_member "$first_stopped"
at 30
second_stopped=$(follower)
[ -n "$second_stopped" ] || second_stopped=$(for m in "${members[@]}"; do
    [ "${member_pid[$m]}" = stopped ] || echo "$m"
done | head -n 1)
before_loss=$(date +%s)
stop_member "$second_stopped"
quorum_lost=$(date +%s)
check_cluster 1 "${client_port[$first_stopped]}: no answer" "the cluster has no leader"
at 37
echo >&7
echo >&8
for n in n1 n2; do
    wait "${node_pid[$n]}" || fail "$n: exit status $?: $(cat "$work/$n/stderr")"
done

logs() { # logs NODE: the node's records
    cat "$work/$1"/logs/vantrel-2*.log 2>/dev/null || true
}

# The claims etcd holds, "IDENTITY SECOND" lines, read from the member still up (alone it can only
# answer from its own copy).
for m in "${members[@]}"; do
    [ "${member_pid[$m]}" = stopped ] || survivor=$m
done
claims=$(etcdctl --endpoints="http://127.0.0.1:${client_port[$survivor]}" get --consistency=s \
    --prefix "/vantrel/test-$$/" --keys-only | sed -n "s|^/vantrel/test-$$/\([0-9a-f]*\)/\([0-9]*\)\$|\1 \2|p")
identities=$(awk '{ print $1 }' <<<"$claims" | sort -u)
[ "$(wc -l <<<"$identities")" = 2 ] || fail "claims of other than two entries: $identities"
# The entry whose claims are all in even seconds is the */2 one.
for id in $identities; do
    if awk -v id="$id" '$1 == id && $2 % 2 == 1 { odd = 1 } END { exit odd ? 0 : 1 }' <<<"$claims"; then
        identity_every=$id
    else
        identity_even=$id
    fi
done

# The second in which each run started, from the output in its record ("every 1797604648").
run_seconds() { # run_seconds TASK NODE
    logs "$2" | grep -o "输出： $1 [0-9]*" | sed 's/.* //'
}
counts() { # counts TASK: "SECOND COUNT" lines over all nodes
    for n in "${nodes[@]}"; do run_seconds "$1" "$n"; done | sort | uniq -c | awk '{ print $2, $1 }'
}

# Phase one, from two seconds after the start until the second member was stopped: one claim for
# every activation, and each ran once, but perhaps the one the killed node had claimed.
for task in every even; do
    eval "identity=\$identity_$task"
    claimed=$(awk -v id="$identity" -v from="$((start + 2))" -v to="$before_loss" \
        '$1 == id && $2 >= from && $2 < to { print $2 }' <<<"$claims" | sort -n | tr '\n' ' ')
    expected=""
    for ((s = start + 2; s < before_loss; s++)); do
        if [ "$task" = every ] || [ $((s % 2)) = 0 ]; then
            expected="$expected$s "
        fi
    done
    [ "$claimed" = "$expected" ] || fail "$task: claims for $claimed, activations $expected"
    if [ -n "$VANTREL_RUNNER" ]; then
        # wine's cmd tells the time without seconds: the runs are counted against the claims.
        runs=$(for n in "${nodes[@]}"; do logs "$n"; done | grep -c "输出： $task") || true
        all_claims=$(awk -v id="$identity" '$1 == id' <<<"$claims" | wc -l)
        [ $((all_claims - runs)) -ge 0 ] && [ $((all_claims - runs)) -le 1 ] ||
            fail "$task: $runs runs for $all_claims claims"
        echo "$task: $runs runs for $all_claims claims"
        continue
    fi
    declare -A seen=()
    while read -r second count; do
        seen[$second]=$count
        [ "$count" = 1 ] || fail "$task: the activation of second $second ran $count times"
    done < <(counts "$task")
    missing=()
    for s in $expected; do
        [ -n "${seen[$s]:-}" ] || missing+=("$s")
    done
    echo "$task: ${#seen[@]} activations ran, missing: ${missing[*]:-none}; node killed at" \
        "$((killed_at - start)) s, members stopped at $((stopped_at - start)) s and $((before_loss - start)) s"
    # Only the run the killed node had claimed may be missing.
    if [ "${#missing[@]}" -gt 1 ] ||
        { [ "${#missing[@]}" = 1 ] && [ $((missing[0] - killed_at)) -lt -1 -o $((missing[0] - killed_at)) -gt 1 ]; }; then
        fail "$task: activations that ran nowhere: ${missing[*]}"
    fi
    unset seen
done

# Phase two: without a quorum nothing is claimed, and each activation leaves its error on each node.
late=$(awk -v from="$((quorum_lost + 1))" '$2 >= from' <<<"$claims")
[ -z "$late" ] || fail "claims made without a quorum: $late"
late_after=$(date -u -d "@$((quorum_lost + 3))" '+%Y-%m-%d %H:%M:%S')
for n in n1 n2; do
    late=$(logs "$n" | grep '"level":"info"' | sed 's/.*"time":"\([^"]*\)".*/\1/' |
        awk -v after="$late_after" '$0 >= after')
    [ -z "$late" ] || fail "$n: runs logged without a quorum at $late"
done
for n in n1 n2; do
    errors=$(logs "$n" | grep -o '"cluster: activation [0-9-]* [0-9:]* not claimed' | sed 's/.*activation //; s/ not claimed//' |
        while read -r d t; do date -u -d "$d $t" +%s; done | sort | uniq -c | awk '{ print $2 ":" $1 }' | tr '\n' ' ')
    for ((s = quorum_lost + 1; s <= start + 34; s++)); do
        expected=$((s % 2 == 0 ? 2 : 1))
        case " $errors" in
            *" $s:$expected "*) ;;
            *) fail "$n: activation $s without its $expected error record(s): $errors" ;;
        esac
    done
done
logs n1 | grep -q 'not claimed: no etcd member answered in time' ||
    fail "the error record does not say why"
finish
