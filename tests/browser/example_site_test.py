#!/usr/bin/env python3
"""Every page of the example site in headless Chromium, served by quivex serve from a
copy of the site: each is an HTML5 document with its stylesheet, no image fails to load,
no resource answers with an error, no raw tag or command block, no error text, no
placeholder of a missing value and no "1 times" is visible; a first visit says so in
words; the words of the GET and the POST form come back as typed; and no visit leaves a
message in an error file.

Usage: example_site_test.py QUIVEX SITE_DIR
Exits 77 (skipped) when Chromium is not installed. With QUIVEX_SCREENSHOTS=DIR set it
also writes a PNG of every page there.

The browser is driven over the DevTools protocol on a pipe (--remote-debugging-pipe:
commands on its fd 3, answers on its fd 4, messages ended by NUL bytes)."""
import base64
import fcntl
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

CHROMIUM = next((p for p in ("/usr/bin/chromium", "/usr/bin/chromium-browser") if os.path.exists(p)), None)
WORD = "Größe <i>from</i> Chromium"
# What a page must never show: a tag or command block left in it, or a message text.
RAW_TAG = re.compile(r"%[A-Za-z_][A-Za-z0-9_]*%")
COMMAND_BLOCK = re.compile(r"[{}]")
ERROR_TEXT = re.compile(r"Quivex Error|is unknown|Syntax:|not expected|Undefined variable|"
                        r"failed|requires \d+ parameter|Stack mismatch|\bE\d{3}\b|\bW\d{3}\b")
# What reads badly: a placeholder for a missing value, a wrong plural, the default date
# format's final period inside a sentence.
AWKWARD_TEXT = re.compile(r"<Unknown [a-z ]+>|<Anonymous>|\b1 times\b|\d{4}\. at\b")
CHECK_PAGE = """(() => ({
  broken: [...document.images].filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src),
  images: document.images.length,
  doctype: document.doctype ? document.doctype.name : '',
  styled: [...document.styleSheets].some(s => { try { return s.cssRules.length > 0; }
                                               catch (e) { return false; } }),
  text: document.body ? document.body.innerText : ''
}))()"""


class Browser:
    def __init__(self, profile):
        commands_r, self.commands = os.pipe()
        self.answers, answers_w = os.pipe()
        high_r = fcntl.fcntl(commands_r, fcntl.F_DUPFD, 10)
        high_w = fcntl.fcntl(answers_w, fcntl.F_DUPFD, 10)
        for fd in (commands_r, answers_w):
            os.close(fd)
        args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--user-data-dir=" + profile, "--remote-debugging-pipe",
                "--window-size=1000,900", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")  # Chromium refuses to run its sandbox as root

        def pipes_as_3_and_4():
            os.dup2(high_r, 3)
            os.dup2(high_w, 4)

        self.process = subprocess.Popen(args, preexec_fn=pipes_as_3_and_4, close_fds=False,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(high_r)
        os.close(high_w)
        self.pending = b""
        self.events = []
        self.next_id = 0
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Network", "Runtime"):
            self.call(domain + ".enable", session=True)

    def _read_message(self, deadline):
        while b"\0" not in self.pending:
            left = deadline - time.time()
            if left <= 0 or not select.select([self.answers], [], [], left)[0]:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.answers, 1 << 20)
            if not chunk:
                raise EOFError("Chromium closed its pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False, timeout=30):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_for(self, method, timeout=30):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[:i + 1]
                    return event
            self.events.append(self._read_message(deadline))

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, session=True)
        return result["result"].get("value")

    def close(self):
        self.process.kill()
        self.process.wait()


def start_server(quivex, root, registry, out):
    server = subprocess.Popen([quivex, "serve", "--root", root, "--listen", "127.0.0.1:0",
                               "--registry", registry, "--threads", "2"],
                              stdout=open(out, "w"), stderr=subprocess.STDOUT)
    for _ in range(200):
        text = open(out).read()
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", text)
        if found:
            return server, int(found.group(1))
        time.sleep(0.05)
    server.kill()
    raise RuntimeError("quivex serve did not start: " + open(out).read())


