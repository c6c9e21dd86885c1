#!/usr/bin/env bash
# syscall_counts.sh PROBE DIR: the system calls of each probed operation, by name, counted
# between the probe's markers in an strace log.
set -euo pipefail
probe=$1 dir=$2
for op in ${OPS:-read write move compact card number}; do
  work=$(mktemp -d "$dir/probe.XXXXXX")
  log=$(mktemp)
  strace -f -qq -o "$log" "$probe" "$op" "$work"
  echo "== $op"
  awk '/korvel-probe-begin/ {on = 1; next} /korvel-probe-end/ {on = 0}
       on && match($0, /^[0-9]+ +[a-z_0-9]+\(/) {
         split(substr($0, RSTART, RLENGTH - 1), f, " "); n[f[2]]++; total++ }
       END { for (k in n) printf "  %-16s %d\n", k, n[k]; printf "  %-16s %d\n", "total", total }' \
    "$log" | sort -k2 -n -r
  rm -rf "$work" "$log"
done
