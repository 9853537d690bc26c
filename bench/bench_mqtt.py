#!/usr/bin/env python3
"""The MQTT bridge with a building of simulated receivers over loopback TCP.

  bench/bench_mqtt.py          COUNT receivers (default 1000), ROUNDS polls (default 5)

kz-orba-cli mqtt bridges COUNT receivers (kz-orba-sim on loopback TCP, 250 to a process) to
Debian's mosquitto on a free loopback port, polling every INTERVAL seconds (default 10). It
prints the time until every receiver was announced and answering, how long each poll round of
all took, the time from a command to every receiver (display=Off published to all at once)
until every state shows it, and the bridge's memory and open descriptors: idle, at their most,
and after each round. Fails (status 1) when a receiver never answers, when more descriptors are
open at once than a line a receiver polled (up to --jobs' default of 1024) and a few, or when
the memory of the last round is more than a tenth above that of the middle one.
Needs a build (scripts/build.sh); BUILD_DIR chooses another build folder.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_watch import CLI, ROOT, Simulators, process_figures, raise_limit  # noqa: E402

COUNT = int(os.environ.get("COUNT", "1000"))
ROUNDS = int(os.environ.get("ROUNDS", "5"))
INTERVAL = float(os.environ.get("INTERVAL", "10"))


def free_port():
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Topics:
    """Every message on the bridge's topics, from mosquitto_sub, as (time, topic, payload)."""

    def __init__(self, port):
        self.process = subprocess.Popen(
            ["mosquitto_sub", "-p", str(port), "-v", "-t", "kz-orba/#"],
            stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()
        self.last = {}
        self.count = 0
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            topic, _, payload = line.rstrip("\n").partition(" ")
            with self.lock:
                self.last[topic] = (time.monotonic(), payload)
                self.count += 1

    def wait(self, names, suffix, payload, timeout=600):
        """Waits until each name's topic suffix holds payload; the time the last one came."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                got = [self.last.get(f"kz-orba/{n}/{suffix}") for n in names]
            if all(g and g[1] == payload for g in got):
                return max(g[0] for g in got)
            time.sleep(0.05)
        missing = [n for n, g in zip(names, got) if not g or g[1] != payload]
        raise RuntimeError(
            f"{len(missing)} receivers never showed {suffix} = {payload}: {missing[:5]}")

    def close(self):
        self.process.terminate()
        self.process.wait()


def publish_all(port, topics, payload):
    """Publishes payload on every topic from one client of libmosquitto (through ctypes), as
    fast as the broker takes them."""
    import ctypes

    lib = ctypes.CDLL("libmosquitto.so.1")
    lib.mosquitto_new.restype = ctypes.c_void_p
    lib.mosquitto_new.argtypes = [ctypes.c_char_p, ctypes.c_bool, ctypes.c_void_p]
    lib.mosquitto_connect.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    lib.mosquitto_publish.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p,
                                      ctypes.c_int, ctypes.c_char_p, ctypes.c_int, ctypes.c_bool]
    lib.mosquitto_loop.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    lib.mosquitto_want_write.argtypes = [ctypes.c_void_p]
    lib.mosquitto_disconnect.argtypes = [ctypes.c_void_p]
    lib.mosquitto_destroy.argtypes = [ctypes.c_void_p]
    lib.mosquitto_lib_init()
    client = lib.mosquitto_new(None, True, None)
    if lib.mosquitto_connect(client, b"127.0.0.1", port, 30) != 0:
        raise RuntimeError("cannot connect to the broker to send the commands")
    for topic in topics:
        lib.mosquitto_publish(client, None, topic.encode(), len(payload), payload, 0, False)
    while lib.mosquitto_want_write(client):
        lib.mosquitto_loop(client, 100, 1)
    lib.mosquitto_loop(client, 100, 1)
    lib.mosquitto_disconnect(client)
    lib.mosquitto_loop(client, 100, 1)
    lib.mosquitto_destroy(client)


def main():
    raise_limit()
    status = 0
    work = tempfile.mkdtemp()
    port = free_port()
    with open(os.path.join(work, "mosquitto.conf"), "w") as conf:
        conf.write(f"listener {port} 127.0.0.1\npersistence false\nallow_anonymous true\n"
                   f"user {os.environ.get('USER') or 'root'}\n")
    broker = subprocess.Popen([shutil.which("mosquitto") or "/usr/sbin/mosquitto", "-c",
                               os.path.join(work, "mosquitto.conf")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    bridge = None
    topics = None
    try:
        time.sleep(0.5)
        topics = Topics(port)
        with Simulators(COUNT) as sims:
            names = [f"room-{i + 1:04d}" for i in range(COUNT)]
            with open(os.path.join(work, "rooms.txt"), "w") as rooms:
                for name, address in zip(names, sims.ports):
                    rooms.write(f"{name} = {address}\n")
            start = time.monotonic()
            bridge = subprocess.Popen(
                [CLI, "--config-dir", os.path.join(ROOT, "data"), "--ports-file",
                 os.path.join(work, "rooms.txt"), "mqtt", "--broker", f"mqtt://127.0.0.1:{port}",
                 "--interval", str(INTERVAL)],
                stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "bridge.err"), "w"))
            time.sleep(0.3)
            idle_rss, _, idle_fds = process_figures(bridge.pid)
            most_fds = [idle_fds]
            done = threading.Event()

            def sample():
                while not done.is_set():
                    try:
                        most_fds[0] = max(most_fds[0], len(os.listdir(f"/proc/{bridge.pid}/fd")))
                    except OSError:
                        pass
                    time.sleep(0.02)

            sampler = threading.Thread(target=sample)
            sampler.start()
            first = topics.wait(names, "state", "answering") - start
            print(f"mqtt bridge, {COUNT} receivers, polled every {INTERVAL:g} s:")
            print(f"  every receiver announced and answering after {first:6.2f} s")
            after = []
            for round_number in range(ROUNDS):
                time.sleep(INTERVAL)
                rss, hwm, fds = process_figures(bridge.pid)
                after.append((rss, hwm, fds))
                print(f"  after round {round_number + 2}: {rss:6.1f} MiB resident, "
                      f"{hwm:6.1f} MiB at most, {fds} descriptors open")
            sent = time.monotonic()
            publish_all(port, [f"kz-orba/{name}/display/set" for name in names], b"Off")
            last = topics.wait(names, "display", "Off")
            print(f"  display=Off to all {COUNT}: every state Off {last - sent:6.2f} s after the "
                  f"first command")
            done.set()
            sampler.join()
            rss, hwm, fds = process_figures(bridge.pid)
            print(f"  memory: {idle_rss:.1f} MiB at start, {hwm:.1f} MiB at most, "
                  f"{rss:.1f} MiB now")
            print(f"  descriptors: {idle_fds} at start, {most_fds[0]} at most, {fds} now")
            print(f"  messages seen on kz-orba/#: {topics.count}")
            # Bounded: a line a receiver being polled at most, and the memory of the later
            # rounds no more than a tenth above that of the middle one.
            if most_fds[0] > min(COUNT, 1024) + 32:
                print(f"  FAIL: {most_fds[0]} descriptors open at once for {COUNT} receivers")
                status = 1
            middle = after[len(after) // 2][0]
            if after[-1][0] > middle * 1.1:
                print(f"  FAIL: the memory grew from {middle:.1f} to {after[-1][0]:.1f} MiB")
                status = 1
    except RuntimeError as error:
        print(f"FAIL: {error}")
        status = 1
    finally:
        if bridge:
            bridge.terminate()
            bridge.wait()
        if topics:
            topics.close()
        broker.terminate()
        broker.wait()
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
