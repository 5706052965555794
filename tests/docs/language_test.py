#!/usr/bin/env python3
"""docs/language.md against the code's own tables: every function of the FunctionTable has
a heading NAME(parameters) with as many parameters as the table's count, and no heading
names a function the table lacks; every statement keyword stands in a heading; every
built-in tag, every predefined variable and every control tag option is named (in
backticks), and the predefined variables that only the extension gives are marked so.
Usage: language_test.py SOURCE_DIR

The readers of the code below are the one place to change when a table moves."""
import os
import re
import sys


def read(source, *parts):
    return open(os.path.join(source, *parts), encoding="utf-8").read()


def strip_comments(text):
    return re.sub(r"//[^\n]*|/\*.*?\*/", "", text, flags=re.S)


def functions(source):
    """(name, argument count) of the FunctionTable, in table order."""
    text = strip_comments(read(source, "src", "builtins", "function_table.cpp"))
    return [(n, int(c)) for n, c in re.findall(r'FunctionEntry\(\s*"(\w+)"\s*,\s*(-?\d+)', text)]


def keywords(source):
    text = strip_comments(read(source, "src", "script", "statement.cpp"))
    m = re.search(r"Keywords\[KEYWORD_COUNT\]\s*=\s*\{(.*?)\};", text, re.S)
    return re.findall(r'"(\w+)"', m.group(1)) if m else []


TAG_LITERAL = re.compile(r'"(%(?:[A-Za-z_]\w*)?%)"')


def tags(source):
    """The tags the expander's code names: its table builders and the resolver."""
    found = []
    folder = os.path.join(source, "src", "expander")
    for name in sorted(os.listdir(folder)):
        if name.startswith(("tag", "counter")) and name.endswith(".cpp"):
            for tag in TAG_LITERAL.findall(strip_comments(read(source, "src", "expander", name))):
                if tag not in found:
                    found.append(tag)
    return found


def predefined(source):
    """(name, only through the extension) of the variables every run starts with."""
    text = strip_comments(read(source, "src", "script", "predefined.cpp"))
    system = re.search(r"SYSTEM_VARIABLES\[\d+\]\s*=\s*\{(.*?)\};", text, re.S)
    names = [(n, False) for n in re.findall(r'"(\w+)"', system.group(1))] if system else []
    body = text[text.index("void LoadPredefinedVariables"):] if "void LoadPredefinedVariables" in text else ""
    extension = re.search(r"if \(getText \|\| postText\) \{(.*?)\}", body, re.S)
    only = set(re.findall(r'string\("(\w+)"', extension.group(1))) if extension else set()
    for call in re.finditer(r'(?:string\(|integer\("<DEF>",\s*|Entry\("<DEF>",\s*)"(\w+)"', body):
        name = call.group(1)
        if name not in [n for n, _ in names]:
            names.append((name, name in only))
    return names


def control_options(source):
    text = strip_comments(read(source, "src", "expander", "control_tag.cpp"))
    return sorted(set(re.findall(r'Has\(control,\s*"( \w+)"\)', text)))


HEADING = re.compile(r"^#{2,4}\s+(.*)$")
FUNCTION_HEADING = re.compile(r"^#{3,4}\s+([A-Z][A-Z0-9]*)\(([^)]*)\)\s*$")


def main():
    source = sys.argv[1]
    doc = read(source, "docs", "language.md")
    lines = doc.splitlines()
    headings = [m.group(1) for m in map(HEADING.match, lines) if m]
    failures = []

    table = functions(source)
    documented = {}
    for line in lines:
        m = FUNCTION_HEADING.match(line)
        if m:
            params = [p for p in (x.strip() for x in m.group(2).split(",")) if p]
            documented[m.group(1)] = len(params)
    for name, count in table:
        if name not in documented:
            failures.append(f"function {name} has no heading {name}(...)")
        elif documented[name] != count:
            failures.append(f"function {name} takes {count} argument(s), the heading lists "
                            f"{documented[name]}")
    for name in sorted(set(documented) - {n for n, _ in table}):
        failures.append(f"heading {name}(...) names no function of the table")

    for word in keywords(source):
        if not any(re.search(rf"\b{word}\b", h) for h in headings):
            failures.append(f"statement keyword {word} stands in no heading")

    for tag in tags(source):
        if f"`{tag}`" not in doc:
            failures.append(f"tag {tag} is not named")

    rows = [line for line in lines if line.startswith("|")]
    variables = predefined(source)
    for name, only in variables:
        row = next((r for r in rows if f"`{name}`" in r), None)
        if row is None:
            failures.append(f"predefined variable {name} has no row")
        elif only != ("extension" in row):
            failures.append(f"predefined variable {name}: its row must say "
                            + ("that only the extension has it" if only else "that it always exists"))

    for option in control_options(source):
        if f"`{option}`" not in doc:
            failures.append(f"control tag option '{option}' is not named")

    if len(table) < 30 or len(keywords(source)) < 15 or len(tags(source)) < 40 or len(variables) < 15:
        failures.append("too little found in the code: the readers above need updating")
    for failure in failures:
        print("FAIL: " + failure)
    print(f"{len(table)} functions, {len(keywords(source))} keywords, {len(tags(source))} tags, "
          f"{len(variables)} predefined variables, {len(control_options(source))} options: "
          + ("PASSED" if not failures else f"{len(failures)} failures"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
