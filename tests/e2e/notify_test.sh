#!/usr/bin/env bash
# Notices about the ends of runs reach a local receiver that answers as each chat service does:
# each format's body, DingTalk's and Feishu's signatures recomputed here, the events each target
# asks for, a recovery, retries after two refusals, and a receiver that never answers, which
# leaves the runs on time.
source "$(dirname "$0")/lib.sh"
set -e

here=$(cd "$(dirname "$0")" && pwd)
receiver_pid=
stop_receiver() { [ -z "$receiver_pid" ] || kill "$receiver_pid" 2>/dev/null || true; }
trap 'stop_receiver; rm -rf "$work"' EXIT

# start_receiver: a receiver for the case; sets port.
start_receiver() {
    rm -f port requests.jsonl
    python3 "$here/notice_receiver.py" port requests.jsonl &
    receiver_pid=$!
    patience=10 wait_until "receiver port" test -s port
    port=$(cat port)
}

# requests_to PREFIX: how many requests reached paths starting with PREFIX.
requests_to() {
    python3 - "$1" <<'PY'
import json, sys
count = 0
try:
    for line in open("requests.jsonl", encoding="utf-8"):
        count += json.loads(line)["path"].startswith(sys.argv[1])
except FileNotFoundError:
    pass
print(count)
PY
}
has_requests() { [ "$(requests_to "$1")" -ge "$2" ]; }

# write_notify_config NOTIFY_JSON ENTRY...: entries "EXPRESSION|COMMAND" and app.notify as given,
# with the port put in for PORT; each entry gets the ping $entry_ping when it is set.
write_notify_config() {
    local notify=${1//PORT/$port}
    shift
    python3 - "$(exec_mode)" "$notify" "${entry_ping:-}" "$@" >config.json <<'PY'
import json, sys
entries = [{"cmd": e.split("|", 1)[1], "crontab": e.split("|", 1)[0]} for e in sys.argv[4:]]
for entry in entries:
    if sys.argv[3]:
        entry["ping"] = sys.argv[3]
print(json.dumps({"app": {"model": "s", "exec_mode": sys.argv[1], "crontab_cmd": entries,
                          "notify": json.loads(sys.argv[2])}}, ensure_ascii=False))
PY
}

if on_wine; then
    fail_cmd='echo 汉字 out& exit 3'
    once_cmd='if exist flag (echo fine) else (echo first& echo x>flag& exit 1)'
else
    fail_cmd='echo 汉字 out; exit 3'
    once_cmd='if [ -f flag ]; then echo fine; else echo first; touch flag; exit 1; fi'
fi

new_case formats_and_signatures
start_receiver
write_notify_config '[
  {"url": "http://127.0.0.1:PORT/json/hook", "format": "json"},
  {"url": "http://127.0.0.1:PORT/dingtalk/robot/send?access_token=TOKEN1", "format": "dingtalk",
   "secret": "SECtest"},
  {"url": "http://127.0.0.1:PORT/wecom/cgi-bin/webhook/send?key=KEY1", "format": "wecom"},
  {"url": "http://127.0.0.1:PORT/feishu/open-apis/bot/v2/hook/TOKEN2", "format": "feishu",
   "secret": "fs-secret"},
  {"url": "http://127.0.0.1:PORT/slack/services/T/B/X", "format": "slack"}]' \
    "* * * * * *|$fail_cmd"
start_running
for prefix in /json /dingtalk /wecom /feishu /slack; do
    patience=30 wait_until "a notice to $prefix" has_requests "$prefix" 1
done
stop_running
stop_receiver
expect_status 0
python3 - "$fail_cmd" "$(on_wine && echo wine || echo native)" <<'PY' || fail "$case_name: bodies"
import base64, hashlib, hmac, json, sys, time, urllib.parse
cmd = sys.argv[1]
first = {}
for line in open("requests.jsonl", encoding="utf-8"):
    request = json.loads(line)
    first.setdefault(request["path"].split("/")[1], request)
problems = []
def check(what, ok):
    if not ok:
        problems.append(what)
