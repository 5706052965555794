#!/usr/bin/env python3
"""One site on several servers over a real shared file system: a GlusterFS brick and one
FUSE mount of it per server, made here (no glusterd, no system service, everything under
the work folder), a `quivex serve` on each mount (and, when asked, Apache with mod_quivex
on one more), and nginx in front of them round-robin.

Checks, for one counted page:
  exact:  CLIENTS x VISITS visits; every answer is 200, the counts the answers show are all
          different, the page's counter equals the number of answers, and its access log
          holds as many whole records, numbered 1..N, each once;
  killed: the same load with one server killed by SIGKILL half-way: no answered visit's
          count is lost or shown twice, the counter exceeds the answers by at most the
          requests that failed or that nginx retried on another server, and the log holds
          only whole records with numbers of their own;
  warning: a counted visit through a mount whose GlusterFS client keeps its own copies
          of attributes and bytes (the translators glusterd puts on a new volume) warns
          (W107) and names the volume options to switch off; one through the test's
          mounts does not.

Usage: shared_root_test.py QUIVEX WORK_DIR [options]
  --servers N         servers (3)            --clients N   clients (16)
  --visits N          visits per client (150)
  --volume documented|default  the client side of the volume: as docs/scale-out.md sets
                      it (the default here), or as glusterd makes a new volume
  --write-behind-mounts N   of the mounts, the last N with write-behind on (1): hosts
                      whose clients hold writes back and hosts whose clients do not
  --apache APACHE2 --mod-quivex MOD [--apache-modules DIR] [--preload RUNTIME]
                      one more host on a mount of its own: Apache with mod_quivex, beside
                      the quivex serve hosts in nginx's upstream
  --mount default|coherent   the FUSE mounts' options: GlusterFS's defaults (the default
                      here), or no attribute, entry or negative caching and direct I/O
  --phases exact,killed,warning  which checks to run
Prints each phase's requests/s. Exits 77 (skipped) with the reason when GlusterFS is not
installed or no FUSE mount can be made here.

Whatever ends this process (a failure, a signal, ctest's timeout), a watchdog process
started first unmounts the mounts, stops every process started here and removes the brick."""
import argparse
import http.client
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

GLUSTERFSD = shutil.which("glusterfsd") or "/usr/sbin/glusterfsd"
GLUSTERFS = shutil.which("glusterfs") or "/usr/sbin/glusterfs"
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"
SKIP = 77

# The client side of the volume, over the connection to the brick. "documented": as
# docs/scale-out.md sets a volume for a Quivex root (performance.stat-prefetch,
# quick-read, open-behind, io-cache, read-ahead, nl-cache and write-behind off: the
# first six keep attributes, bytes or opens in the client process, where no system call
# reaches them; write-behind may stay on, at a data sync per lock). "default": the
# performance translators that glusterd puts on a new volume's client.
VOLUMES = {
    "documented": [],
    "default": ["performance/write-behind", "performance/open-behind",
                "performance/quick-read", "performance/md-cache"],
}
WRITE_BEHIND = ["performance/write-behind"]
CLIENT_STACK = list(VOLUMES["documented"])
COHERENT_OPTIONS = ["--attribute-timeout=0", "--entry-timeout=0", "--negative-timeout=0",
                    "--direct-io-mode=enable"]
