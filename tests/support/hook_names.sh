#!/usr/bin/env bash
# Prints, one a line, every environment name of the test hooks a program holds: each text of its
# loaded data that begins with TESSLANE_. A build without the hooks holds no such text at all
# (its symbols and debug information, stripped here, are not what it reads).
#   hook_names.sh <program>
set -uo pipefail
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
strip -o "$tmp/program" "$1" || { echo "hook_names: cannot read $1" >&2; exit 2; }
grep -aoE 'TESSLANE_[A-Z0-9_]+' "$tmp/program" | sort -u
exit 0