body = json.loads(first["json"]["body"])
check("json keys", sorted(body) == ["duration_seconds", "exit_code", "host", "outcome",
                                    "output", "task", "time"])
check("json task", body["task"] == cmd)
check("json outcome", body["outcome"] == "failed" and body["exit_code"] == 3)
check("json host", body["host"] != "")
# Under wine the console's code page may not hold the Chinese text; the line's end is checked there.
check("json output", ("汉字 out" if sys.argv[2] == "native" else " out") in body["output"])
path, _, query = first["dingtalk"]["path"].partition("?")
fields = urllib.parse.parse_qs(query)
check("dingtalk path", path == "/dingtalk/robot/send" and fields["access_token"] == ["TOKEN1"])
stamp = fields["timestamp"][0]
expected = base64.b64encode(hmac.new(b"SECtest", (stamp + "\nSECtest").encode(),
                                     hashlib.sha256).digest()).decode()
check("dingtalk sign", fields["sign"] == [expected])
check("dingtalk sign encoded", urllib.parse.quote(expected, safe="") in query)
check("dingtalk timestamp", abs(int(stamp) / 1000 - time.time()) < 3600)
for kind in ("dingtalk", "wecom"):
    body = json.loads(first[kind]["body"])
    check(kind + " shape", body["msgtype"] == "text" and list(body["text"]) == ["content"])
    content = body["text"]["content"]
    for part in ("任务：" + cmd, "结果：failed", "退出码：3", "主机：", "时间：", "```"):
        check(kind + " " + part, part in content)
check("wecom size", len(json.loads(first["wecom"]["body"])["text"]["content"].encode()) <= 2048)
body = json.loads(first["feishu"]["body"])
check("feishu shape", body["msg_type"] == "text" and "退出码：3" in body["content"]["text"])
key = (body["timestamp"] + "\nfs-secret").encode()
check("feishu sign", body["sign"] == base64.b64encode(
    hmac.new(key, b"", hashlib.sha256).digest()).decode())
body = json.loads(first["slack"]["body"])
check("slack shape", list(body) == ["text"] and "Exit code: 3" in body["text"])
if problems:
    print("wrong:", problems, file=sys.stderr)
    sys.exit(1)
PY

new_case events_recovery_and_retries
start_receiver
write_notify_config '[
  {"url": "http://127.0.0.1:PORT/failure", "format": "json", "on": ["failure"]},
  {"url": "http://127.0.0.1:PORT/recovery", "format": "json", "on": ["recovery"]},
  {"url": "http://127.0.0.1:PORT/success", "format": "json", "on": ["success"],
   "tasks": ["no such task"]},
  {"url": "http://127.0.0.1:PORT/fail2/x", "format": "json"}]' \
    "* * * * * *|$once_cmd"