PAGE = """<!Quivex>
<html><body>
<p>You are visitor <b id="n">%CurrentCnt%</b>; before you came %LastClientHost% with
%LastClientBrowser%.</p>
</body></html>
"""
COUNT = re.compile(rb'<b id="n">(\d+)</b>')
RECORD = re.compile(r"\r\n\[(\d+)\]\r\ncDate=[^\r\n]*\r\ncTime=[^\r\n]*\r\ncIP=[^\r\n]*\r\n"
                    r"cHost=[^\r\n]*\r\ncBrowser=[^\r\n]*\r\ncReferer=[^\r\n]*\r\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Watchdog:
    """A process of its own that cleans up once this one is gone, however it ends: it
    waits for the end of a pipe that only this process holds open. The list of what to
    undo lives in files of the work folder, so that it sees what was started later."""

    def __init__(self, work):
        self.work = work
        self.pids = os.path.join(work, "pids")
        self.mounts = os.path.join(work, "mounts")
        for name in (self.pids, self.mounts):
            open(name, "w").close()
        reader, self.writer = os.pipe()
        self.child = os.fork()
        if self.child == 0:
            os.close(self.writer)
            os.setsid()
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            signal.signal(signal.SIGINT, signal.SIG_IGN)
            while os.read(reader, 1):
                pass
            Watchdog.clean(work, self.pids, self.mounts)
            os._exit(0)
        os.close(reader)

    def add_pid(self, pid):
        with open(self.pids, "a") as f:
            f.write(f"{pid}\n")

    def add_mount(self, path):
        with open(self.mounts, "a") as f:
            f.write(path + "\n")

    @staticmethod
    def clean(work, pids, mounts):
        for path in reversed(open(mounts).read().split()):
            subprocess.run(["umount", "-l", path], stderr=subprocess.DEVNULL)
        for pid in open(pids).read().split():  # a negative one names a process group
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (ProcessLookupError, ValueError):
                pass
        time.sleep(0.2)
        if not os.environ.get("QUIVEX_SHAREDFS_KEEP_BRICK"):  # for a look after a failure
            shutil.rmtree(os.path.join(work, "brick"), ignore_errors=True)

    def finish(self):
        os.close(self.writer)  # the watchdog cleans up now
        try:
            os.waitpid(self.child, 0)
        except ChildProcessError:
            pass


def volfiles(work, port):
    brick = os.path.join(work, "brick")
    server = f"""volume sr-posix
  type storage/posix
  option directory {brick}
end-volume
volume sr-locks
  type features/locks
  subvolumes sr-posix
end-volume
volume sr-server
  type protocol/server
  option transport-type tcp
  option transport.address-family inet
  option transport.socket.bind-address 127.0.0.1
  option transport.socket.listen-port {port}
  option auth.addr.sr-locks.allow 127.0.0.1
  subvolumes sr-locks
end-volume
"""
    client = f"""volume sr-client
  type protocol/client
  option transport-type tcp
  option transport.address-family inet
  option remote-host 127.0.0.1
  option remote-port {port}
  option remote-subvolume sr-locks
end-volume
"""
    for name, text in (("server.vol", server), ("client.vol", with_translators(client, CLIENT_STACK)),
                       ("write-behind-client.vol",
                        with_translators(client, WRITE_BEHIND + CLIENT_STACK)),
                       ("default-client.vol", with_translators(client, VOLUMES["default"]))):
        with open(os.path.join(work, name), "w") as f:
            f.write(text)


def with_translators(client, stack):
    below = "sr-client"
    for kind in stack:
        name = f"sr-{kind.split('/')[1]}"
        client += f"volume {name}\n  type {kind}\n  subvolumes {below}\nend-volume\n"
        below = name
    return client


def wait_for(predicate, seconds, what):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if predicate():
            return
        time.sleep(0.05)
    raise RuntimeError(f"timed out waiting for {what}")


def port_open(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.2):
            return True
    except OSError:
        return False


def start_brick(work, guard):
    os.makedirs(os.path.join(work, "brick"))
    port = free_port()
    volfiles(work, port)
    subprocess.run([GLUSTERFSD, "-f", os.path.join(work, "server.vol"), "--brick-name", "sr-locks",
                    "-l", os.path.join(work, "log", "brick.log"),
                    "-p", os.path.join(work, "brick.pid")], check=True)
    wait_for(lambda: os.path.exists(os.path.join(work, "brick.pid")), 10, "the brick's pid")
    guard.add_pid(open(os.path.join(work, "brick.pid")).read().strip())
    wait_for(lambda: port_open(port), 10, "the brick's port")


def mount(work, guard, index, options, volfile="client.vol"):
    point = os.path.join(work, f"mount{index}")
    os.makedirs(point)
    pid_file = os.path.join(work, f"mount{index}.pid")
    guard.add_mount(point)
    result = subprocess.run([GLUSTERFS, "-f", os.path.join(work, volfile), *options,
                             "-l", os.path.join(work, "log", f"mount{index}.log"), "-p", pid_file,
                             point], capture_output=True, text=True)
    if os.path.exists(pid_file):
        guard.add_pid(open(pid_file).read().strip())
    if result.returncode != 0 or not os.path.ismount(point):
        return None
    return point


def start_server(quivex, work, guard, index, root, log):
    host = os.path.join(work, f"host{index}")  # what stays per host
    os.makedirs(host, exist_ok=True)
    port = free_port()
    env = dict(os.environ, XDG_RUNTIME_DIR=host)
    process = subprocess.Popen(
        [quivex, "serve", "--root", root, "--listen", f"127.0.0.1:{port}", "--quiet",
         "--registry", os.path.join(host, "registry.reg"), "--trusted-proxy", "127.0.0.1"],
        stdout=log, stderr=log, env=env)
    guard.add_pid(process.pid)
    wait_for(lambda: port_open(port), 20, f"server {index}")
    return process, port


def start_apache(args, work, guard, root, log):
    """Apache with mod_quivex on a mount of its own, its children as the user nobody (Apache
    never serves as root): the pages' folder and side files are made writable for it."""
    import pwd
    host = os.path.join(work, "apache")
    os.makedirs(os.path.join(host, "tmp"))
    nobody = pwd.getpwnam("nobody")
    os.chown(os.path.join(host, "tmp"), nobody.pw_uid, nobody.pw_gid)
    with open(os.path.join(host, "registry.reg"), "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC]\n\n"
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Parameters]\n\n"
                "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\W3SVC\\Quivex]\n"
                f"\"TempDir\"=\"{host}/tmp/\"\n")
    port = free_port()
    modules = args.apache_modules
    library = os.path.join(os.path.dirname(os.path.abspath(args.quivex)), "libquivex.so")
    with open(os.path.join(host, "apache.conf"), "w") as f:
        f.write(f"""ServerRoot "{host}"
DefaultRuntimeDir "{host}"
PidFile "{host}/apache.pid"
ErrorLog "{host}/error.log"
LogLevel warn
Mutex file:{host} default
LoadModule mpm_event_module {modules}/mod_mpm_event.so
LoadModule authz_core_module {modules}/mod_authz_core.so
LoadModule mime_module {modules}/mod_mime.so
LoadModule quivex_module {os.path.abspath(args.mod_quivex)}
User nobody
Group #{nobody.pw_gid}
ServerName 127.0.0.1
Listen 127.0.0.1:{port}
StartServers 2
ServerLimit 4
ThreadsPerChild 25
MaxRequestWorkers 100
KeepAlive On
MaxKeepAliveRequests 0
TypesConfig /dev/null
AddType text/html .htm
DocumentRoot "{root}"
QuivexLibrary {library}
QuivexRegistry {host}/registry.reg
<Directory />
  Require all denied
</Directory>
<Directory "{root}">
  Require all granted
  QuivexFilter On
</Directory>
""")
    env = dict(os.environ)
    if args.preload:  # a sanitized module needs its runtime loaded first
        env["LD_PRELOAD"] = args.preload
        env["ASAN_OPTIONS"] = "detect_leaks=0:allocator_may_return_null=1"
    process = subprocess.Popen([args.apache, "-f", os.path.join(host, "apache.conf"), "-DFOREGROUND"],
                               stdout=log, stderr=log, env=env, start_new_session=True)
    guard.add_pid(-process.pid)  # Apache and its children
    wait_for(lambda: port_open(port) or process.poll() is not None, 20, "Apache")
    if process.poll() is not None:
        raise RuntimeError("Apache did not start: " + open(os.path.join(host, "error.log")).read()[-600:])
    return process, port


