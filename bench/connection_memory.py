#!/usr/bin/env python3
"""What connections that hold bodies or sit idle cost quivex serve. Prints figures; checks
nothing.

  flood:      CLIENTS connections (default 600) each send a POST with a Content-Length of
              1 MiB and all but its last byte, and stall: the server's RSS before, at its
              peak and after; how many got 503 or were still waiting; a page meanwhile.
              With --stay S the clients stay S seconds (the body timeout drops them),
              then go; --rounds N floods N times in a row (the allocator's state after one
              flood shapes the next).
  idle:       CLIENTS keep-alive clients (default 700) each get a 6 KB file or a small
              page, read the answer and stay: the RSS each adds, and the statuses of new
              requests (a page, a file, a page not asked for before) with them there.
  heavy-idle: the same, but the clients' last requests were heavy: a posted 100 KB body,
              a 100 KB file or a 10 KB header.

  bench/connection_memory.py QUIVEX MODE [--clients N] [--stay S] [--rounds N] [-- SERVE_OPTIONS...]
  e.g. bench/connection_memory.py build/bin/quivex idle -- --max-unsent 1048576
The script raises its descriptor limit to the hard limit; the server inherits it."""
import argparse
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

BODY = 1 << 20


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def start_server(quivex, options):
    scratch = tempfile.mkdtemp(prefix="connection-memory-")
    root = os.path.join(scratch, "root")
    os.mkdir(root)
    files = {
        "page.htm": "<!Quivex nolog>page\n",
        "form.htm": "<!Quivex nolog>field {WRITE STRLEN(POST)}\n",
        "static.txt": "static\n" * 900,
        "large.txt": "l" * 100000,
    }
    for name, text in files.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    server = subprocess.Popen([quivex, "serve", "--root", root, "--listen", f"127.0.0.1:{port}",
                               "--registry", os.path.join(scratch, "registry.reg"), "--quiet"]
                              + options, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            time.sleep(0.05)
    time.sleep(0.3)
    return server, port, scratch


def read_answer(sock):
    """The status of the answer read whole from sock, 0 when none came."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
    while len(rest) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return 0
        rest += chunk
    return int(head[9:12]) if head.startswith(b"HTTP/1.1 ") else 0


def ask(port, request, keep=False):
    """Sends request on a new connection; (status, the connection when kept)."""
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    sock.sendall(request)
    status = read_answer(sock)
    if keep:
        return status, sock
    sock.close()
    return status, None


def get(target, headers=b"", close=True):
    return (b"GET " + target.encode() + b" HTTP/1.1\r\nHost: x\r\n" + headers
            + (b"Connection: close\r\n" if close else b"") + b"\r\n")


def newcomers(port, root):
    fresh = f"fresh{time.monotonic_ns()}.htm"
    with open(os.path.join(root, fresh), "w") as f:
        f.write("fresh\n")
    return [ask(port, get(t))[0] for t in ("/page.htm", "/static.txt", "/" + fresh)]


def flood_round(server, port, clients, stay):
    before = rss_kb(server.pid)
    socks = [None] * clients
    head = (b"POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\nContent-Length: "
            + str(BODY).encode() + b"\r\n\r\n")
    body = b"b" * (BODY - 1)

    def stall(i):
        try:
            sock = socket.create_connection(("127.0.0.1", port), timeout=30)
            socks[i] = sock
            sock.settimeout(3)
            sock.sendall(head + body)
        except OSError:
            pass

    started = time.monotonic()
    threads = [threading.Thread(target=stall, args=(i,)) for i in range(clients)]
    for t in threads:
        t.start()
    peak = 0
    while any(t.is_alive() for t in threads):
        peak = max(peak, rss_kb(server.pid))
        time.sleep(0.05)
    for _ in range(30):
        peak = max(peak, rss_kb(server.pid))
        time.sleep(0.05)
    seen = {}
    for sock in socks:
        if sock is None:
            kind = "not connected"
        else:
            sock.setblocking(False)
            try:
                data = sock.recv(65536)
                kind = data[9:12].decode() if data.startswith(b"HTTP/1.1 ") else "closed"
            except BlockingIOError:
                kind = "waiting"
            except OSError:
                kind = "reset"
        seen[kind] = seen.get(kind, 0) + 1
    page = ask(port, get("/page.htm"))[0]
    print(f"flood: RSS {before} kB before, {peak} kB at the peak with {clients} stalled bodies "
          f"(sent in {time.monotonic() - started:.1f} s); their answers: {seen}; "
          f"a page meanwhile: {page}")
    if stay:
        time.sleep(stay)
        print(f"flood: RSS {rss_kb(server.pid)} kB after the clients stayed {stay:g} s more; "
              f"a page: {ask(port, get('/page.htm'))[0]}")
    for sock in socks:
        if sock:
            sock.close()
    time.sleep(1)
    print(f"flood: RSS {rss_kb(server.pid)} kB a second after the clients went")


def idle(server, port, root, clients, heavy):
    before = rss_kb(server.pid)
    statuses_before = newcomers(port, root)
    post = b"name=" + b"v" * 100000
    requests = [
        b"POST /scripts/quivex/form.htm HTTP/1.1\r\nHost: x\r\nContent-Length: "
        + str(len(post)).encode() + b"\r\n\r\n" + post,
        get("/large.txt", close=False),
        get("/page.htm", b"X-Long: " + b"h" * 10000 + b"\r\n", close=False),
    ] if heavy else [get("/static.txt", close=False), get("/page.htm", close=False)]
    kept, refused = [], 0
    for i in range(clients):
        status, sock = ask(port, requests[i % len(requests)], keep=True)
        refused += status != 200
        kept.append(sock)
    time.sleep(0.5)
    held = rss_kb(server.pid)
    print(f"{'heavy-' if heavy else ''}idle: RSS {before} kB before, {held} kB with {clients} "
          f"idle clients ({(held - before) * 1024 / clients:.0f} bytes each); "
          f"their own requests not answered 200: {refused}")
    print(f"{'heavy-' if heavy else ''}idle: new requests (page, file, new page) "
          f"{statuses_before} before them, {newcomers(port, root)} with them")
    for sock in kept:
        sock.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("quivex")
    parser.add_argument("mode", choices=["flood", "idle", "heavy-idle"])
    parser.add_argument("--clients", type=int)
    parser.add_argument("--stay", type=float, default=0)
    parser.add_argument("--rounds", type=int, default=1)
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    args.options = argv[split + 1:]  # more options of quivex serve
    hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    server, port, scratch = start_server(args.quivex, args.options)
    try:
        if args.mode == "flood":
            for _ in range(args.rounds):
                flood_round(server, port, args.clients or 600, args.stay)
        else:
            idle(server, port, os.path.join(scratch, "root"), args.clients or 700,
                 args.mode == "heavy-idle")
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
