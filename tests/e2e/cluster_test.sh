#!/usr/bin/env bash
# Three nodes with one configuration, coordinated by a three-member etcd on loopback ports: every
# activation runs on exactly one node while a quorum of etcd and one node are up, also when a node
# is paused (from 3 s to 9 s), a node is killed (at 10 s) and a member is stopped (at 18 s); with
# two of three members stopped no run starts and every activation leaves an error record on each
# node. Then on slow links, 200 ms each way between the nodes and the members and between the
# members: at least 99 % of the activations run once, none twice, and the claims that no node ran
# (ghost claims) are counted; with its leader frozen, vantrel-check never names that leader.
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

# check_cluster STATUS LINE...: vantrel-check in $nodes_dir/n1 asks the members; its exit status
# and lines. A leader left alone steps down only after an election timeout: the check is asked
# again until its status comes, for a while.
check_cluster() {
    local expected=$1 got limit=$(($(date +%s) + 15)) dir=$nodes_dir/n1
    shift
    while :; do
        set +e
        (cd "$dir" && $VANTREL_RUNNER "$VANTREL_CHECK" >check.out 2>&1)
        got=$?
        set -e
        [ "$got" != "$expected" ] && [ "$(date +%s)" -lt "$limit" ] || break
        sleep 0.3
    done
    [ "$got" = "$expected" ] || fail "vantrel-check: exit status $got, expected $expected: $(cat "$dir/check.out")"
    local line
    for line in "$@"; do
        grep -qF -- "$line" "$dir/check.out" || fail "vantrel-check lacks '$line': $(cat "$dir/check.out")"
    done
}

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
nodes=(n1 n2 n3)
declare -A node_pid node_input
# start_nodes DIR NAME: the three nodes in DIR, claiming under /vantrel/NAME/ through the members
# in $endpoints, after vantrel-check has said that every member answers and one leads. Sets
# start, the second when every node is up.
start_nodes() {
    nodes_dir=$1
    prefix=/vantrel/$2/
    local n m json_endpoints="\"${endpoints//,/\", \"}\"" answers=()
    for m in "${members[@]}"; do
        answers+=("${node_port[$m]}: answers")
    done
    for n in "${nodes[@]}"; do
        mkdir -p "$nodes_dir/$n"
        cat >"$nodes_dir/$n/config.json" <<EOF
{
  "app": {
    "model": "s",
    "exec_mode": "$mode",
    "crontab_cmd": [
      { "cmd": "echo every $stamp", "crontab": "* * * * * *" },
      { "cmd": "echo even $stamp", "crontab": "*/2 * * * * *" }
    ],
    "cluster": { "endpoints": [$json_endpoints], "name": "$2", "time_zone": "UTC" }
  }
}
EOF
        [ "$n" != n1 ] || check_cluster 0 "${answers[@]}" "the cluster has a leader" \
            "time zone: UTC UTC+00:00 (app.cluster.time_zone)"
        mkfifo "$nodes_dir/$n/stdin"
        (cd "$nodes_dir/$n" && exec $VANTREL_RUNNER "$VANTREL" <stdin >stdout 2>stderr) &
        node_pid[$n]=$!
        pids+=($!)
        # Each node's standard input stays open until the test sends the closing line.
        exec {node_input[$n]}>"$nodes_dir/$n/stdin"
    done
    for n in "${nodes[@]}"; do
        wait_for 60 grep -q '输入任意键退出' "$nodes_dir/$n/stdout" ||
            { fail "$n did not start: $(cat "$nodes_dir/$n/stderr")"; finish; }
    done
    start=$(date +%s)
}
stop_node() { # stop_node NODE: the closing line, then the end of the node
    # In a subshell: a node that has ended leaves no reader, and SIGPIPE ends that.
    (echo >&"${node_input[$1]}") 2>/dev/null || true
    local status=0
    wait "${node_pid[$1]}" || status=$?
    [ "$status" = 0 ] || fail "$1: exit status $status: $(cat "$nodes_dir/$1/stderr")"
}
at() { # at SECONDS: waits until SECONDS after the start
    local now
    now=$(date +%s.%N)
    local rest
    rest=$(awk -v a="$start" -v b="$1" -v n="$now" 'BEGIN { r = a + b - n; print (r > 0 ? r : 0) }')
    sleep "$rest"
}
logs() { # logs NODE: the node's records
    cat "$nodes_dir/$1"/logs/vantrel-2*.log 2>/dev/null || true
}
# claims_from MEMBER: sets claims, the claims etcd holds as "IDENTITY SECOND" lines read from the
# member (alone it can only answer from its own copy), and identity_every and identity_even.
claims_from() {
    claims=$(etcdctl --endpoints="http://127.0.0.1:${client_port[$1]}" get --consistency=s \
        --prefix "$prefix" --keys-only | sed -n "s|^$prefix\([0-9a-f]*\)/\([0-9]*\)\$|\1 \2|p")
    local id identities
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
}
# The second in which each run started, from the output in its record ("every 1797604648").
run_seconds() { # run_seconds TASK NODE
    logs "$2" | grep -o "输出： $1 [0-9]*" | sed 's/.* //'
}
counts() { # counts TASK: "SECOND COUNT" lines over all nodes
    for n in "${nodes[@]}"; do run_seconds "$1" "$n"; done | sort | uniq -c | awk '{ print $2, $1 }'
}
activations() { # activations TASK FROM TO: the seconds of TASK's activations in [FROM, TO)
    local s
    for ((s = $2; s < $3; s++)); do
        if [ "$1" = every ] || [ $((s % 2)) = 0 ]; then
            echo "$s"
        fi
    done
}
released() { # released NODE: the seconds of the activations it won too late to run
    logs "$1" | grep -o '"cluster: activation [0-9-]* [0-9:]* not run: its claim was confirmed' |
        sed 's/.*activation //; s/ not run.*//' | while read -r d t; do date -u -d "$d $t" +%s; done
}