start_running
# The first run fails, the second recovers; later runs succeed and tell nobody here.
patience=30 wait_until "the recovery notice" has_requests /recovery 1
# The retries come 1 s and 5 s after the first refusal.
patience=30 wait_until "the third try" has_requests /fail2 4
runs_seen() { [ "$(count_records "输出：" "logs/vantrel-$(date +%Y-%m-%d).log")" -ge 4 ]; }
patience=30 wait_until "more runs" runs_seen
stop_running
stop_receiver
expect_status 0
[ "$(requests_to /failure)" = 1 ] || fail "$case_name: $(requests_to /failure) failure notices"
[ "$(requests_to /recovery)" = 1 ] || fail "$case_name: $(requests_to /recovery) recoveries"
[ "$(requests_to /success)" = 0 ] || fail "$case_name: a notice for another task"
# One failure and one recovery, the failure taken on its third try.
[ "$(requests_to /fail2)" = 4 ] || fail "$case_name: $(requests_to /fail2) tries at /fail2"
grep -q 'notify: ' logs/*.log && fail "$case_name: a delivery was reported lost"

new_case silent_receiver
start_receiver
write_notify_config '[{"url": "http://127.0.0.1:PORT/silent/hook?token=HIDDEN",
  "format": "json", "on": ["success", "failure"]}]' "* * * * * *|$(tick_cmd)"
started=$(date +%s)
start_running
twelve_runs() { [ "$(count_lines runs.txt)" -ge 12 ]; }
patience=40 wait_until "runs for 12 seconds" twelve_runs
elapsed=$(($(date +%s) - started))
stop_running
stop_receiver
expect_status 0
# A run each second whatever the receiver does: at most a slow start's worth late.
[ "$elapsed" -le 20 ] || fail "$case_name: 12 runs took $elapsed s"
[ "$(requests_to /silent)" -ge 1 ] || fail "$case_name: nothing reached the receiver"
grep -rq HIDDEN logs stdout stderr && fail "$case_name: the token was written"

new_case health_check_pings
start_receiver
entry_ping="http://127.0.0.1:$port/ping/5a1e" write_notify_config '[]' "* * * * * *|$once_cmd"
start_running
patience=30 wait_until "pings of two runs" has_requests /ping/5a1e 4
stop_running
stop_receiver
expect_status 0
python3 - <<'PY' || fail "$case_name: pings"
import json, sys
paths = [json.loads(line) for line in open("requests.jsonl", encoding="utf-8")]
seen = [(r["path"], "first" in r["body"]) for r in paths[:4]]
# The start of each run may reach the checker before or after the end of the one before.
ends = [p for p in seen if not p[0].endswith("/start")]
starts = [p for p in seen if p[0].endswith("/start")]
if ends != [("/ping/5a1e/fail", True), ("/ping/5a1e", False)] or len(starts) != 2 \
        or seen[0][0] != "/ping/5a1e/start":
    print("pings:", seen, file=sys.stderr)
    sys.exit(1)
PY

new_case settings_shown_and_refused
port=9
entry_ping="https://hc.example/5a1e-UUID" write_notify_config '[{"url":
  "https://oapi.example/robot/send?access_token=TOKEN1", "format": "dingtalk", "secret": "SECx"}]' \
    "* * * * * *|$(tick_cmd)"
capture $VANTREL_RUNNER "$VANTREL_CHECK" --count 1
printf '%s\n' "$out" | grep -qx 'notify: dingtalk to https://oapi.example/… on failure, recovery, signed' ||
    fail "$case_name: target not shown: $out"
printf '%s\n' "$out" | grep -qx '  ping: https://hc.example/…' || fail "$case_name: ping not shown"
case "$out" in *TOKEN1* | *SECx* | *UUID*) fail "$case_name: a secret shown: $out" ;; esac
# One test notice to each target, each answer shown.
start_receiver
write_notify_config '[{"url": "http://127.0.0.1:PORT/slack/services/T/B/X", "format": "slack"},
  {"url": "http://127.0.0.1:PORT/fail2/hook?key=KEY2", "format": "json"}]' "* * * * * *|$(tick_cmd)"
capture $VANTREL_RUNNER "$VANTREL_CHECK" --count 1 --notify-test
stop_receiver
[ "$status" = 1 ] || fail "$case_name: a refused test notice gave status $status"
printf '%s\n' "$out" | grep -A1 -x 'notify: slack to http://127.0.0.1:[0-9]*/… on failure, recovery' |
    grep -qx '  test notice: taken' || fail "$case_name: slack test notice: $out"
printf '%s\n' "$out" | grep -qx '  test notice: not taken: HTTP 500' ||
    fail "$case_name: refused test notice: $out"
[ "$(requests_to /slack)" = 1 ] || fail "$case_name: $(requests_to /slack) test notices to slack"
case "$out" in *KEY2*) fail "$case_name: a key shown: $out" ;; esac
write_notify_config '[{"url": "https://h.example/x", "format": "wecom", "secret": "s"}]' \
    "* * * * * *|$(tick_cmd)"
run_vantrel ""
[ "$status" != 0 ] || fail "$case_name: a refused app.notify did not stop the program"
case "$err" in *"app.notify[0].secret: the wecom format has no signature"*) ;;
*) fail "$case_name: refusal: $err" ;; esac

[ "$failures" = 0 ]
