#!/usr/bin/env bash
# Configuration mistakes as Windows users make them, through vantrel-check and vantrel alike: a
# path whose backslash made a JSON escape, a file saved as GBK, an empty and an over-long command.
source "$(dirname "$0")/lib.sh"
check=${VANTREL_CHECK:?VANTREL_CHECK must name the vantrel-check program}
set -e

read_error="read config error 读取配置文件错误"

# run_both: vantrel-check, then vantrel (its input at its end: it prints its table and stops) in
# the case directory; sets check_status, check_out, check_err and status, out, err for vantrel.
run_both() {
    capture env TZ=UTC $VANTREL_RUNNER "$check" --count 1
    check_status=$status check_out=$out check_err=$err
    capture env TZ=UTC $VANTREL_RUNNER "$VANTREL"
}

# expect_refused MESSAGE: both programs refuse the one entry of the file with MESSAGE in the
# table's error column, vantrel-check with exit status 1.
expect_refused() {
    [ "$check_status" = 1 ] || fail "$case_name: vantrel-check exit status $check_status: $check_err"
    for program in vantrel-check vantrel; do
        local shown=$out
        [ "$program" = vantrel-check ] && shown=$check_out
        grep -qF -- "| $1 |" <<<"$shown" || fail "$case_name: $program does not show '$1':
$shown"
        grep -qE '^\| +0 \|' <<<"$shown" || fail "$case_name: $program accepts the entry:
$shown"
    done
    expect_status 0
}

# write_entry MODE COMMAND: the file with one entry whose command is COMMAND as written in JSON,
# on line 5 at column 15.
write_entry() {
    printf '{\n  "app": {\n    "exec_mode": "%s",\n    "crontab_cmd": [\n      {"cmd": "%s", "crontab": "0 0 1 1 *"}\n    ]\n  }\n}\n' \
        "$1" "$2" >config.json
}

# A Windows path whose backslash formed a valid escape; the escape stands at column 22 or 23.
while IFS='|' read -r name command message; do
    new_case "escape_$name"
    write_entry cmd "$command"
    run_both
    expect_refused "$message"
    # bash takes control characters as they come.
    write_entry bash "$command"
    run_both
    grep -qE '^\| +1 \|' <<<"$out" || fail "$case_name: vantrel refuses it for bash: $out"
done <<'CASES'
tab|dir C:\temp|\t at line 5 column 22 looks like a path: write C:\\temp
line_feed|type C:\new.txt|\n at line 5 column 23 looks like a path: write C:\\new.txt
backspace|dir D:\backup|\b at line 5 column 22 looks like a path: write D:\\backup
form_feed|dir E:\files|\f at line 5 column 22 looks like a path: write E:\\files
carriage_return|dir F:\reports|\r at line 5 column 22 looks like a path: write F:\\reports
CASES

# Saved as "ANSI" on a Chinese Windows: 你好 in GBK. Both refuse the file; vantrel says why on the
# line after its fixed message.
new_case gbk_file
printf '{"app": {"crontab_cmd": [\n  {"cmd": "echo \xc4\xe3\xba\xc3", "crontab": "0 0 1 1 *"}]}}\n' >config.json
run_both
reason="config.json: the file is not UTF-8 (line 2 column 17); save it as UTF-8"
for program in vantrel-check vantrel; do
    shown_status=$status shown=$err
    [ "$program" = vantrel-check ] && shown_status=$check_status shown=$check_err
    [ "$shown_status" = 2 ] || fail "$case_name: $program exit status $shown_status"
    first=$(head -n 1 <<<"$shown")
    second=$(sed -n 2p <<<"$shown")
    [ "$first" = "$read_error" ] || fail "$case_name: $program says '$first'"
    [[ $second == *"$reason" ]] || fail "$case_name: $program gives '$second', expected '...$reason'"
done
[ -z "$out" ] && [ -z "$check_out" ] || fail "$case_name: output on stdout: $out$check_out"

# An empty command, for every interpreter; cmd takes at most 8191 characters.
while IFS='|' read -r name mode command message; do
    new_case "command_$name"
    write_entry "$mode" "$command"
    run_both
    expect_refused "$message"
done <<CASES
empty|bash||the command is empty
blank|cmd|   |the command is empty
too_long|cmd|$(printf '%08192d' 0)|the command is 8192 characters long, above cmd's limit of 8191
CASES
new_case command_longest
write_entry cmd "$(printf '%08191d' 0)"
run_both
grep -qE '^\| +1 \|' <<<"$out" || fail "$case_name: vantrel refuses 8191 characters"
finish
