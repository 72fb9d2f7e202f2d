#!/usr/bin/env python3
"""A stand-in for the Discord desktop client's local IPC socket, for tests.

Written from the frame format alone (little-endian u32 opcode, u32 length, JSON payload) with
Python's struct and json. Usage:

    fake_discord.py FOLDER INDEX SCENARIO RECORD [--uid UID]

Listens at FOLDER/discord-ipc-INDEX, serves each connection on a thread of its own with SCENARIO and
appends one JSON line per event to RECORD: {"conn": n, "op": opcode, "payload": text} for each
frame received, {"conn": n, "closed": true} when the client ends the connection. Creates
RECORD + ".ready" once it listens. Runs until it is killed.
"""

import json
import os
import socket
import struct
import sys
import threading
import time

READY = {"cmd": "DISPATCH", "data": {"v": 1, "config": {}}, "evt": "READY", "nonce": None}


class Closed(Exception):
    pass


class Hangup(Exception):
    pass


class Peer:
    def __init__(self, conn, number, record):
        self.conn = conn
        self.number = number
        self.record = record

    def note(self, entry):
        entry["conn"] = self.number
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def read_exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.conn.recv(count - len(data))
            if not chunk:
                raise Closed()
            data += chunk
        return data

    def receive(self):
        opcode, length = struct.unpack("<II", self.read_exactly(8))
        payload = self.read_exactly(length).decode("utf-8")
        self.note({"op": opcode, "payload": payload})
        return opcode, payload

    def send_raw(self, opcode, payload_bytes):
        self.conn.sendall(struct.pack("<II", opcode, len(payload_bytes)) + payload_bytes)

    def send(self, opcode, value):
        self.send_raw(opcode, json.dumps(value, separators=(",", ":")).encode("utf-8"))

    def reply_to_command(self, payload, **fields):
        command = json.loads(payload)
        reply = {"cmd": command["cmd"], "data": command["args"]["activity"], "evt": None,
                 "nonce": command["nonce"]}
        reply.update(fields)
        self.send(1, reply)


def serve(peer, scenario):
    opcode, _ = peer.receive()  # the handshake
    assert opcode == 0
    if scenario == "ping":
        # Not compact on purpose: the pong must carry these very bytes.
        peer.send_raw(3, b'{ "nonce" : "p1", "x": [1, 2.50] }')
        peer.receive()  # the pong
    if scenario == "close_message":
        peer.send(2, {"code": 4000, "message": "Invalid Client ID"})
        return
    if scenario == "close_plain":
        peer.send(2, {"code": 1000})
        return
    if scenario == "too_big":
        peer.conn.sendall(struct.pack("<II", 1, 65537) + b"{}")
        return
    if scenario == "garbage":
        peer.send_raw(1, b'{"evt": READY}')
        return
    if scenario == "silent":
        while True:
            peer.receive()
    peer.send(1, READY)
    if scenario == "no_read":
        while True:
            time.sleep(1)
    while True:
        opcode, payload = peer.receive()
        if opcode != 1:
            continue
        if scenario == "hangup":
            raise Hangup()
        if scenario == "error":
            nonce = json.loads(payload)["nonce"]
            peer.send(1, {"cmd": "SET_ACTIVITY", "evt": "ERROR", "nonce": nonce,
                          "data": {"code": 4000, "message": "bad activity"}})
        elif scenario == "wrong_nonce":
            peer.reply_to_command(payload, nonce="999", evt="ERROR")
            peer.reply_to_command(payload)
        else:
            peer.reply_to_command(payload)


def main():
    folder, index, scenario, record = sys.argv[1:5]
    if len(sys.argv) > 6 and sys.argv[5] == "--uid":
        uid = int(sys.argv[6])
        os.setgid(uid)
        os.setuid(uid)
    path = os.path.join(folder, "discord-ipc-" + index)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(4)
    open(record + ".ready", "w").close()
    number = 0
    while True:
        conn, _ = server.accept()
        number += 1
        peer = Peer(conn, number, record)
        threading.Thread(target=run_connection, args=(peer, scenario), daemon=True).start()


def run_connection(peer, scenario):
    try:
        serve(peer, scenario)
        # Anything else the client sends, until it closes.
        while True:
            peer.receive()
    except (Closed, ConnectionResetError, BrokenPipeError):
        peer.note({"closed": True})
    except Hangup:
        pass
    peer.conn.close()

if __name__ == "__main__":
    main()
