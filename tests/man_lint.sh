#!/bin/sh
# SPDX-License-Identifier: MIT
# The manual pages must format without a single warning.
set -u
status=0
for page in "$@"; do
  report=$(groff -man -ww -z "$page" 2>&1)
  if [ -n "$report" ]; then
    printf '%s:\n%s\n' "$page" "$report"
    status=1
  fi
done
exit $status
