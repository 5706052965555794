#!/usr/bin/env python3
"""quivex serve --dev in headless Chromium: a page with an unknown function and an unclosed
IF is shown with the development panel after its own markup, listing both messages with
their line numbers (and lint's finding); a page without messages has no panel; editing a
page that is open reloads it in the browser, and the visits themselves (which rewrite the
page's .ini) do not.

Usage: dev_mode_test.py QUIVEX
Exits 77 (skipped) when Chromium is not installed."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from example_site_test import CHROMIUM, Browser  # noqa: E402

BROKEN = """<!Quivex execute>
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Broken</title></head>
<body>
<p id="greeting">Hello {WRITE SHOUT('you')}</p>
<p id="own-end">the page's own text</p>
{IF 1}
<p>never closed</p>
</body></html>
"""
GOOD = """<!Quivex execute>
<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Good</title></head>
<body><p id="version">{WRITE 'version one'}</p></body></html>
"""
PANEL = """(() => {
  const panel = document.getElementById('quivex-dev-panel');
  if (!panel) return null;
  const items = [...panel.querySelectorAll('li')].map(li => ({
    kind: li.className, id: li.dataset.id, line: li.dataset.line, text: li.innerText}));
  // Everything of the page comes before the panel.
  const own = document.getElementById('own-end');
  const before = own && (own.compareDocumentPosition(panel) & Node.DOCUMENT_POSITION_FOLLOWING);
  const style = getComputedStyle(panel);
  return {items, text: panel.innerText, after: !!before, shown: style.display !== 'none' &&
          panel.getBoundingClientRect().height > 0};
})()"""


def start_server(quivex, root, registry, out):
    server = subprocess.Popen([quivex, "serve", "--dev", "--root", root, "--listen",
                               "127.0.0.1:0", "--registry", registry, "--threads", "2"],
                              stdout=open(out, "w"), stderr=subprocess.STDOUT)
    for _ in range(200):
        found = re.search(r"http://127\.0\.0\.1:(\d+)/", open(out).read())
        if found:
            return server, int(found.group(1))
        time.sleep(0.05)
    server.kill()
    raise RuntimeError("quivex serve --dev did not start: " + open(out).read())


def load_count(browser):
    return sum(1 for e in browser.events if e.get("method") == "Page.loadEventFired")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: dev_mode_test.py QUIVEX")
    if not CHROMIUM:
        print("SKIPPED: Chromium is not installed (scripts/install-deps.sh installs it)")
        sys.exit(77)
    quivex = sys.argv[1]
    work = tempfile.mkdtemp(prefix="quivex-dev-browser-")
    server = browser = None
    failures = []
    try:
        root = os.path.join(work, "site")
        os.makedirs(root)
        with open(os.path.join(root, "broken.htm"), "w") as f:
            f.write(BROKEN)
        with open(os.path.join(root, "good.htm"), "w") as f:
            f.write(GOOD)
        server, port = start_server(quivex, root, os.path.join(work, "registry.reg"),
                                    os.path.join(work, "serve.out"))
        base = f"http://127.0.0.1:{port}"
        browser = Browser(os.path.join(work, "profile"))

        def visit(path):
            browser.events.clear()
            browser.call("Page.navigate", {"url": base + path}, session=True)
            browser.wait_for("Page.loadEventFired")

        # The broken page: both messages, with their lines, after the page's own text.
        visit("/broken.htm")
        panel = browser.evaluate(PANEL)
        if panel is None:
            failures.append("broken.htm: no panel")
        else:
            found = {(i["id"], i["line"]) for i in panel["items"]}
            for wanted in (("E273", "5"), ("W152", "5"), ("E251", "7"), ("L202", "5")):
                if wanted not in found:
                    failures.append(f"broken.htm: the panel lacks {wanted[0]} on line {wanted[1]}:"
                                    f" {panel['items']}")
            for words in ("( not expected", "Syntax: ENDIF missing", "broken.htm:5:",
                          "broken.htm:7:", "Unknown function 'SHOUT'"):
                if words not in panel["text"]:
                    failures.append(f"broken.htm: the panel does not read {words!r}")
            if not panel["after"]:
                failures.append("broken.htm: the panel is not after the page's own markup")
            if not panel["shown"]:
                failures.append("broken.htm: the panel is not visible")
        greeting = browser.evaluate("document.getElementById('greeting').innerText")
        if greeting != "Hello":
            failures.append(f"broken.htm: the page's own text changed: {greeting!r}")

        # A page without messages: no panel; editing it reloads it, visits do not.
        visit("/good.htm")
        if browser.evaluate(PANEL) is not None:
            failures.append("good.htm: a panel without messages")
        browser.evaluate("window.quivexMarker = 'before the edit'")
        time.sleep(1.5)  # the first visit wrote good.ini; nothing may reload for that
        if load_count(browser) or browser.evaluate("window.quivexMarker") != "before the edit":
            failures.append("good.htm reloaded without an edit")
        browser.events.clear()
        with open(os.path.join(root, "good.htm"), "w") as f:
            f.write(GOOD.replace("version one", "version two"))
        try:
            browser.wait_for("Page.loadEventFired", timeout=10)
            version = browser.evaluate("document.getElementById('version').innerText")
            if version != "version two":
                failures.append(f"good.htm after the edit shows {version!r}")
            if browser.evaluate("window.quivexMarker") is not None:
                failures.append("good.htm: the page was not loaded anew")
        except TimeoutError:
            failures.append("good.htm: the edit did not reload the page")

        for failure in failures:
            print("FAIL: " + failure)
        print("PASSED" if not failures else f"{len(failures)} failures")
        return 0 if not failures else 1
    finally:
        if browser:
            browser.close()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