# The etcd members on loopback.
mkdir -p "$work/lan"
start_etcd "$work/lan" ||
    { fail "etcd did not become healthy: $(tail -n 5 "$work/lan/m1.log")"; finish; }
# Two nodes whose local zones differ, without app.cluster.time_zone: the one that comes second
# finds the first one's claims in another zone and says so, naming both zones and the fix.
mkdir -p "$work/zones/z1" "$work/zones/z2"
json_endpoints="\"${endpoints//,/\", \"}\""
for z in z1 z2; do
    cat >"$work/zones/$z/config.json" <<EOF
{ "app": { "model": "s", "exec_mode": "$mode",
           "crontab_cmd": [{ "cmd": "echo zone", "crontab": "*/2 * * * * *" }],
           "cluster": { "endpoints": [$json_endpoints], "name": "zones-$$" } } }
EOF
    mkfifo "$work/zones/$z/stdin"
done
(cd "$work/zones/z1" && TZ=UTC exec $VANTREL_RUNNER "$VANTREL" <stdin >stdout 2>stderr) &
zone_pids=($!)
pids+=($!)
exec {z1_input}>"$work/zones/z1/stdin"
wait_for 60 sh -c "etcdctl --endpoints=http://127.0.0.1:${client_port[m1]} get --prefix /vantrel/zones-$$/ --keys-only | grep -q ." ||
    fail "the first zone node claimed nothing"
(cd "$work/zones/z2" && TZ=Asia/Shanghai exec $VANTREL_RUNNER "$VANTREL" <stdin >stdout 2>stderr) &
zone_pids+=($!)
pids+=($!)
exec {z2_input}>"$work/zones/z2/stdin"
mismatch='is claimed in zone Local UTC+00:00 on '
wait_for 30 sh -c "grep -qF '$mismatch' '$work/zones/z2'/logs/vantrel-2*.log" ||
    fail "the second zone node did not tell the other zone: $(cat "$work/zones/z2"/logs/vantrel-2*.log 2>/dev/null | head -c 2000)"
