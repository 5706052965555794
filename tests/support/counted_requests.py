#!/usr/bin/env python3
"""The requests that every host must count alike, sent to one page on a loopback port.

usage: counted_requests.py PORT TARGET

Each request goes on a connection of its own. One line is printed per request:

    NAME STATUS CONTENT-LENGTH BODY-BYTES [X-VISIT]

STATUS is 0 when nothing came back, CONTENT-LENGTH "-" when the answer had none, X-VISIT
the value of the answer's X-Visit header when it had one. The page gets a visit from
"get" and "head" (a HEAD is the GET it stands for, without the body) and from no other:
"cut-body" announces 100 bytes, sends 3 and ends its side of the connection;
"too-large" announces more than the hosts' default body limit (1 MiB); "bad-chunk" is a
chunked body with a chunk size that is no number; "put" is a method no host serves.
"""
import socket
import sys

TIMEOUT = 10  # seconds without data before an answer is taken as complete


def request(method, target, headers="", body=b""):
    head = f"{method} {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n{headers}Connection: close\r\n\r\n"
    return head.encode() + body


FORM = "Content-Type: application/x-www-form-urlencoded\r\n"
STEPS = [
    ("get", lambda t: request("GET", t), False),
    ("cut-body", lambda t: request("POST", t, FORM + "Content-Length: 100\r\n", b"a=1"), True),
    ("too-large", lambda t: request("POST", t, FORM + "Content-Length: 2000000\r\n"), False),
    ("bad-chunk", lambda t: request("POST", t, FORM + "Transfer-Encoding: chunked\r\n",
                                    b"zz\r\nabc\r\n0\r\n\r\n"), False),
    ("put", lambda t: request("PUT", t, "Content-Length: 3\r\n", b"abc"), False),
    ("head", lambda t: request("HEAD", t), False),
]


def exchange(port, data, half_close):
    with socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT) as s:
        s.sendall(data)
        if half_close:
            s.shutdown(socket.SHUT_WR)
        received = b""
        while True:
            try:
                chunk = s.recv(65536)
            except (socket.timeout, ConnectionResetError):
                break
            if not chunk:
                break
            received += chunk
    return received


def describe(answer):
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    parts = lines[0].split(" ")
    if len(parts) < 2 or not parts[0].startswith("HTTP/") or not parts[1].isdigit():
        return "0 - 0"
    fields = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        fields[name.strip().lower()] = value.strip()
    described = f"{parts[1]} {fields.get('content-length', '-')} {len(body)}"
    if "x-visit" in fields:
        described += " " + fields["x-visit"]
    return described


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    port, target = int(sys.argv[1]), sys.argv[2]
    for name, make, half_close in STEPS:
        print(name, describe(exchange(port, make(target), half_close)), flush=True)


if __name__ == "__main__":
    main()
