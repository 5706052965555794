#!/usr/bin/env python3
"""Writes bench/growth.sh's results: growth-<stamp>.md with a table and a verdict per
curve, and one SVG per curve, drawn by gnuplot from data files written beside them.

Inputs: the JSON output of bench_growth (with or without repetitions) and the load
sweeps' TSV (sweep, page, x, round, requests, duration_us, p50_us, p99_us, cpu ticks,
errors). Every verdict is computed from the figures of this run."""
import argparse
import collections
import json
import math
import os
import statistics
import subprocess

TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
# A step of a curve whose time grows faster than its size by more than this exponent
# makes the curve bend upward: 1.10 is 15 % more per unit over a 4x step, 26 % more over a
# 10x step.
BEND_EXPONENT = 1.10
# Throughput per core at the largest core count against one core, below which the core
# curve is said to bend.
CORE_EFFICIENCY = 0.70


def expansion_times(path):
    """Median CPU time in ns per benchmark run name: {'BM_Memcpy': {1024: t, ...}}."""
    with open(path) as f:
        data = json.load(f)
    runs = collections.defaultdict(list)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise SystemExit(f"growth: {b['name']} failed: {b.get('error_message')}")
        t = b["cpu_time"] * TO_NS[b.get("time_unit", "ns")]
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = t
        else:
            runs[name].append(t)
    curves = collections.defaultdict(dict)
    for name in set(runs) | set(medians):
        family, arg = name.split("/")[:2]
        curves[family][int(arg)] = medians.get(name, statistics.median(runs.get(name, [0])))
    return curves


def load_points(path):
    """{(sweep, page, x): dict(rps, p50, p99, cpu_us, errors)} from the medians of the rounds."""
    rows = collections.defaultdict(list)
    with open(path) as f:
        for line in f:
            sweep, page, x, _, req, dur, p50, p99, ticks, errors, wrk_cpu, threads = \
                line.rstrip("\n").split("\t")
            rows[(sweep, page, int(x))].append(
                (int(req), int(dur), float(p50), float(p99), int(ticks), int(errors),
                 float(wrk_cpu), int(threads)))
    tck = os.sysconf("SC_CLK_TCK")
    points = {}
    for key, rs in rows.items():
        req = sum(r[0] for r in rs)
        points[key] = dict(
            rps=statistics.median(r[0] * 1e6 / r[1] for r in rs),
            p50=statistics.median(r[2] for r in rs),
            p99=statistics.median(r[3] for r in rs),
            cpu_us=sum(r[4] for r in rs) * 1e6 / tck / req if req else 0.0,
            errors=sum(r[5] for r in rs),
            # wrk's own CPU time per second of the run, against its threads: near 1, the
            # load generator is the limit.
            wrk_busy=statistics.median(r[6] * 1e6 / r[1] / r[7] for r in rs))
    return points


def busy(pt):
    """The cores' worth of CPU time the server used: requests/s times CPU per request."""
    return pt["rps"] * pt["cpu_us"] / 1e6


def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.1f} us"
    return f"{ns:.0f} ns"


def size_label(n):
    return f"{n // (1024 * 1024)} MB" if n >= 1024 * 1024 else f"{n // 1024} KB"


def steps(curve):
    """Per step between neighbouring points: (n0, n1, exponent, marginal cost per unit)."""
    xs = sorted(curve)
    out = []
    for a, b in zip(xs, xs[1:]):
        ta, tb = curve[a], curve[b]
        exponent = math.log(tb / ta) / math.log(b / a) if ta > 0 and tb > 0 else float("nan")
        out.append((a, b, exponent, (tb - ta) / (b - a)))
    return out


def linearity(curve, unit):
    """Verdict on a time curve: linear (a fixed cost plus a constant cost per unit) unless
    one step grows faster than the size."""
    xs = sorted(curve)
    st = steps(curve)
    first, last = xs[0], xs[-1]
    per_unit_ratio = (curve[last] / last) / (curve[first] / first)
    worst = max(st, key=lambda s: s[2])
    marginal_ratio = st[-1][3] / st[0][3] if st[0][3] > 0 else float("nan")
    text = (f"time per {unit} at {last:,} against {first:,}: {per_unit_ratio:.2f}x; "
            f"largest growth exponent {worst[2]:.2f} (from {worst[0]:,} to {worst[1]:,}; "
            f"1 is linear); marginal cost per {unit} of the last step against the first: "
            f"{marginal_ratio:.2f}x")
    return worst[2] <= BEND_EXPONENT, worst, text