class Checker:
    def __init__(self, browser, base, shots):
        self.browser, self.base, self.shots = browser, base, shots
        self.failures = []

    def network_errors(self):
        errors = []
        for event in self.browser.events:
            params = event.get("params", {})
            if event.get("method") == "Network.loadingFailed":
                errors.append(f"failed: {params.get('errorText')}")
            if event.get("method") == "Network.responseReceived":
                response = params.get("response", {})
                if response.get("status", 200) >= 400:
                    errors.append(f"{response.get('status')} {response.get('url')}")
        return errors

    def check(self, name):
        time.sleep(0.2)  # let the image requests that the load event waited for be reported
        self.browser.call("Runtime.evaluate", {"expression": "0"}, session=True)
        page = self.browser.evaluate(CHECK_PAGE)
        problems = self.network_errors()
        self.browser.events.clear()
        problems += [f"image not loaded: {src}" for src in page["broken"]]
        if page["doctype"] != "html":
            problems.append("not an HTML5 document (no <!DOCTYPE html>)")
        if not page["styled"]:
            problems.append("its stylesheet is not loaded")
        for pattern, what in ((RAW_TAG, "raw tag"), (COMMAND_BLOCK, "command block"),
                              (ERROR_TEXT, "error text"), (AWKWARD_TEXT, "awkward text")):
            for found in pattern.findall(page["text"]):
                problems.append(f"{what} visible: {found!r}")
        if self.shots:
            shot = self.browser.call("Page.captureScreenshot", {"format": "png"}, session=True)
            with open(os.path.join(self.shots, name.replace("/", "_") + ".png"), "wb") as f:
                f.write(base64.b64decode(shot["data"]))
        for problem in problems:
            self.failures.append(f"{name}: {problem}")
        print(f"{name}: {page['images']} images, {len(problems)} problems")
        return page

    def visit(self, path):
        self.browser.events.clear()
        self.browser.call("Page.navigate", {"url": self.base + path}, session=True)
        self.browser.wait_for("Page.loadEventFired")
        return self.check(path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: example_site_test.py QUIVEX SITE_DIR")
    if not CHROMIUM:
        print("SKIPPED: Chromium is not installed (scripts/install-deps.sh installs it)")
        sys.exit(77)
    quivex, site = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="quivex-browser-")
    server = browser = None
    try:
        root = os.path.join(work, "site")
        shutil.copytree(site, root)
        server, port = start_server(quivex, root, os.path.join(work, "registry.reg"),
                                    os.path.join(work, "serve.out"))
        browser = Browser(os.path.join(work, "profile"))
        checker = Checker(browser, f"http://127.0.0.1:{port}", os.environ.get("QUIVEX_SCREENSHOTS"))
        pages = sorted(f for f in os.listdir(site) if f.endswith((".htm", ".html")))
        seen = {page: checker.visit(page) for page in ["/"] + ["/" + p for p in pages]}
        # The first visit of a page says so, in words.
        for page, words in (("/", "you are the first visitor"),
                            ("/counter.htm", "you are the first visitor of this page"),
                            ("/counter.htm", "visited once")):
            if words not in seen[page]["text"]:
                checker.failures.append(f"{page}: the first visit does not read {words!r}")
        # A second visit of the counter page shows the first one as the last visit.
        counter = checker.visit("/counter.htm")
        if "127.0.0.1" not in counter["text"] or "visited 2 times" not in counter["text"]:
            checker.failures.append("counter.htm: the second visit does not show the first: "
                                    + repr(counter["text"]))

        # The forms, filled and sent as a visitor would; each word comes back as typed, and
        # the visitor's markup stays text.
        for method, field in (("get", "w"), ("post", "word")):
            checker.visit("/form.htm")
            browser.events.clear()
            browser.evaluate(f"document.querySelector('form[method={method}] input[name={field}]')"
                             f".value = {json.dumps(WORD)};"
                             f"document.querySelector('form[method={method}]').submit()")
            browser.wait_for("Page.loadEventFired")
            result = checker.check(f"{method} form result")
            if f"You sent: {WORD}" not in result["text"]:
                checker.failures.append(f"{method} form result does not show the word as typed: "
                                        f"{result['text']!r}")
            if browser.evaluate("document.querySelector('strong i') !== null"):
                checker.failures.append(f"{method} form result: the visitor's <i> became markup")

        for name in sorted(os.listdir(root)):
            if name.endswith(".err"):
                checker.failures.append(f"{name}: " + open(os.path.join(root, name)).read())
        for failure in checker.failures:
            print("FAIL: " + failure)
        print("PASSED" if not checker.failures else f"{len(checker.failures)} failures")
        return 0 if not checker.failures else 1
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