def start_nginx(work, guard, ports):
    conf_dir = os.path.join(work, "nginx")
    os.makedirs(conf_dir)
    port = free_port()
    upstreams = "".join(f"    server 127.0.0.1:{p} max_fails=1 fail_timeout=30s;\n" for p in ports)
    with open(os.path.join(conf_dir, "nginx.conf"), "w") as f:
        f.write(f"""worker_processes 2;
daemon off;
pid {conf_dir}/nginx.pid;
error_log {conf_dir}/error.log;
events {{ worker_connections 1024; }}
http {{
  log_format upstreams '$status $upstream_addr';
  access_log {conf_dir}/access.log upstreams;
  client_body_temp_path {conf_dir}/body;
  proxy_temp_path {conf_dir}/proxy;
  fastcgi_temp_path {conf_dir}/fastcgi;
  uwsgi_temp_path {conf_dir}/uwsgi;
  scgi_temp_path {conf_dir}/scgi;
  upstream site {{
{upstreams}    keepalive 32;
  }}
  server {{
    listen 127.0.0.1:{port};
    location / {{
      proxy_pass http://site;
      proxy_http_version 1.1;
      proxy_set_header Connection "";
      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;
      proxy_next_upstream error timeout http_502 http_503;
      proxy_next_upstream_tries 3;
      proxy_connect_timeout 2s;
    }}
  }}
}}
""")
    process = subprocess.Popen([NGINX, "-c", os.path.join(conf_dir, "nginx.conf"), "-p", conf_dir],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    guard.add_pid(process.pid)
    wait_for(lambda: port_open(port), 10, "nginx")
    return port, os.path.join(conf_dir, "access.log")


class Load:
    """CLIENTS threads, each with its own connection, VISITS requests each; the counts of
    the answers, the failures, and how many requests were done so far."""

    def __init__(self, port, target, clients, visits):
        self.counts, self.failures, self.done = [], [], 0
        self.lock = threading.Lock()
        self.threads = [threading.Thread(target=self.client, args=(port, target, visits, i))
                        for i in range(clients)]

    def client(self, port, target, visits, seed):
        rng = random.Random(seed)
        conn = None
        for _ in range(visits):
            # Browsers of different lengths, so that the page's .ini gets shorter as often
            # as longer.
            agent = "client/" + "x" * rng.randrange(1, 120)
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
                conn.request("GET", target, headers={"User-Agent": agent})
                answer = conn.getresponse()
                body = answer.read()
                found = COUNT.search(body)
                with self.lock:
                    if answer.status == 200 and found:
                        self.counts.append(int(found.group(1)))
                    else:
                        self.failures.append(f"{answer.status} {body[:200]!r}")
            except (OSError, http.client.HTTPException) as error:
                with self.lock:
                    self.failures.append(repr(error))
                conn = None
            with self.lock:
                self.done += 1

    def run(self, during=None):
        start = time.time()
        for t in self.threads:
            t.start()
        if during:
            during(self)
        for t in self.threads:
            t.join()
        return time.time() - start


def read_counter(ini_path):
    text = open(ini_path, encoding="latin-1", newline="").read()
    found = re.search(r"^\s*iCnt\s*=\s*(\d+)", text, re.M | re.I)
    return int(found.group(1)) if found else 0


def log_records(log_path):
    text = open(log_path, encoding="latin-1", newline="").read()
    numbers = [int(m.group(1)) for m in RECORD.finditer(text)]
    whole = sum(len(m.group(0)) for m in RECORD.finditer(text))
    return numbers, len(text) - whole


def retried_requests(access_log, skip_lines):
    """The requests of this phase that nginx passed to more than one server, and how many
    each server answered."""
    lines = open(access_log).read().splitlines()[skip_lines:]
    answered = {}
    for line in lines:
        last = line.split()[-1].split(",")[-1].strip()
        answered[last] = answered.get(last, 0) + 1
    return sum(1 for line in lines if "," in line or " : " in line), answered


def run_phase(name, args, site, truth, nginx_port, access_log, server_ports, kill=None):
    """site: the page's folder as the first mount shows it; truth: the same folder in the
    brick, where the files are as the file system's server holds them."""
    page = f"{name}.htm"
    with open(os.path.join(site, page), "w") as f:
        f.write(PAGE)
    # No limit on the log's size: a zapped log would start its records anew. The side
    # files are made writable for every host's user (Apache's is nobody), as a site's
    # files are for the users of its servers.
    with open(os.path.join(site, f"{name}.ini"), "w", newline="") as f:
        f.write("[Log]\r\niMaxLogFileSize=0\r\n")
    for side in (".htm", ".ini", ".log", ".err"):
        path = os.path.join(site, name + side)
        open(path, "a").close()
        os.chmod(path, 0o666)
    # Every host sees new files once its name and attribute caches have expired (a second
    # by default): as a site's pages are in place before they are visited.
    time.sleep(1.5)
    skip = len(open(access_log).read().splitlines())
    load = Load(nginx_port, "/" + page, args.clients, args.visits)
    total = args.clients * args.visits
    seconds = load.run(kill(total) if kill else None)
    time.sleep(0.5)
    counter = read_counter(os.path.join(truth, f"{name}.ini"))
    numbers, torn = log_records(os.path.join(truth, f"{name}.log"))
    retried, per_server = retried_requests(access_log, skip)
    answered = len(load.counts)
    print(f"{name}: {answered} answered of {total} in {seconds:.1f} s "
          f"({answered / seconds:.0f} requests/s), counter {counter}, "
          f"{len(numbers)} records ({len(set(numbers))} numbers), "
          f"{len(load.failures)} failed, {retried} retried by nginx; "
          f"answers per server {sorted(per_server.values())}")
    faults = []
    idle = [port for port in server_ports if f"127.0.0.1:{port}" not in per_server]
    if idle:
        faults.append(f"the servers on ports {idle} answered no visit")
    shown = load.counts
    if len(set(shown)) != len(shown):
        faults.append(f"{len(shown) - len(set(shown))} answers showed a count already shown")
    if torn:
        sample = open(os.path.join(truth, f"{name}.log"), encoding="latin-1", newline="").read()[:300]
        faults.append(f"{torn} bytes of the log are no whole record; it begins {sample!r}")
    if len(set(numbers)) != len(numbers):
        faults.append("a log record number appears twice")
    if shown and counter < max(shown):
        faults.append(f"the counter {counter} is below a count shown ({max(shown)})")
    if kill is None:
        if load.failures:
            faults.append(f"failed requests: {load.failures[:3]}")
        if counter != answered:
            faults.append(f"the counter is {counter}, the answers {answered}")
        if sorted(numbers) != list(range(1, answered + 1)):
            faults.append(f"the log's records are not numbered 1..{answered}")
    else:
        extra = counter - answered
        if extra < 0:
            faults.append(f"{-extra} answered visits lost their count")
        if extra > len(load.failures) + retried:
            faults.append(f"{extra} counts beyond the answers, more than the "
                          f"{len(load.failures)} failed and {retried} retried requests")
    # A visit's record is written before its answer is sent: every count shown has one.
    if not set(shown) <= set(numbers):
        faults.append(f"{len(set(shown) - set(numbers))} answered visits have no record")
    return faults


def check_warning(args, work, guard):
    """A counted visit on a mount whose client keeps its own copies (a volume as glusterd
    makes it) is warned about, naming what to switch off; one on the test's mount is not."""
    faults = []
    point = mount(work, guard, 9, [], "default-client.vol")
    if point is None:
        return ["warning: the mount of the default volume could not be made"]
    for where, warned in ((os.path.join(work, "mount0", "site"), False),
                          (os.path.join(point, "site"), True)):
        page = os.path.join(where, f"warned-{int(warned)}.htm")
        with open(page, "w") as f:
            f.write(PAGE)
        run = subprocess.run([args.quivex, "expand", page, "--debug",
                              "--registry", os.path.join(work, "host9.reg")],
                             capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, XDG_RUNTIME_DIR=os.path.join(work, "host0")))
        said = "W107" in run.stdout + run.stderr
        if said != warned or (warned and "performance.quick-read" not in run.stderr):
            faults.append(f"warning: expand on {where} {'did not warn' if warned else 'warned'}: "
                          f"{run.stderr[-400:]!r}")
    print("warning: " + ("checked" if not faults else "failed"))
    return faults


