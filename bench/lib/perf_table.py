#!/usr/bin/python3
"""Turns transfer_bench's raw results (one "server scenario json" line per
run) into the comparison table of the performance work, in markdown: medians
per server, the best peer, ours against it, and downloads against the raw
in-kernel copy of the same file."""
import argparse
import json
import statistics

MIB = 1 << 20


def size_text(n):
    return f"{n >> 30} GiB" if n >= 1 << 30 and not n % (1 << 30) else f"{n >> 20} MiB"


def rows(a):
    """(label, scenario, key, per-run value -> figure, higher is better, key to 226)."""
    big, small, entries = size_text(a.big), f"{a.small:,}", f"{a.entries:,}"
    return [
        (f"download {big}, MiB/s", "download", "seconds", lambda s: a.big / MIB / s, True, None),
        ("server CPU s per GiB downloaded", "download", "cpu_s_per_gib", lambda v: v, False, None),
        (f"{small} × 4 KiB RETR in one session, files/s", "small_files", "seconds",
         lambda s: a.small / s, True, None),
        (f"LIST of {entries} entries, listings/s", "list", "seconds", lambda s: 1 / s, True, None),
        (f"MLSD of {entries} entries, listings/s", "mlsd", "seconds", lambda s: 1 / s, True, None),
        (f"{a.sessions} sessions × {size_text(a.par_size)} at once, MiB/s", "parallel", "seconds",
         lambda s: a.sessions * a.par_size / MIB / s, True, None),
        (f"logins/s (connect, USER, PASS, QUIT; {a.parallel} at a time)", "logins",
         "logins_per_s", lambda v: v, True, None),
        ("private KiB per idle logged-in session", "idle", "idle_bytes_per_session",
         lambda v: v / 1024, False, None),
        (f"upload {big} until on disk (until the 226), MiB/s", "upload", "seconds",
         lambda s: a.big / MIB / s, True, "seconds_226"),
        (f"{small} × 4 KiB uploads in one session until on disk (until the 226), files/s",
         "small_uploads", "seconds", lambda s: a.small / s, True, "seconds_226"),
    ]


def load(path):
    results, servers = {}, []
    for line in open(path):
        server, scen, payload = line.rstrip("\n").split(" ", 2)
        if server not in servers:
            servers.append(server)
        results.setdefault((server, scen), []).append(json.loads(payload))
    return results, servers


def median(results, server, scen, key, fig):
    vals = [fig(r[key]) for r in results.get((server, scen), []) if key in r]
    return statistics.median(vals) if vals else None


def num(v):
    if v is None:
        return "n/a"
    return f"{v:,.0f}" if v >= 100 else f"{v:.3g}" if v < 1 else f"{v:.1f}"


def best(vals, higher):
    have = {s: v for s, v in vals.items() if v is not None}
    if not have:
        return None, None
    name = (max if higher else min)(have, key=have.get)
    return name, have[name]


def ratio(ours, top, higher):
    if ours is None or top is None:
        return "n/a"
    return f"{ours / top:.2f}" if higher else f"{ours / top:.2f}×"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--file", required=True)
    p.add_argument("--ours", default="tovask")
    p.add_argument("--svg", help="also draw the rows as a bar chart into this file")
    for name, default in (("--big", 1 << 30), ("--small", 1000), ("--entries", 10000),
                          ("--sessions", 16), ("--par-size", 64 << 20), ("--parallel", 8)):
        p.add_argument(name, type=int, default=default)
    a = p.parse_args()
    results, servers = load(a.file)
    ftp = [s for s in servers if s != "raw"]
    peers = [s for s in ftp if s != a.ours]
    raw = median(results, "raw", "download", "seconds", lambda s: a.big / MIB / s)
    raw_cpu = median(results, "raw", "download", "cpu_s_per_gib", lambda v: v)
    print("| row | " + " | ".join(ftp) + " | best peer | ours ÷ best peer | raw copy | ours ÷ raw |")
    print("|---" * (len(ftp) + 5) + "|")
    drawn = []
    for label, scen, key, fig, higher, key226 in rows(a):
        vals = {s: median(results, s, scen, key, fig) for s in ftp}
        top_name, top = best({s: vals[s] for s in peers}, higher)
        drawn.append((label, vals, top, higher))
        cells = [num(vals[s]) for s in ftp]
        cmp = ratio(vals.get(a.ours), top, higher)
        if key226:
            v226 = {s: median(results, s, scen, key226, fig) for s in ftp}
            name226, top226 = best({s: v226[s] for s in peers}, higher)
            cells = [f"{c} ({num(v226[s])})" for c, s in zip(cells, ftp)]
            cmp += f" ({ratio(v226.get(a.ours), top226, higher)})"
            if name226 != top_name:
                top_name = f"{top_name} ({name226})"
        extra = ["", ""]
        if scen == "download" and key == "seconds" and raw:
            extra = [num(raw), ratio(vals.get(a.ours), raw, True)]
        elif scen == "download" and raw_cpu is not None:
            extra = [num(raw_cpu), ratio(vals.get(a.ours), raw_cpu, False)]
        print(f"| {label} | " + " | ".join(cells) + f" | {top_name or 'n/a'} | {cmp} | "
              + " | ".join(extra) + " |")
    if raw:
        fracs = [ratio(median(results, s, "download", "seconds", lambda x: a.big / MIB / x), raw,
                       True) for s in ftp]
        print(f"| download as a fraction of the raw copy | " + " | ".join(fracs)
              + " | | | 1.00 | |")
    if a.svg:
        import chart  # matplotlib only when a picture is asked for

        chart.draw(a.svg, [(label, chart.against_best(vals, top, higher))
                           for label, vals, top, higher in drawn], ftp, a.ours)
    errors = {}
    for (server, scen), rs in results.items():
        for r in rs:
            if "error" in r:
                errors[(server, scen, r["error"])] = errors.get((server, scen, r["error"]), 0) + 1
    print()
    print(f"Medians of the interleaved rounds. Ours ÷ best peer: above 1.00 is better for us; "
          f"rows marked × (CPU, memory) are ours as a multiple of the best peer, lower is better.")
    for (server, scen, err), times in list(errors.items())[:10]:
        print(f"- error ({times}×): {server} {scen}: {err}")


if __name__ == "__main__":
    main()
