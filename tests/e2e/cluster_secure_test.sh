#!/usr/bin/env bash
# Cluster mode against an etcd member that speaks only https, asks for a client certificate and
# has authentication on: with the CA, the client certificate and the right password the runs go
# on; with a wrong password each activation leaves an error that says why. On Windows the
# certificate files are refused at start (WinHTTP uses the system's store).
source "$(dirname "$0")/lib.sh"
set -e
source "$(dirname "$0")/etcd_lib.sh"
if ! have_etcd || ! command -v openssl >/dev/null 2>&1; then
    echo "SKIP: etcd, etcdctl and openssl are needed"
    exit 0
fi

# A certificate authority, the member's certificate for 127.0.0.1 and a client certificate.
certs="$work/certs"
mkdir -p "$certs"
(
    cd "$certs"
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
        -subj /CN=vantrel-test-ca
    # etcd's JSON gateway refuses a client certificate that has a common name.
    for name in server client; do
        subject=/CN=server
        [ "$name" = server ] || subject=/O=vantrel-test
        openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "$subject"
        printf 'subjectAltName=IP:127.0.0.1\n' >"$name.ext"
        openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca.key -CAcreateserial \
            -out "$name.pem" -days 2 -extfile "$name.ext"
    done
) >"$work/openssl.log" 2>&1 || { fail "openssl: $(tail -n 3 "$work/openssl.log")"; finish; }

new_case tls_files_on_windows
if [ -n "$VANTREL_RUNNER" ]; then
    cat >config.json <<EOF
{ "app": { "crontab_cmd": [], "cluster": { "endpoints": ["https://127.0.0.1:2379"],
  "ca_file": "$(winepath -w "$certs/ca.pem" 2>/dev/null | sed 's/\\/\\\\/g')" } } }
EOF
    run_vantrel ""
    expect_status 2
    expect_err_contains "certificate files cannot be given"
    finish
    exit 0
fi

port=$(free_port)
peer=$(free_port)
url="https://127.0.0.1:$port"
etcd --name solo --data-dir "$work/solo.etcd" --initial-cluster "solo=http://127.0.0.1:$peer" \
    --listen-peer-urls "http://127.0.0.1:$peer" --initial-advertise-peer-urls "http://127.0.0.1:$peer" \
    --listen-client-urls "$url" --advertise-client-urls "$url" \
    --cert-file "$certs/server.pem" --key-file "$certs/server.key" \
    --client-cert-auth --trusted-ca-file "$certs/ca.pem" >"$work/solo.log" 2>&1 &
pids+=($!)
ctl() {
    etcdctl --endpoints="$url" --cacert "$certs/ca.pem" --cert "$certs/client.pem" \
        --key "$certs/client.key" "$@"
}
wait_for 60 ctl endpoint health || { fail "etcd did not start: $(tail -n 5 "$work/solo.log")"; finish; }
ctl user add root:s3cret >/dev/null
ctl role add root >/dev/null
ctl user grant-role root root >/dev/null
ctl auth enable >/dev/null

# run_node PASSWORD: a node in the case directory for a few seconds.
run_node() {
    cat >config.json <<EOF
{ "app": { "model": "s", "exec_mode": "bash",
  "crontab_cmd": [{ "cmd": "echo secure", "crontab": "* * * * * *" }],
  "cluster": { "endpoints": ["$url"], "user": "root", "password": "$1",
               "ca_file": "$certs/ca.pem", "cert_file": "$certs/client.pem",
               "key_file": "$certs/client.key" } } }
EOF
    mkfifo stdin
    "$VANTREL" <stdin >stdout 2>stderr &
    local pid=$!
    pids+=($pid)
    exec 7>stdin
    wait_for 30 grep -q "$2" logs/vantrel.log || fail "$case_name: no record with '$2': $(cat logs/*.log stderr 2>/dev/null | head -n 5)"
    echo >&7
    exec 7>&-
    wait "$pid" || fail "$case_name: exit status $?"
}

new_case right_password
run_node s3cret '输出： secure'
set +e
"$VANTREL_CHECK" >check.out 2>&1
status=$?
set -e
[ "$status" = 0 ] || fail "vantrel-check: exit status $status: $(cat check.out)"
grep -qF "$url: answers" check.out || fail "vantrel-check: $(cat check.out)"

new_case wrong_password
run_node wrong 'not claimed: https://127.0.0.1:[0-9]*: cannot sign in: .*authentication failed'
! grep -q '"level":"info"' logs/vantrel.log || fail "$case_name: a run without a claim"
finish