grep -qF 'but in zone Local UTC+08:00 here, so both run its activations: set app.cluster.time_zone to one zone on every machine' \
    "$work/zones/z2"/logs/vantrel-2*.log || fail "the zone record lacks this node's zone or the fix"
(echo >&"$z1_input"; echo >&"$z2_input") 2>/dev/null || true
wait "${zone_pids[@]}" || fail "a zone node ended with status $?"

start_nodes "$work/lan" "test-$$"

paused=""
if ! on_wine; then
    # Paused while its claims may be in flight: a claim it wins is run late or released, once.
    at 3
    paused=n2
    kill -STOP "${node_pid[n2]}"
    at 9
    kill -CONT "${node_pid[n2]}"
fi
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
check_cluster 1 "${node_port[$first_stopped]}: no answer" "the cluster has no leader"
at 37
# An activation's error record comes when its claim gives up: after the deadline and one read-back.
last_error="cluster: activation $(date -u -d "@$((start + 34))" '+%Y-%m-%d %H:%M:%S') not claimed"
for n in n1 n2; do
    wait_for 20 grep -qF "$last_error" "$nodes_dir/$n"/logs/vantrel-2*.log ||
        fail "$n: no error record for the activation at 34 s"
done
stop_node n1
stop_node n2

for m in "${members[@]}"; do
    [ "${member_pid[$m]}" = stopped ] || survivor=$m
done
claims_from "$survivor"
let_go=" $([ -z "$paused" ] || released "$paused" | tr '\n' ' ') "

# Phase one, from two seconds after the start until the second member was stopped: one claim for
# every activation but those the paused node released, and each ran once, but perhaps the one the
# killed node had claimed.
for task in every even; do
    eval "identity=\$identity_$task"
    # The records of releases do not name the entry: such a second is passed over for both.
    claimed=$(awk -v id="$identity" -v from="$((start + 2))" -v to="$before_loss" -v let_go="$let_go" \
        '$1 == id && $2 >= from && $2 < to && index(let_go, " " $2 " ") == 0 { print $2 }' <<<"$claims" |
        sort -n | tr '\n' ' ')
    expected=""
    for s in $(activations "$task" "$((start + 2))" "$before_loss"); do
        case "$let_go" in *" $s "*) ;; *) expected="$expected$s " ;; esac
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
    echo "$task: ${#seen[@]} activations ran, missing: ${missing[*]:-none}; released by the paused" \
        "node:${let_go% }; node killed at $((killed_at - start)) s, members stopped at" \
        "$((stopped_at - start)) s and $((before_loss - start)) s"
    # Only the run the killed node had claimed may be missing.
    if [ "${#missing[@]}" -gt 1 ] ||
        { [ "${#missing[@]}" = 1 ] && [ $((missing[0] - killed_at)) -lt -1 -o $((missing[0] - killed_at)) -gt 1 ]; }; then
        fail "$task: activations that ran nowhere: ${missing[*]}"
    fi
    unset seen
done

# Phase two: without a quorum nothing is claimed, and each activation leaves its error on each node.
# Claims are made up to app.cluster.claim_ahead (2 s) before their activation, so those of the
# first two seconds may have been won before the quorum went.
quorum_gone=$((quorum_lost + 3))
late=$(awk -v from="$quorum_gone" '$2 >= from' <<<"$claims")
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
    for ((s = quorum_gone; s <= start + 34; s++)); do
        expected=$((s % 2 == 0 ? 2 : 1))
        case " $errors" in
            *" $s:$expected "*) ;;
            *) fail "$n: activation $s without its $expected error record(s): $errors" ;;
        esac
    done
done
logs n1 | grep -q 'not claimed: no etcd member answered in time' ||
    fail "the error record does not say why"
for m in "${members[@]}"; do
    [ "${member_pid[$m]}" = stopped ] || stop_member "$m"
