#!/usr/bin/env bash
# The bridge's files as their own tools read them: the systemd unit (systemd-analyze verify and
# its exposure score, then its command line run, variables and credential filled in, against a
# real mosquitto with a password file), and the Home Assistant and Node-RED examples (YAML, JSON,
# the topics they use). Skips (77) where mosquitto is missing.
# Usage: mqtt_files_test.sh SOURCE_DIR KZ_ORBA_CLI KZ_ORBA_SIM
set -euo pipefail
src=$1
cli=$2
sim=$3
unit=$src/packaging/kz-orba-mqtt.service
examples=$src/examples/home-assistant
status=0
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  status=1
}
command -v mosquitto >/dev/null || [ -x /usr/sbin/mosquitto ] || { echo "mosquitto is missing"; exit 77; }
mosquitto=$(command -v mosquitto || echo /usr/sbin/mosquitto)

if command -v systemd-analyze >/dev/null; then
  sed "s#/usr/bin/kz-orba-cli#$cli#" "$unit" > "$tmp/kz-orba-mqtt.service"
  if ! systemd-analyze verify --man=no "$tmp/kz-orba-mqtt.service" 2> "$tmp/verify.err" \
    || [ -s "$tmp/verify.err" ]; then
    fail "systemd-analyze verify complains: $(cat "$tmp/verify.err")"
  fi
  # Hardened at least as the exporter's unit is.
  score() { systemd-analyze security --offline=true "$1" 2>/dev/null | sed -n 's/.*exposure level for .*: \([0-9.]*\).*/\1/p'; }
  sed "s#/usr/bin/kz-orba-cli#$cli#" "$src/packaging/kz-orba-exporter.service" > "$tmp/kz-orba-exporter.service"
  mqtt_score=$(score "$tmp/kz-orba-mqtt.service")
  exporter_score=$(score "$tmp/kz-orba-exporter.service")
  if [ -z "$mqtt_score" ] || awk -v a="$mqtt_score" -v b="$exporter_score" 'BEGIN { exit !(a > b) }'; then
    fail "the unit's exposure ($mqtt_score) is above the exporter's ($exporter_score)"
  fi
else
  echo "systemd-analyze is missing: the unit is not verified"
fi

# The variables the unit reads are those the example environment file sets.
for var in $(grep -o '\${\?KZ_ORBA_MQTT_[A-Z]*' "$unit" | tr -d '${' | sort -u); do
  grep -q "^$var=" "$examples/mqtt.env" || fail "examples/home-assistant/mqtt.env does not set $var"
done

