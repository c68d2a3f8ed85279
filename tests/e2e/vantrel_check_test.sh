#!/usr/bin/env bash
# vantrel-check next: activation lists, batch mode, messages and exit statuses.
source "$(dirname "$0")/lib.sh"
check=${VANTREL_CHECK:?VANTREL_CHECK must name the vantrel-check program}

run() { $VANTREL_RUNNER "$check" "$@"; }

# expect NAME STATUS EXPECTED_STDOUT EXPECTED_STDERR -- ARGS...
expect() {
    local name=$1 status=$2 out=$3 err=$4
    shift 5
    local got_out got_err got_status
    TZ=${ZONE:-UTC} run "$@" >"$work/out" 2>"$work/err"
    got_status=$?
    got_out=$(tr -d '\r' <"$work/out")
    got_err=$(tr -d '\r' <"$work/err")
    if [[ $got_status != "$status" || $got_out != "$out" || ($err != '*' && $got_err != "$err") ]]; then
        fail "$name: status $got_status (want $status)"$'\n'"  stdout: $got_out"$'\n'"  want:   $out"$'\n'"  stderr: $got_err"
    fi
}

expect daily 0 $'2021-05-11T00:00:00+00:00\n2021-05-12T00:00:00+00:00' '' -- \
    next --count 2 --from 2021-05-10T13:45:12.3Z '0 0 * * *'
expect seconds 0 $'2021-05-10T10:00:01+00:00\n2021-05-10T10:00:02+00:00' '' -- \
    next --seconds --count=2 --from 2021-05-10T10:00:00.999Z '* * * * * *'
expect offset-input 0 '2021-05-10T16:00:00+00:00' '' -- \
    next --count 1 --from 2021-05-10T11:00:30-04:00 '0 * * * *'
expect none 0 'none' '' -- next --from 2021-03-01T00:00:00Z '0 0 30 2 *'
# 2100 is no leap year: the search goes on past the five years after the candidate's year.
expect beyond-horizon 0 $'2096-02-29T00:00:00+00:00\n2104-02-29T00:00:00+00:00\n2108-02-29T00:00:00+00:00' '' -- \
    next --count 3 --from 2095-03-01T00:00:00Z '0 0 29 2 *'
# Damascus moved its clocks at midnight on 1 April from 2001 to 2006: 00:30 did not exist.
expect beyond-horizon-zone 0 '2007-03-31T21:30:00+00:00' '' -- \
    next --count 1 --from 2001-01-01T00:00:00Z 'CRON_TZ=Asia/Damascus 30 0 1 4 *'
expect every 0 '2021-05-10T10:02:29+00:00' '' -- \
    next --count 1 --from 2021-05-10T10:00:59.2Z '@every 90s'
ZONE=Asia/Shanghai expect local-zone 0 '2021-05-11T08:00:00+08:00' '' -- \
    next --count 1 --from 2021-05-10T13:45:12+08:00 'TZ=UTC 0 0 * * *'
ZONE=Asia/Shanghai expect local-reading 0 '2021-05-11T00:00:00+08:00' '' -- \
    next --count 1 --from 2021-05-10T13:45:12 '0 0 * * *'
# The local zone in a past year follows that year's daylight-saving rule (New York changed in
# 2007; in 2006 summer time began on 2 April), on Windows too.
ZONE=America/New_York expect local-zone-2006 0 \
    $'2006-03-12T12:00:00-05:00\n2006-04-02T12:00:00-04:00\n2006-04-12T12:00:00-04:00' '' -- \
    next --count 3 --from 2006-03-11T00:00:00-05:00 '0 12 2,12 3,4 *'
expect parse-error 1 '' 'expected exactly 5 fields, found 6: [0 0 * * * *]' -- next '0 0 * * * *'
expect six-field-error 1 '' 'expected exactly 6 fields, found 5: [0 0 * * *]' -- \
    next --seconds '0 0 * * *'
expect unknown-option 2 '' '*' -- next --fast '0 0 * * *'
expect unknown-mode 2 '' '*' -- nxt '0 0 * * *'
expect bad-time 2 '' '*' -- next --from yesterday '0 0 * * *'
expect bad-count 2 '' '*' -- next --count 0 '0 0 * * *'
expect two-expressions 2 '' '*' -- next 0 0 '*' '*' '*'

batch_out=$(printf '2021-03-01T00:00:00Z\t0 0 29 2 *\n2096-03-01T00:00:00Z\t0 0 29 2 *\n2021-01-01T00:00:00Z\t0 0 30 2 *\nno tab\n2021-01-01T00:00:00Z\t0 0 * *\n' |
    TZ=UTC run next --count 2 --batch | tr -d '\r')
batch_want=$'2024-02-29T00:00:00+00:00 2028-02-29T00:00:00+00:00\n2104-02-29T00:00:00+00:00 2108-02-29T00:00:00+00:00\nnone\nerror: expected TIME<TAB>EXPRESSION\nerror: expected exactly 5 fields, found 4: [0 0 * *]'
if [[ $batch_out != "$batch_want" ]]; then
    fail "batch:"$'\n'"$batch_out"
fi

finish
