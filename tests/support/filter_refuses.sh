#!/usr/bin/env bash
# The system calls a traced run made that a unit's SystemCallFilter= lines would refuse, one a
# line; exits 1 when there is any, 2 when the unit has no filter. The trace is strace -f's output.
# Usage: filter_refuses.sh UNIT STRACE_OUTPUT
set -euo pipefail
unit=$1
trace=$2

# The calls a filter group holds, with its nested groups expanded.
expand() {
  systemd-analyze syscall-filter "$1" | tail -n +2 | sed -e 's/^ *//' -e '/^#/d' -e '/^$/d' |
    while read -r entry; do
      case "$entry" in
        @*) expand "$entry" ;;
        *) echo "$entry" ;;
      esac
    done
}
# The unit's filter, line by line: a list allows, a ~list then takes calls away.
allowed=$(mktemp)
trap 'rm -f "$allowed" "$allowed.new"' EXIT
while read -r line; do
  list=${line#SystemCallFilter=}
  deny=0
  case "$list" in "~"*) deny=1; list=${list#\~} ;; esac
  calls=$(for item in $list; do
    case "$item" in
      @*) expand "$item" ;;
      *) echo "$item" ;;
    esac
  done | sort -u)
  if [ "$deny" = 1 ]; then
    comm -23 "$allowed" <(echo "$calls") > "$allowed.new"
  else
    sort -u "$allowed" <(echo "$calls") > "$allowed.new"
  fi
  mv "$allowed.new" "$allowed"
done < <(grep '^SystemCallFilter=' "$unit")
[ -s "$allowed" ] || { echo "$unit has no system call filter" >&2; exit 2; }

made=$(sed -n 's/^[0-9]* *\([a-z0-9_]*\)(.*/\1/p' "$trace" | sort -u)
[ -n "$made" ] || { echo "$trace holds no system call" >&2; exit 2; }
refused=$(comm -23 <(echo "$made") "$allowed")
[ -z "$refused" ] || { echo "$refused"; exit 1; }
