#!/usr/bin/env bash
# expect_report.sh <canary> <fault> <report pattern>: the canary must fail and print the report.
set -uo pipefail
output="$("$1" "$2" 2>&1)"
status=$?
if [ "$status" -eq 0 ]; then
    echo "the $2 fault ended with status 0: sanitizer reports would not fail a test" >&2
    exit 1
fi
if ! grep -Eq "$3" <<<"$output"; then
    echo "the $2 fault failed (status $status) without the report /$3/:" >&2
    echo "$output" >&2
    exit 1
fi
echo "the $2 fault was reported and failed (status $status)"