def kill_half_way(victim):
    def during_factory(total):
        def during(load):
            wait_for(lambda: load.done >= total // 2, 120, "half of the visits")
            victim.send_signal(signal.SIGKILL)
        return during
    return during_factory


def fuse_usable():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse on this machine (a FUSE mount needs it)"
    try:
        os.close(os.open("/dev/fuse", os.O_RDWR))
    except OSError as error:
        return f"/dev/fuse cannot be opened here: {error.strerror}"
    return None


def fail_mount(work):
    log = open(os.path.join(work, "log", "mount0.log")).read()[-600:]
    print(f"skipped: a FUSE mount of the brick could not be made here\n{log}")
    return SKIP


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quivex")
    parser.add_argument("work")
    parser.add_argument("--servers", type=int, default=3)
    parser.add_argument("--clients", type=int, default=16)
    parser.add_argument("--visits", type=int, default=150)
    parser.add_argument("--mount", choices=("default", "coherent"), default="default")
    parser.add_argument("--phases", default="exact,killed,warning")
    parser.add_argument("--volume", choices=sorted(VOLUMES), default="documented")
    parser.add_argument("--write-behind-mounts", type=int, default=1)
    parser.add_argument("--apache", default="", help="apache2 binary: one more host, Apache")
    parser.add_argument("--apache-modules", default="/usr/lib/apache2/modules")
    parser.add_argument("--mod-quivex", default="")
    parser.add_argument("--preload", default="")
    args = parser.parse_args()
    CLIENT_STACK[:] = VOLUMES[args.volume]

    for program, package in ((GLUSTERFSD, "glusterfs-server"), (GLUSTERFS, "glusterfs-client"),
                             (NGINX, "nginx")):
        if not os.access(program, os.X_OK):
            print(f"skipped: {program} is missing (Debian package {package})")
            return SKIP
    reason = fuse_usable()
    if reason:
        print(f"skipped: {reason}")
        return SKIP

    work = os.path.abspath(args.work)
    if os.path.exists(work):
        for leftover in open(os.path.join(work, "mounts")).read().split() \
                if os.path.exists(os.path.join(work, "mounts")) else []:
            subprocess.run(["umount", "-l", leftover], stderr=subprocess.DEVNULL)
        shutil.rmtree(work)
    os.makedirs(os.path.join(work, "log"))
    guard = Watchdog(work)
    faults = []
    try:
        start_brick(work, guard)
        options = COHERENT_OPTIONS if args.mount == "coherent" else []
        first_behind = args.servers - args.write_behind_mounts
        mounts = [mount(work, guard, i, options,
                        "write-behind-client.vol" if i >= first_behind else "client.vol")
                  for i in range(args.servers)]
        if None in mounts:
            return fail_mount(work)
        site = os.path.join(mounts[0], "site")
        os.makedirs(site)
        os.chmod(site, 0o777)
        truth = os.path.join(work, "brick", "site")
        server_log = open(os.path.join(work, "log", "servers.log"), "w")
        servers = [start_server(args.quivex, work, guard, i, os.path.join(m, "site"), server_log)
                   for i, m in enumerate(mounts)]
        ports = [port for _, port in servers]
        if args.apache:
            point = mount(work, guard, args.servers, options)
            if point is None:
                return fail_mount(work)
            ports.append(start_apache(args, work, guard, os.path.join(point, "site"), server_log)[1])
        nginx_port, access_log = start_nginx(work, guard, ports)
        phases = args.phases.split(",")
        if "exact" in phases:
            faults += [f"exact: {f}" for f in run_phase("exact", args, site, truth, nginx_port, access_log, ports)]
        if "killed" in phases:
            faults += [f"killed: {f}" for f in run_phase("killed", args, site, truth, nginx_port, access_log, ports,
                                                         kill_half_way(servers[-1][0]))]
        if "warning" in phases:
            faults += check_warning(args, work, guard)
        server_log.flush()
        logs = [os.path.join(work, "log", "servers.log"), os.path.join(work, "apache", "error.log")]
        reports = [line for log in logs if os.path.exists(log) for line in open(log, errors="replace")
                   if "Sanitizer" in line or "runtime error" in line]
        faults += [f"a server reported: {line.strip()}" for line in reports[:3]]
    finally:
        guard.finish()
    for fault in faults:
        print("FAULT", fault)
    if os.path.exists(os.path.join(work, "brick")):
        print("FAULT the brick was not removed")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