def gnuplot(out_dir, name, script):
    path = os.path.join(out_dir, name + ".gp")
    with open(path, "w") as f:
        f.write('set terminal svg size 760,480 dynamic enhanced font "sans,12" background "#ffffff"\n')
        f.write(f'set output "{os.path.join(out_dir, name + ".svg")}"\n')
        f.write("set grid\nset key top left opaque\n")
        f.write(script)
    subprocess.run(["gnuplot", path], check=True)
    os.remove(path)


def write_dat(out_dir, name, header, rows):
    path = os.path.join(out_dir, name + ".dat")
    with open(path, "w") as f:
        f.write("# " + header + "\n")
        for r in rows:
            f.write(" ".join(f"{v:.6g}" if isinstance(v, float) else str(v) for v in r) + "\n")
    return path


def main():
    ap = argparse.ArgumentParser()
    for opt in ("expand", "load", "meta", "notes", "out", "stamp", "command"):
        ap.add_argument("--" + opt, required=True)
    ap.add_argument("--ncpu", type=int, required=True)
    ap.add_argument("--sweep-connections", type=int, required=True)
    a = ap.parse_args()
    curves = expansion_times(a.expand)
    points = load_points(a.load)
    base = f"growth-{a.stamp}"
    data_dir = a.out
    md = []
    w = md.append
    w(f"# How the cost grows, {a.stamp}")
    w("")
    w(f"Produced by `{a.command}`.")
    w("")
    w(open(a.meta).read().rstrip())
    w("")
    findings = []

    # -- page size -------------------------------------------------------------------
    mem, read, exp = curves["BM_Memcpy"], curves["BM_ReadPage"], curves["BM_ExpandNoTags"]
    sizes = sorted(exp)
    w("## Time per expansion against page size (no tags, not executed)")
    w("")
    w(f"![time against page size]({base}-size.svg)")
    w("")
    w("The reference is measured in the same program: memcpy of the page's bytes and the "
      "read (finding, opening and reading the page as an expansion does). The goal: the "
      "expansion within 3x memcpy plus the read.")
    w("")
    w("| page | memcpy | read | expansion | expansion / (3 memcpy + read) | (expansion - read) / memcpy | expansion per KB |")
    w("|---:|---:|---:|---:|---:|---:|---:|")
    goal_ratios = {}
    rows = []
    for n in sizes:
        bound = 3 * mem[n] + read[n]
        goal_ratios[n] = exp[n] / bound
        w(f"| {size_label(n)} | {fmt_ns(mem[n])} | {fmt_ns(read[n])} | {fmt_ns(exp[n])} | "
          f"{goal_ratios[n]:.2f} | {(exp[n] - read[n]) / mem[n]:.1f} | {fmt_ns(exp[n] * 1024 / n)} |")
        rows.append((n, exp[n], mem[n], read[n], bound))
    dat = write_dat(data_dir, base + "-size", "bytes expansion_ns memcpy_ns read_ns bound_ns", rows)
    worst_n = max(goal_ratios, key=goal_ratios.get)
    within = goal_ratios[worst_n] <= 1.0
    ok, worst, text = linearity(exp, "byte")
    w("")
    w(f"- linear: **{'yes' if ok else 'no, it bends'}** ({text})")
    w(f"- within 3x memcpy plus the read: **{'yes' if within else 'no'}** at every size "
      f"(largest ratio {goal_ratios[worst_n]:.2f} at {size_label(worst_n)})"
      if within else
      f"- within 3x memcpy plus the read: **no** (ratio {goal_ratios[worst_n]:.2f} at "
      f"{size_label(worst_n)}; above 1 at "
      + ", ".join(size_label(n) for n in sizes if goal_ratios[n] > 1) + ")")
    fixed = exp[sizes[0]] - read[sizes[0]]
    w(f"- the fixed cost of an expansion beyond the read, at {size_label(sizes[0])}: "
      f"{fmt_ns(fixed)} ({fixed / mem[sizes[0]]:.0f} copies of the page); at "
      f"{size_label(sizes[-1])} the expansion costs {(exp[sizes[-1]] - read[sizes[-1]]) / mem[sizes[-1]]:.1f} copies")
    # The part that grows with the page: the cost per byte of the last step, against the
    # same bound per byte.
    a0, a1 = sizes[-2], sizes[-1]
    slope = lambda c: (c[a1] - c[a0]) / (a1 - a0)
    slope_ratio = slope(exp) / (3 * slope(mem) + slope(read))
    w(f"- the part that grows with the page, from {size_label(a0)} to {size_label(a1)}: "
      f"{fmt_ns(slope(exp) * 1024)} per KB against {fmt_ns((3 * slope(mem) + slope(read)) * 1024)} "
      f"per KB for 3 memcpy + read: {slope_ratio:.2f}x "
      f"(**{'within' if slope_ratio <= 1 else 'above'}** the bound)")
    if not within:
        findings.append(
            f"Page size: above 3x memcpy plus the read at "
            + ", ".join(size_label(n) for n in sizes if goal_ratios[n] > 1)
            + f". Every expansion has a fixed cost beyond the read ({fmt_ns(fixed)} at "
            f"{size_label(sizes[0])}) that a copy of a small page does not pay; the cost that "
            f"grows with the page is {slope_ratio:.2f}x the bound per byte "
            f"({'within' if slope_ratio <= 1 else 'above'} it), and the whole expansion is "
            f"{goal_ratios[sizes[-1]]:.2f}x the bound at {size_label(sizes[-1])}.")
    if not ok:
        findings.append(f"Page size: the time bends upward from {size_label(worst[0])} to "
                        f"{size_label(worst[1])} (exponent {worst[2]:.2f}): the page, its "
                        "output and the read buffer outgrow the caches there; memcpy's own "
                        "curve shows how much of it the copy alone pays.")
    gnuplot(data_dir, base + "-size", f"""set title "One expansion of a page without tags"
set logscale xy
set xlabel "page size (bytes)"
set ylabel "time (ns, CPU)"
set format x "%.0s%cB"
plot "{dat}" using 1:2 with linespoints lw 2 title "expansion", \\
     "{dat}" using 1:5 with lines dt 2 lw 2 title "3 x memcpy + read", \\
     "{dat}" using 1:3 with linespoints title "memcpy", \\
     "{dat}" using 1:4 with linespoints title "read"
""")
    os.remove(dat)

    # -- tags and loop passes --------------------------------------------------------
    for family, unit, units, title, slug in (
            ("BM_ExpandTags", "tag", "tags", "number of tags (built-in tags, one per line)", "tags"),
            ("BM_WhileLoop", "pass", "passes", "WHILE loop passes (an executed page)", "loop")):
        curve = curves[family]
        xs = sorted(curve)
        w("")
        w(f"## Time per expansion against the {title}")
        w("")
        w(f"![time against {units}]({base}-{slug}.svg)")
        w("")
        w(f"| {units} | time | per {unit} | marginal per {unit} (from the row above) | growth exponent |")
        w("|---:|---:|---:|---:|---:|")
        st = {b: (e, m) for _, b, e, m in steps(curve)}
        rows = []
        for n in xs:
            e, m = st.get(n, (None, None))
            w(f"| {n:,} | {fmt_ns(curve[n])} | {fmt_ns(curve[n] / n)} | "
              f"{fmt_ns(m) if m is not None else '-'} | {f'{e:.2f}' if e is not None else '-'} |")
            rows.append((n, curve[n], curve[n] / n))
        dat = write_dat(data_dir, f"{base}-{slug}", f"{units} ns ns_per_{unit}", rows)
        ok, worst, text = linearity(curve, unit)
        w("")
        w(f"- linear: **{'yes' if ok else 'no, it bends'}** ({text})")
        if not ok:
            findings.append(f"{units.capitalize()}: the time bends upward from {worst[0]:,} to "
                            f"{worst[1]:,} {units} (exponent {worst[2]:.2f}).")
        gnuplot(data_dir, f"{base}-{slug}", f"""set title "Time per expansion against the {title}"
set logscale xy
set xlabel "{units}"
set ylabel "time (ns, CPU)"
set y2label "time per {unit} (ns)"
set y2tics
set logscale y2
plot "{dat}" using 1:2 with linespoints lw 2 title "time", \\
     "{dat}" using 1:3 axes x1y2 with linespoints dt 2 title "per {unit}"
""")
        os.remove(dat)

    # -- load ------------------------------------------------------------------------
    pages = ("tagged", "counted")
    conns = sorted({x for (s, _, x) in points if s == "connections"})
    cores = sorted({x for (s, _, x) in points if s == "cores"})
    w("")
    w("## quivex serve: requests/s against connections")
    w("")
    w(f"All {a.ncpu} cores, the server unpinned, wrk -t2 (-t1 for one connection).")
    w("")
    w(f"![requests/s against connections]({base}-connections.svg)")
    w("")
    w("| connections | " + " | ".join(f"{p} req/s | {p} p50 | {p} CPU/req | {p} cores busy" for p in pages) + " |")
    w("|---:|" + "---:|---:|---:|---:|" * len(pages))
    rows = []
    for c in conns:
        cells, row = [], [c]
        for p in pages:
            pt = points[("connections", p, c)]
            cells.append(f"{pt['rps']:,.0f} | {pt['p50'] / 1000:.2f} ms | {pt['cpu_us']:.1f} us | "
                         f"{busy(pt):.1f}")
            row += [pt["rps"], pt["p50"]]
        w(f"| {c} | " + " | ".join(cells) + " |")
        rows.append(tuple(row))
    dat = write_dat(data_dir, base + "-connections", "connections tagged_rps tagged_p50 counted_rps counted_p50", rows)
    w("")
    w("(cores busy: requests/s times CPU per request, the cores' worth of CPU time the server "
      "used.)")
    w("")
    for p in pages:
        rps = {c: points[("connections", p, c)]["rps"] for c in conns}
        top = max(rps, key=rps.get)
        sat = min(c for c in conns if rps[c] >= 0.9 * rps[top])
        last = conns[-1]
        drop = rps[last] / rps[top]
        if sat == last:
            w(f"- {p}: still rising at {last} connections ({rps[last]:,.0f} req/s, "
              f"{busy(points[('connections', p, last)]):.1f} of {a.ncpu} cores busy): not "
              "saturated within the sweep")
            continue
        p50_ratio = points[("connections", p, last)]["p50"] / points[("connections", p, sat)]["p50"]
        w(f"- {p}: rises to 90 % of its best ({rps[top]:,.0f} req/s at {top}) at {sat} "
          f"connections; at {last}: {drop:.2f}x the best, p50 {p50_ratio:.1f}x that at {sat} "
          f"for {last / sat:.0f}x the connections (past saturation a request waits behind "
          "the others: latency grows with the connections)")
        if drop < 0.85:
            cpu_top = points[("connections", p, top)]["cpu_us"]
            cpu_last = points[("connections", p, last)]["cpu_us"]
            why = (f"; CPU per request grows from {cpu_top:.1f} us to {cpu_last:.1f} us, so the "
                   "waiting requests cost work of their own (for the counted page: more "
                   "visits queued on the page's lock, each wake-up and hand-over paid in CPU)"
                   if cpu_last > 1.2 * cpu_top else
                   f"; CPU per request stays near {cpu_top:.1f} us, so the server does no more "
                   "work per request: it gets less of the machine (shared with wrk and with "
                   "other work)")
            findings.append(f"Connections, {p} page: past saturation the throughput falls to "
                            f"{drop:.2f}x its best ({top} connections) at {last} connections "
                            f"instead of staying level{why}.")
    gnuplot(data_dir, base + "-connections", f"""set title "quivex serve on {a.ncpu} cores: requests/s against connections"
set logscale x 2
set xlabel "connections (wrk)"
set ylabel "requests/s"
set y2label "p50 latency (us)"
set y2tics
set logscale y2
set yrange [0:*]
plot "{dat}" using 1:2 with linespoints lw 2 title "tagged req/s", \\
     "{dat}" using 1:4 with linespoints lw 2 title "counted req/s", \\
     "{dat}" using 1:3 axes x1y2 with lines dt 2 title "tagged p50", \\
     "{dat}" using 1:5 axes x1y2 with lines dt 2 title "counted p50"
""")
    os.remove(dat)

    w("")
    w("## quivex serve: requests/s against cores")
    w("")
    w(f"The server under taskset on the first k CPUs with --threads k, {a.sweep_connections} "
      "connections; wrk on the two cores after the server's while there are two left (at "
      f"{a.ncpu} cores it shares them). wrk threads busy: wrk's CPU time per second of the "
      "run and thread.")
    w("")
    w(f"![requests/s against cores]({base}-cores.svg)")
    w("")
    w("| cores | " + " | ".join(f"{p} req/s | {p} per core vs 1 core | {p} CPU/req | {p} cores busy | {p} wrk threads busy" for p in pages) + " |")
    w("|---:|" + "---:|---:|---:|---:|---:|" * len(pages))
    rows = []
    for k in cores:
        cells, row = [], [k]
        for p in pages:
            pt, one = points[("cores", p, k)], points[("cores", p, cores[0])]
            eff = pt["rps"] / k / (one["rps"] / cores[0])
            cells.append(f"{pt['rps']:,.0f} | {eff:.2f} | {pt['cpu_us']:.1f} us | {busy(pt):.1f} | "
                         f"{pt['wrk_busy']:.0%}")
            row += [pt["rps"], one["rps"] / cores[0] * k]
        w(f"| {k} | " + " | ".join(cells) + " |")
        rows.append(tuple(row))
    dat = write_dat(data_dir, base + "-cores", "cores tagged_rps tagged_ideal counted_rps counted_ideal", rows)
    w("")
    for p in pages:
        one, last = points[("cores", p, cores[0])], points[("cores", p, cores[-1])]
        eff = last["rps"] / cores[-1] / (one["rps"] / cores[0])
        # The largest core count that still scales.
        scaled = [k for k in cores
                  if points[("cores", p, k)]["rps"] / k / (one["rps"] / cores[0]) >= CORE_EFFICIENCY]
        ok = eff >= CORE_EFFICIENCY
        w(f"- {p}: linear in cores: **{'yes' if ok else 'no, it bends'}** (per core at "
          f"{cores[-1]} against {cores[0]}: {eff:.2f}; CPU per request {last['cpu_us']:.1f} us "
          f"against {one['cpu_us']:.1f} us; scales at {CORE_EFFICIENCY:.0%} or better up to "
          f"{max(scaled)} cores)")
        if not ok:
            cpu_growth = last["cpu_us"] / one["cpu_us"] if one["cpu_us"] else float("nan")
            why = []
            if p == "counted":
                why.append("every counted visit of the page holds the page's lock while it "
                           "reads and rewrites the .ini and appends the log record, so the "
                           "visits run one at a time there whatever the core count")
                if busy(one) < 0.7 * cores[0] or busy(last) < 0.5 * cores[-1]:
                    why.append(f"the server kept {busy(one):.1f} core(s) busy on "
                               f"{cores[0]} and {busy(last):.1f} on {cores[-1]}: the visits "
                               "spend their time waiting for the page's lock, not "
                               "computing")
            if cpu_growth > 1.3:
                why.append(f"CPU per request grows {cpu_growth:.1f}x from {cores[0]} to "
                           f"{cores[-1]} cores: time lost waiting and handing over (lock, "
                           "wake-ups, shared cache lines), not more work per page")
            else:
                why.append(f"CPU per request stays within {cpu_growth:.2f}x of that on "
                           f"{cores[0]} core, so the server does the same work per request; "
                           f"it kept {busy(last):.1f} of its {cores[-1]} cores busy: the "
                           "shortfall is CPU time it did not get or load that did not come, "
                           "not the server's scaling")
            limited = [k for k in cores if points[("cores", p, k)]["wrk_busy"] >= 0.85]
            if limited:
                why.append("wrk's threads were busy 85 % of the time or more at "
                           + ", ".join(str(k) for k in limited) + " cores: there the load "
                           "generator, not the server, set the pace")
            if cores[-1] >= a.ncpu:
                why.append(f"at {cores[-1]} cores wrk and the rest of this shared machine "
                           "run on the server's cores")
            because = "; ".join(why)
            findings.append(f"Cores, {p} page: {eff:.2f} of linear per core at {cores[-1]} "
                            f"cores (linear up to {max(scaled)})"
                            + (f": {because}." if because else "."))
    gnuplot(data_dir, base + "-cores", f"""set title "quivex serve: requests/s against cores ({a.sweep_connections} connections)"
set xlabel "cores (taskset)"
set ylabel "requests/s"
set yrange [0:*]
set xtics ({", ".join(str(k) for k in cores)})
plot "{dat}" using 1:2 with linespoints lw 2 title "tagged", \\
     "{dat}" using 1:3 with lines dt 2 title "tagged, linear from 1 core", \\
     "{dat}" using 1:4 with linespoints lw 2 title "counted", \\
     "{dat}" using 1:5 with lines dt 2 title "counted, linear from 1 core"
""")
    os.remove(dat)

    errors = sum(pt["errors"] for pt in points.values())
    w("")
    w("## Findings")
    w("")
    if findings:
        for f in findings:
            w(f"- {f}")
    else:
        w("- Every curve is linear within the bounds above.")
    w(f"- Error responses and socket errors during the load sweeps: {errors}.")
    for line in open(a.notes).read().splitlines():
        w(f"- {line}")
    w("- (A counter may be ahead of the responses by the requests still in flight when wrk "
      "stopped, at most its connections per load point; behind them it would have lost visits.)")
    w("")
    w("Verdict rules: an expansion curve is linear when no step between neighbouring points "
      f"grows with an exponent above {BEND_EXPONENT} (time ratio = size ratio ^ exponent; "
      "below 1 the fixed cost is still being spread); a core curve is linear when the "
      f"requests/s per core at the most cores is at least {CORE_EFFICIENCY:.0%} of that at one "
      "core. The machine is shared: load points measured while other work ran are noisier "
      "than the expansion curves, which count CPU time.")
    with open(os.path.join(a.out, base + ".md"), "w") as f:
        f.write("\n".join(md) + "\n")
    print("\n".join(md))


if __name__ == "__main__":
    main()
