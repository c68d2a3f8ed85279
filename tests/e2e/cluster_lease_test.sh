#!/usr/bin/env bash
# A node whose etcd lease is gone (etcd drops it when the node is cut off for longer than the
# lease lives; here it is revoked) takes a new lease at its next claim: the runs go on, and no
# activation is left unclaimed.
source "$(dirname "$0")/lib.sh"
set -e
source "$(dirname "$0")/etcd_lib.sh"
if ! have_etcd; then
    echo "SKIP: etcd and etcdctl are not installed"
    exit 0
fi
if ! on_wine; then
    # etcd sends "lease not found" chunked with a trailer, which cpp-httplib 0.11 fails to read.
    echo "SKIP: the POSIX HTTP client cannot read etcd's answer that the lease is gone"
    exit 0
fi

port=$(free_port)
peer=$(free_port)
url="http://127.0.0.1:$port"
etcd --name solo --data-dir "$work/solo.etcd" --initial-cluster "solo=http://127.0.0.1:$peer" \
    --listen-peer-urls "http://127.0.0.1:$peer" --initial-advertise-peer-urls "http://127.0.0.1:$peer" \
    --listen-client-urls "$url" --advertise-client-urls "$url" >"$work/solo.log" 2>&1 &
pids+=($!)
ctl() { etcdctl --endpoints="$url" "$@"; }
wait_for 60 ctl endpoint health || { fail "etcd did not start: $(tail -n 5 "$work/solo.log")"; finish; }

# leases: the ids of the leases etcd holds, one a line.
leases() { ctl lease list | sed -n '2,$p'; }
runs() { count_lines "$case_dir/runs.txt"; }
runs_past() { [ "$(runs)" -ge "$1" ]; }
has_lease() { [ -n "$(leases)" ]; }

new_case lease_revoked
cat >config.json <<EOF
{ "app": { "model": "s", "exec_mode": "$(exec_mode)",
  "crontab_cmd": [{ "cmd": "$(tick_cmd)", "crontab": "* * * * * *" }],
  "cluster": { "endpoints": ["$url"], "name": "lease-$$" } } }
EOF
start_running
pids+=($pid)
wait_until "first runs" runs_past 2
wait_until "lease" has_lease
revoked=$(leases)
for id in $revoked; do
    ctl lease revoke "$id" >/dev/null
done
before=$(runs)
wait_until "runs after the revoke" runs_past $((before + 3))
stop_running
expect_status 0
for id in $(leases); do
    case " $revoked " in *" $id "*) fail "$case_name: lease $id is still there" ;; esac
done
has_lease || fail "$case_name: no new lease"
unclaimed=$(cat logs/vantrel-2*.log 2>/dev/null | grep 'not claimed' || true)
[ -z "$unclaimed" ] || fail "$case_name: $unclaimed"
finish
