#!/usr/bin/env bash
# The exporter's files as their own tools read them: the example Prometheus configuration and
# alert rules (promtool, with the rules' unit tests), and the systemd units (systemd-analyze
# verify and security, pointed at the kz-orba-cli under test; the exporter's system call filter
# against what it really calls). Any warning fails. Skips (77) where a tool is
# missing.
# Usage: exporter_files_test.sh SOURCE_DIR KZ_ORBA_CLI [KZ_ORBA_SIM]
set -euo pipefail
src=$1
cli=$2
sim=${3:-}
status=0
ran=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if command -v promtool >/dev/null; then
  ran=1
  examples=$src/examples/prometheus
  promtool check config "$examples/prometheus.yml" || status=1
  promtool check rules "$examples/kz-orba-alerts.yml" || status=1
  (cd "$examples" && promtool test rules kz-orba-alerts.test.yml) || status=1
else
  echo "promtool is missing: the Prometheus files are not checked"
fi

if command -v systemd-analyze >/dev/null; then
  ran=1
  # Every unit the package ships, as installed, with the kz-orba-cli under test in place of
  # /usr/bin's, so that the command each runs is checked too. Documentation names a manual page
  # the build tree lacks.
  mkdir "$tmp/units"
  for unit in "$src"/packaging/*.service "$src"/packaging/*.socket; do
    sed "s#/usr/bin/kz-orba-cli#$cli#" "$unit" > "$tmp/units/$(basename "$unit")"
  done
  for unit in "$tmp"/units/*; do
    name=$(basename "$unit")
    if ! systemd-analyze verify --man=no "$unit" 2> "$tmp/verify.err"; then
      status=1
    fi
    if [ -s "$tmp/verify.err" ]; then
      echo "systemd-analyze verify complains about $name:"
      cat "$tmp/verify.err"
      status=1
    fi
    # Each service confined to an exposure of at most 1.5 (the threshold counts tenths).
    case "$name" in
      *.service)
        if ! systemd-analyze security --offline=true --threshold=15 "$unit" > "$tmp/security.out" 2>&1; then
          echo "$name is exposed more than 1.5:"
          grep -v '✓' "$tmp/security.out"
          status=1
        else
          echo "$name: $(tail -1 "$tmp/security.out")"
        fi
        ;;
    esac
  done
  # The exporter's command line is one kz-orba-cli takes: run it on a free port with a ports
  # file of its own until it says where it serves.
  unit=$src/packaging/kz-orba-exporter.service
  exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
  read -r -a words <<< "$exec_start"
  words=("${words[@]:1}")
  for i in "${!words[@]}"; do
    case "${words[$i]}" in
      /etc/kz-orba/receivers.txt) words[$i]=$tmp/receivers.txt ;;
      127.0.0.1:9731) words[$i]=127.0.0.1:0 ;;
    esac
  done
  echo "room-1 = tcp://127.0.0.1:9" > "$tmp/receivers.txt"
  "$cli" "${words[@]}" > "$tmp/serve.out" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q "serving" "$tmp/serve.out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q "serving 1 receivers on http://127.0.0.1:" "$tmp/serve.out"; then
    echo "the unit's command does not serve:"
    cat "$tmp/serve.out"
    status=1
  fi
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait "$pid"; then
    echo "the exporter did not end cleanly on SIGTERM"
    status=1
  fi
  # Its system call filter holds what the exporter really does: every call it makes under
  # strace, serving over TLS with a password and probing a receiver on a serial line and one
  # behind an RFC 2217 gateway, is one the filter lets through.
  if [ -n "$sim" ] && command -v strace >/dev/null && command -v openssl >/dev/null \
      && command -v htpasswd >/dev/null && command -v curl >/dev/null; then
    "$src/tests/watching/syscall_filter_check.sh" "$unit" "$cli" "$sim" "$tmp/filter" || status=1
  else
    echo "strace, openssl, htpasswd, curl or the simulator is missing: the system call filter is not checked"
  fi
else
  echo "systemd-analyze is missing: the units are not checked"
fi

if [ "$ran" = 0 ]; then
  exit 77
fi
exit $status
