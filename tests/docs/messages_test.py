#!/usr/bin/env python3
"""The message table of docs/messages.md against the messages that src/ reports.

Every message id that the module's code reports must have a row, and every message text
that the code spells out must stand, exactly, in a row of its id; every row must name an
id that the code reports. Usage: messages_test.py SOURCE_DIR

reported_messages() reads the ids and texts from the code's calls; it is the one place to
change when the messages move into a table of their own."""
import os
import re
import sys

# Functions that report on behalf of their callers: name -> (message id, or "arg" when
# their first argument holds it; indexes of the arguments that hold texts).
HELPERS = {
    "CheckValueType": (255, [2]),
    "CheckPointer": (255, [1]),
    "Bitwise": (255, [1, 2]),
    "SyntaxError": (251, [1]),
    "StrayClosingBlock": (251, [2]),
    "Refuse": (282, [0]),
    "Arithmetic": (282, [1]),
    "Comparison": (282, [2]),
    "LoopBudgetSpent": (151, [2]),
    "Fail": ("arg", [1]),  # the evaluator's Fail(id, text)
    "FailAt": (("arg", 1), [2]),  # the evaluator's FailAt(where, id, text)
    "ReportLockRefused": ("arg", [1]),  # ReportLockRefused(id, text, file, error, where)
}
# Calls with ReportMessage's arguments after one of their own (the place in the text): the
# evaluator's backends and the page checker, which gives the module's own messages.
SHIFTED_REPORTERS = ("Report", "AddSystem")
# Calls with ReportMessage's own arguments.
REPORTERS = ("ReportMessage", "ReportToPageAndServer")
KINDS = {"MSG_ERROR": "error", "MSG_WARNING": "warning", "MSG_INFORMATION": "information"}

TOKEN = re.compile(r'''//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|[A-Za-z_]\w*|\d+|\S''',
                   re.S)


def unescape(literal):
    return bytes(literal[1:-1], "utf-8").decode("unicode_escape")


def tokens(text):
    return [t for t in TOKEN.findall(text) if not t.startswith(("//", "/*"))]


def arguments(toks, start):
    """The top-level arguments of the call whose '(' is toks[start], as token lists."""
    args, current, depth = [], [], 0
    for t in toks[start + 1:]:
        if t in "([{":
            depth += 1
        elif t in ")]}":
            if depth == 0:
                args.append(current)
                return args
            depth -= 1
        elif t == "," and depth == 0:
            args.append(current)
            current = []
            continue
        current.append(t)
    return args


def literal_texts(arg):
    """The texts an argument can be: adjacent string literals joined, both arms of a
    ?: of literals; nothing for any other expression."""
    if "?" in arg:
        q = arg.index("?")
        colon = arg.index(":", q) if ":" in arg[q:] else None
        if colon is None:
            return []
        return literal_texts(arg[q + 1:colon]) + literal_texts(arg[colon + 1:])
    if arg and all(t.startswith('"') for t in arg):
        return ["".join(unescape(t) for t in arg)]
    return []


def reported_messages(source):
    """(id, kind or None, text or None) of every report in src/, texts as spelled in the
    code (None where the text is computed)."""
    found = []
    for folder, _, files in os.walk(os.path.join(source, "src")):
        for name in files:
            if not name.endswith((".cpp", ".h")) or name.startswith("report"):
                continue
            toks = tokens(open(os.path.join(folder, name), encoding="utf-8").read())
            for i, t in enumerate(toks[:-1]):
                if toks[i + 1] != "(" or (i > 0 and toks[i - 1] in ("void", "int", "bool")):
                    continue
                if t in REPORTERS or t in SHIFTED_REPORTERS:
                    args = arguments(toks, i + 1)
                    if t in SHIFTED_REPORTERS:
                        args = args[1:]
                    if len(args) < 4 or len(args[1]) != 1 or not args[1][0].isdigit():
                        continue  # an id that the caller chooses (EVENT, helpers)
                    kind = KINDS.get(args[0][0]) if len(args[0]) == 1 else None
                    texts = literal_texts(args[2])
                    if texts == ["%s"]:
                        texts = literal_texts(args[3])
                    for text in texts or [None]:
                        found.append((int(args[1][0]), kind, text, name))
                elif t in HELPERS:
                    ident, text_at = HELPERS[t]
                    args = arguments(toks, i + 1)
                    if ident == "arg" or isinstance(ident, tuple):
                        at_id = 0 if ident == "arg" else ident[1]
                        if len(args) <= at_id or len(args[at_id]) != 1 or not args[at_id][0].isdigit():
                            continue
                        ident = int(args[at_id][0])
                    for at in text_at:
                        for text in literal_texts(args[at]) if at < len(args) else []:
                            found.append((ident, None, text, name))
    return found


ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*(error|warning|information)\s*\|\s*`([^`]*)`\s*\|")


def documented_messages(path):
    rows = []
    for line in open(path, encoding="utf-8"):
        m = ROW.match(line)
        if m:
            rows.append((int(m.group(1)), m.group(2), m.group(3)))
    return rows


def main():
    source = sys.argv[1]
    rows = documented_messages(os.path.join(source, "docs", "messages.md"))
    reported = reported_messages(source)
    failures = []
    if len(rows) < 20 or len(reported) < 20:
        failures.append(f"too little found: {len(rows)} rows, {len(reported)} reports")
    by_id = {}
    for ident, kind, text in rows:
        by_id.setdefault(ident, []).append((kind, text))
    for ident, kind, text, where in reported:
        documented = by_id.get(ident)
        if not documented:
            failures.append(f"{where}: id {ident} has no row in docs/messages.md")
            continue
        if kind and kind not in {k for k, _ in documented}:
            failures.append(f"{where}: id {ident} is reported as {kind}, documented as "
                            + ", ".join(sorted({k for k, _ in documented})))
        if text is not None and text not in {t for _, t in documented}:
            failures.append(f"{where}: id {ident} text {text!r} is not in docs/messages.md")
    reported_ids = {ident for ident, _, _, _ in reported}
    for ident in sorted(set(by_id) - reported_ids):
        failures.append(f"docs/messages.md: id {ident} is reported nowhere in src/")
    for failure in failures:
        print("FAIL: " + failure)
    print(f"{len(rows)} rows, {len(reported)} reports in src/: "
          + ("PASSED" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