done

# Slow links: every chunk between the nodes and the members, and between the members, is held
# 200 ms each way.
mkdir -p "$work/slow"
start_etcd "$work/slow" 200 ||
    { fail "etcd behind the proxy did not become healthy: $(tail -n 5 "$work/slow/m1.log")"; finish; }
start_nodes "$work/slow" "slow-$$"
at 42
for n in "${nodes[@]}"; do
    stop_node "$n"
done
claims_from m1
# From four seconds after the start, when the first lease and the connections over the slow links
# are made, to three seconds before the end, when every node had claimed the activations.
from=$((start + 4))
to=$((start + 39))
for task in every even; do
    eval "identity=\$identity_$task"
    expected=$(activations "$task" "$from" "$to" | wc -l)
    claimed=$(awk -v id="$identity" -v from="$from" -v to="$to" '$1 == id && $2 >= from && $2 < to' <<<"$claims" | wc -l)
    if on_wine; then
        runs=$(for n in "${nodes[@]}"; do logs "$n"; done | grep -c "输出： $task") || true
        echo "slow links, $task: $expected activations, $claimed claimed, $runs runs in all"
        [ $((claimed * 100)) -ge $((expected * 99)) ] || fail "$task: $claimed of $expected activations claimed"
        continue
    fi
    declare -A seen=()
    while read -r second count; do
        seen[$second]=$count
    done < <(counts "$task")
    once=0 twice=0 ghosts=0 again=""
    for s in $(activations "$task" "$from" "$to"); do
        case "${seen[$s]:-0}" in
            0) awk -v id="$identity" -v s="$s" '$1 == id && $2 == s { found = 1 } END { exit !found }' <<<"$claims" &&
                ghosts=$((ghosts + 1)) ;;
            1) once=$((once + 1)) ;;
            *)
                twice=$((twice + 1))
                again="$again $s:$(for n in "${nodes[@]}"; do run_seconds "$task" "$n" | grep -qx "$s" && printf '%s,' "$n"; done)"
                ;;
        esac
    done
    echo "slow links, $task: $expected activations, $once ran once, $twice more than once," \
        "$((expected - once - twice)) not at all, $ghosts ghost claims"
    [ "$twice" = 0 ] || fail "$task: activations that ran more than once on slow links (second:nodes):$again"
    [ $((once * 100)) -ge $((expected * 99)) ] || fail "$task: $once of $expected activations ran once on slow links"
    unset seen
done

# A frozen leader is never named: until their election timeout its followers still name it, but
# it does not answer for itself.
for m in "${members[@]}"; do
    [ "$(leader_id "$m" MemberID)" != "$(leader_id "$m" Leader)" ] || frozen=$m
done
frozen_id=$(python3 -c "print('%x' % int('$(leader_id "$frozen" MemberID)'))")
kill -STOP "${member_pid[$frozen]}"
set +e
(cd "$nodes_dir/n1" && $VANTREL_RUNNER "$VANTREL_CHECK" >check.out 2>&1)
got=$?
set -e
kill -CONT "${member_pid[$frozen]}"
grep -qF "${node_port[$frozen]}: no answer" "$nodes_dir/n1/check.out" ||
    fail "vantrel-check heard the frozen leader: $(cat "$nodes_dir/n1/check.out")"
! grep -qF "the cluster has a leader: member $frozen_id" "$nodes_dir/n1/check.out" ||
    fail "vantrel-check named the frozen leader: $(cat "$nodes_dir/n1/check.out")"
case "$got" in
    1) grep -qF "the cluster has no leader" "$nodes_dir/n1/check.out" || fail "vantrel-check: $(cat "$nodes_dir/n1/check.out")" ;;
    0) grep -qF "the cluster has a leader: member" "$nodes_dir/n1/check.out" || fail "vantrel-check: $(cat "$nodes_dir/n1/check.out")" ;;
    *) fail "vantrel-check: exit status $got with a frozen leader" ;;
esac
finish
