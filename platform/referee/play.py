#!/usr/bin/python3
"""Plays one recorded game on the server for the referee: python3 play.py --trace FILE [options]

Starts the server (a JAR, or a class path for a rebuilt server) with --port 0, --tps -1, a seed and
--trace-messages, joins as a controller over a small WebSocket client of its own, boots the bots from
their directories (each bot's boot script, in its directory, with SERVER_URL set, as a booter does),
starts a classic game once they have all joined, and waits for its end. Exit status 0 when the game
ended, 1 otherwise (with what went wrong on standard error). The trace is what the referee reads.
"""

import argparse
import base64
import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time

READY = "Starting server on port "


class WebSocket:
    """A minimal RFC 6455 client for text messages: what a controller needs and no more."""

    def __init__(self, port, timeout):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        self.buf = b""
        while b"\r\n\r\n" not in self.buf:
            self._fill()
        head, self.buf = self.buf.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise OSError(f"upgrade refused: {head[:80]!r}")

    def _fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise OSError("connection closed by the server")
        self.buf += data

    def _take(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def send(self, obj):
        payload = json.dumps(obj).encode()
        mask = os.urandom(4)
        n = len(payload)
        head = bytes([0x81]) + (bytes([0x80 | n]) if n < 126 else
                                struct.pack("!BH", 0x80 | 126, n) if n < 65536 else
                                struct.pack("!BQ", 0x80 | 127, n))
        self.sock.sendall(head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def receive(self, deadline):
        """The next text message as an object; raises TimeoutError after `deadline` (time.monotonic)."""
        parts = []
        while True:
            self.sock.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                b0, b1 = self._take(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", self._take(2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", self._take(8))[0]
                payload = self._take(n)
            except socket.timeout:
                raise TimeoutError("no message from the server in time") from None
            op = b0 & 0x0F
            if op == 0x8:
                raise OSError("the server closed the connection")
            if op == 0x9:   # ping: answer with a pong carrying the same payload
                mask = os.urandom(4)
                self.sock.sendall(bytes([0x8A, 0x80 | n]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))
                continue
            if op in (0x1, 0x0):
                parts.append(payload)
                if b0 & 0x80:
                    return json.loads(b"".join(parts).decode())

    def close(self):
        self.sock.close()


def classic_setup(rounds, width, height, turn_timeout=1_000_000):
    return {"gameType": "classic", "arenaWidth": width, "isArenaWidthLocked": False,
            "arenaHeight": height, "isArenaHeightLocked": False, "minNumberOfParticipants": 2,
            "isMinNumberOfParticipantsLocked": False, "isMaxNumberOfParticipantsLocked": False,
            "numberOfRounds": rounds, "isNumberOfRoundsLocked": False, "gunCoolingRate": 0.1,
            "isGunCoolingRateLocked": False, "maxInactivityTurns": 450, "isMaxInactivityTurnsLocked": False,
            "turnTimeout": turn_timeout, "isTurnTimeoutLocked": False, "readyTimeout": 1_000_000,
            "isReadyTimeoutLocked": False, "defaultTurnsPerSecond": -1}


def play(server_command, bot_dirs, trace, rounds, seed, width, height, timeout, log, turn_timeout=1_000_000):
    command = server_command + ["--port", "0", "--tps", "-1", f"--seed={seed}", f"--trace-messages={trace}"]
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, text=True)
    lines = queue.Queue()

    def pump():
        for line in server.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=pump, daemon=True).start()
    bots = []
    deadline = time.monotonic() + timeout
    try:
        port = None
        while port is None:
            line = lines.get(timeout=max(0.01, min(20.0, deadline - time.monotonic())))
            if line is None:
                raise OSError("the server exited before it was ready")
            if READY in line:
                port = int(line.split(READY, 1)[1].split()[0])
        ws = WebSocket(port, 10.0)
        hello = ws.receive(time.monotonic() + 10)
        ws.send({"type": "ControllerHandshake", "sessionId": hello["sessionId"], "name": "Referee game",
                 "version": "1.0"})
        for d in bot_dirs:
            d = os.path.abspath(d)
            script = os.path.join(d, os.path.basename(d) + ".sh")
            env = dict(os.environ, SERVER_URL=f"ws://localhost:{port}")
            bots.append(subprocess.Popen([script], cwd=d, env=env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=log))
        joined = []
        while len(joined) < len(bot_dirs):
            m = ws.receive(deadline)
            if m.get("type") == "BotListUpdate":
                joined = m["bots"]
        # Ids follow the order of the addresses: by name, so that they do not depend on which bot
        # happened to connect first, and a seed gives the same game every time.
        joined = sorted(joined, key=lambda b: (b.get("name", ""), b.get("version", "")))
        addresses = [{"host": b["host"], "port": b["port"]} for b in joined]
        ws.send({"type": "StartGame", "gameSetup": classic_setup(rounds, width, height, turn_timeout), "botAddresses": addresses})
        while True:
            m = ws.receive(deadline)
            if m.get("type") == "GameEndedEventForObserver":
                return True
            if m.get("type") == "GameAbortedEvent":
                print("the game was aborted", file=sys.stderr)
                return False
    except (OSError, TimeoutError, queue.Empty, ValueError, KeyError) as e:
        print(f"play: {type(e).__name__}: {e}", file=sys.stderr)
        return False
    finally:
        try:
            server.stdin.write("quit\n")
            server.stdin.flush()
        except OSError:
            pass
        for p in [server] + bots:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def main(argv=None):
    ap = argparse.ArgumentParser(description="Plays one game on the server with a message trace.")
    where = ap.add_mutually_exclusive_group(required=True)
    where.add_argument("--server-jar", help="the server's runnable JAR")
    where.add_argument("--server-classpath", help="a class path holding tankarena.server.ServerMain")
    ap.add_argument("--java", default="java")
    ap.add_argument("--trace", required=True)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--arena", default="800x600")
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds for the whole game")
    ap.add_argument("--turn-timeout", type=int, default=1_000_000,
                    help="the game's turn timeout in microseconds (the default: no bot of ours misses a turn)")
    ap.add_argument("bots", nargs="+", help="bot directories (each with <dir name>.sh)")
    args = ap.parse_args(argv)
    width, height = (int(v) for v in args.arena.split("x"))
    server = ([args.java, "-jar", args.server_jar] if args.server_jar
              else [args.java, "-cp", args.server_classpath, "tankarena.server.ServerMain"])
    started = time.monotonic()
    ok = play(server, args.bots, args.trace, args.rounds, args.seed, width, height, args.timeout, sys.stderr,
              args.turn_timeout)
    print(f"game {'ended' if ok else 'FAILED'} after {time.monotonic() - started:.1f} s")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
