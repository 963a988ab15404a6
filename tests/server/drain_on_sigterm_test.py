#!/usr/bin/env python3
"""quenrith-server on SIGTERM: registrations already sent all get their
answers, no new connection is served, the process exits 0, and the request
log names no e-mail.

usage: drain_on_sigterm_test.py QUENRITH_SERVER"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time


def request(port, body):
    head = (
        "POST /auth/register HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n"
    )
    client = socket.create_connection(("127.0.0.1", port), timeout=20)
    client.sendall(head.encode() + body.encode())
    return client


def read_all(client):
    data = b""
    try:
        while chunk := client.recv(65536):
            data += chunk
    except OSError:
        pass
    client.close()
    return data


def main():
    server = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "accounts.db")
        invite = subprocess.run(
            [server, "admin", "--db", db, "add-invite", "--uses", "10"], check=True, capture_output=True, text=True
        ).stdout.strip()
        log = open(os.path.join(folder, "server.log"), "w+")
        process = subprocess.Popen(
            [server, "serve", "--db", db, "--port", "0", "--hash-threads", "2"],
            stdout=subprocess.PIPE, stderr=log, text=True,
        )
        port = int(re.search(r"port (\d+)", process.stdout.readline()).group(1))

        emails = [f"player{i}@example.org" for i in range(4)]
        clients = [
            request(port, f'{{"email":"{e}","password":"correct horse","inviteCode":"{invite}"}}') for e in emails
        ]
        # Each takes a full interactive password hash, two at a time: all are
        # still under way when the signal comes.
        time.sleep(0.1)
        process.send_signal(signal.SIGTERM)
        time.sleep(0.05)
        late = b""
        try:
            late_client = socket.create_connection(("127.0.0.1", port), timeout=5)
            late_client.sendall(b"GET /auth/settings HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            late = read_all(late_client)
        except OSError:
            pass  # refused: the server no longer accepts

        replies = [read_all(c) for c in clients]
        code = process.wait(timeout=20)
        log.seek(0)
        lines = log.read().splitlines()

    failures = []
    for email, reply in zip(emails, replies):
        if not reply.startswith(b"HTTP/1.1 200 "):
            failures.append(f"{email}: {reply[:60]!r}")
    if late:
        failures.append(f"a connection made after SIGTERM was served: {late[:60]!r}")
    if code != 0:
        failures.append(f"exit code {code}")
    registered = [l for l in lines if " POST /auth/register 200 " in l]
    if len(registered) != 4:
        failures.append(f"log lines: {lines}")
    if any("@" in l for l in lines):
        failures.append(f"an e-mail in the log: {lines}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