# The unit's command, run: a broker with a user, a receiver, the password as a credential.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mosquitto_passwd -c -b "$tmp/users" kz-orba 'pass word' >/dev/null
cat > "$tmp/mosquitto.conf" <<CONF
listener $port 127.0.0.1
persistence false
user $(id -un)
allow_anonymous false
password_file $tmp/users
CONF
"$mosquitto" -c "$tmp/mosquitto.conf" > "$tmp/mosquitto.log" 2>&1 &
pids+=($!)
"$sim" --link "$tmp/rx1" > "$tmp/sim.out" 2>&1 &
pids+=($!)
mkdir "$tmp/credentials"
printf 'pass word\n' > "$tmp/credentials/mqtt-password"
echo "room-1 = $tmp/rx1" > "$tmp/receivers.txt"
for _ in $(seq 50); do [ -e "$tmp/rx1" ] && (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
set -a
# shellcheck disable=SC1091
. "$examples/mqtt.env"
set +a
KZ_ORBA_MQTT_BROKER=mqtt://127.0.0.1:$port
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start//'%d'/$tmp/credentials}
exec_start=${exec_start//\/etc\/kz-orba\/receivers.txt/$tmp/receivers.txt}
exec_start=${exec_start//'${KZ_ORBA_MQTT_BROKER}'/$KZ_ORBA_MQTT_BROKER}
exec_start=${exec_start//'${KZ_ORBA_MQTT_USERNAME}'/$KZ_ORBA_MQTT_USERNAME}
exec_start=${exec_start//'$KZ_ORBA_MQTT_OPTIONS'/$KZ_ORBA_MQTT_OPTIONS}
read -r -a words <<< "$exec_start"
words=("${words[@]:1}")
# Under strace where it is installed, so that the unit's system call filter is checked against
# every call the bridge makes.
traced=()
# LeakSanitizer (in the sanitizer build) checks at exit by tracing the process, which strace
# already does: it is left out of the traced run.
command -v strace >/dev/null \
  && traced=(env "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -qq -o "$tmp/strace.out")
"${traced[@]}" "$cli" --config-dir "$src/data" "${words[@]}" > "$tmp/bridge.out" 2> "$tmp/bridge.err" &
runner=$!
pids+=($runner)
bridge=$runner
if [ ${#traced[@]} -gt 0 ]; then
  # The bridge itself, strace's child: it is the one signalled.
  for _ in $(seq 50); do bridge=$(pgrep -P "$runner" || true); [ -n "$bridge" ] && break; sleep 0.1; done
  pids+=($bridge)
fi
got=$(timeout 15 mosquitto_sub -p "$port" -u kz-orba -P 'pass word' -C 1 -t kz-orba/room-1/state 2>&1 || true)
[ "$got" = answering ] || fail "the unit's command does not bridge: [$got] $(cat "$tmp/bridge.out" "$tmp/bridge.err")"
# A command through it, seen on its state topic.
mosquitto_pub -p "$port" -u kz-orba -P 'pass word' -t kz-orba/room-1/input_source/set -m Hdmi2
for _ in $(seq 50); do
  got=$(timeout 2 mosquitto_sub -p "$port" -u kz-orba -P 'pass word' -C 1 -t kz-orba/room-1/input_source 2>&1 || true)
  [ "$got" = Hdmi2 ] && break
  sleep 0.2
done
[ "$got" = Hdmi2 ] || fail "a command through the unit's command did not take: [$got]"
kill -TERM "$bridge"
if ! wait "$runner"; then
  fail "the bridge did not end with 0 on SIGTERM: $(cat "$tmp/bridge.err")"
fi
if [ ${#traced[@]} -gt 0 ] && command -v systemd-analyze >/dev/null; then
  if refused=$("$src/tests/support/filter_refuses.sh" "$unit" "$tmp/strace.out"); then
    echo "the unit's system call filter lets through every call the bridge made"
  else
    fail "the unit's system call filter refuses calls the bridge makes:" $refused
  fi
fi
got=$(timeout 5 mosquitto_sub -p "$port" -u kz-orba -P 'pass word' -C 1 -t kz-orba/bridge/availability 2>&1 || true)
[ "$got" = offline ] || fail "the bridge's availability after SIGTERM is [$got]"

# The examples: the flow is JSON on the bridge's topics, the automations YAML on its entities.
python3 - "$examples/node-red-flow.json" <<'PY' || fail "examples/home-assistant/node-red-flow.json"
import json, sys
flow = json.load(open(sys.argv[1]))
topics = [node.get("topic", "") for node in flow]
assert "kz-orba/+/state" in topics, topics
assert any(t.startswith("kz-orba/") and t.endswith("/input_source/set") for t in topics), topics
ids = {node["id"] for node in flow}
for node in flow:
    for wire in node.get("wires", []):
        for target in wire:
            assert target in ids, target
    if "broker" in node and node["type"] != "mqtt-broker":
        assert node["broker"] in ids
PY
if command -v yamllint >/dev/null; then
  yamllint -d '{extends: relaxed, rules: {line-length: {max: 100}}}' "$examples/automations.yaml" \
    || fail "examples/home-assistant/automations.yaml"
fi
for entity in $(grep -o '\(select\|switch\|sensor\|number\|button\)\.kz_orba_[a-z0-9_]*' "$examples/automations.yaml" | sort -u); do
  setting=${entity#*.kz_orba_room_101_}
  "$cli" --config-dir "$src/data" values "$setting" > /dev/null 2>&1 || [ "$setting" = state ] \
    || fail "examples/home-assistant/automations.yaml names $entity: $setting is no setting"
done
exit $status
