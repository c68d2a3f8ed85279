# Shared helpers of the end-to-end scripts. The build passes VANTREL (the program), VANTREL_CHECK,
# VANTREL_RUNNER (wine for the Windows build, else empty) and VANTREL_SOURCE_DIR.
set -u
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# new_case NAME: a fresh directory for one case, made the working directory.
new_case() {
    case_name=$1
    case_dir="$work/$1"
    mkdir -p "$case_dir"
    cd "$case_dir" || exit 1
}

# run_vantrel INPUT: runs the program in the case directory with INPUT as standard input;
# sets status, out and err.
run_vantrel() {
    local input=$1
    set +e
    printf '%s' "$input" | $VANTREL_RUNNER "$VANTREL" >"$case_dir/stdout" 2>"$case_dir/stderr"
    status=$?
    set -e
    out=$(cat "$case_dir/stdout")
    err=$(cat "$case_dir/stderr")
}

expect_status() {
    [ "$status" = "$1" ] || fail "$case_name: exit status $status, expected $1 (stderr: $err)"
}

expect_out_contains() {
    grep -qF -- "$1" "$case_dir/stdout" || fail "$case_name: stdout lacks '$1': $out"
}

expect_err_contains() {
    grep -qF -- "$1" "$case_dir/stderr" || fail "$case_name: stderr lacks '$1': $err"
}

expect_out_empty() {
    [ ! -s "$case_dir/stdout" ] || fail "$case_name: stdout not empty: $out"
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures failure(s)" >&2
        exit 1
    fi
    echo "all cases passed"
}
