#!/usr/bin/env bash
# Whether a unit's SystemCallFilter= lets through every system call the exporter makes: runs
# kz-orba-cli serve under strace with a web configuration (TLS and a password), scrapes a
# receiver on a serial line and one behind an RFC 2217 gateway (both kz-orba-sim) and the
# exporter's own metrics with curl, ends it with SIGTERM, and names every call the filter would
# refuse. Fails also when a scrape does not read the receiver, so that a quiet run proves
# nothing.
# Usage: syscall_filter_check.sh UNIT KZ_ORBA_CLI KZ_ORBA_SIM WORK_DIR
set -euo pipefail
unit=$(realpath "$1")
cli=$(realpath "$2")
sim=$(realpath "$3")
work=$4
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)
cd "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

# The receivers: one on a pseudo-terminal, one behind a simulated RFC 2217 gateway.
"$sim" --link "$work/ttyKZ" > sim-link.out 2>&1 &
pids+=($!)
"$sim" --rfc2217 127.0.0.1:0 > sim-gateway.out 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -e "$work/ttyKZ" ] && grep -q "listening on" sim-gateway.out && break
  sleep 0.1
done
gateway=$(sed -n 's/.*listening on //p' sim-gateway.out | head -1)
printf 'serial = %s\ngateway = rfc2217://%s\n' "$work/ttyKZ" "$gateway" > receivers.txt

openssl req -x509 -newkey rsa:2048 -nodes -keyout server.key -out server.crt -days 2 \
  -subj /CN=localhost -addext subjectAltName=DNS:localhost 2> /dev/null
hash=$(htpasswd -nbB -C 5 prometheus 's3cret!' | cut -d: -f2-)
printf 'tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\nbasic_auth_users:\n  prometheus: %s\n' \
  "$hash" > web.yml

# LeakSanitizer (in the sanitizer build) checks at exit by tracing the process, which strace
# already does: it is left out of the traced run.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  strace -f -qq -o strace.out "$cli" --ports-file receivers.txt serve --listen 127.0.0.1:0 \
  --web-config web.yml > serve.out 2>&1 &
traced=$!
pids+=($traced)
for _ in $(seq 200); do
  grep -q "serving" serve.out && break
  kill -0 "$traced" 2>/dev/null || break
  sleep 0.1
done
exporter=$(pgrep -P "$traced" || true)
pids+=($exporter)
port=$(sed -n 's#.*serving .* on https://[^:]*:\([0-9]*\)/.*#\1#p' serve.out)
if [ -z "$port" ] || [ -z "$exporter" ]; then
  echo "the exporter did not start under strace:"
  cat serve.out
  exit 1
fi
status=0
for target in serial gateway; do
  body=$(curl -s --max-time 20 --cacert server.crt -u 'prometheus:s3cret!' \
    "https://localhost:$port/probe?target=$target" || true)
  if ! grep -qx 'kz_orba_up 1' <<< "$body"; then
    echo "the probe of $target did not read the receiver:"
    echo "$body" | head -20
    status=1
  fi
done
curl -s --max-time 20 --cacert server.crt -u 'prometheus:s3cret!' \
  "https://localhost:$port/metrics" > /dev/null || status=1
# The exporter itself, not strace, which ends with it and returns its status.
kill -TERM "$exporter"
wait "$traced" || { echo "the exporter did not end cleanly on SIGTERM under strace"; status=1; }

# Every call made, after the exporter's own program was started.
if refused=$("$here/../support/filter_refuses.sh" "$unit" strace.out); then
  echo "$(basename "$unit")'s system call filter lets through every call the exporter made"
else
  echo "$(basename "$unit")'s system call filter refuses calls the exporter makes:" $refused
  status=1
fi
exit $status
