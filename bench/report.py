"""Writes bench/REPORT.md and its plots (PNG, gnuplot) from bench/results/*.json."""
import json
import os
import subprocess

from common import HERE, RESULTS

PLOTS = os.path.join(HERE, "plots")
ORDER = ["size", "startup", "memory", "idle_cpu", "wakeups", "bridge", "outbox", "replay", "soak"]


def load():
    out = {}
    for name in ORDER:
        path = os.path.join(RESULTS, f"{name}.json")
        if os.path.exists(path):
            with open(path) as f:
                out[name] = json.load(f)
    return out


def row(r, name):
    """Figure, kelvo-time, baseline, ratio, goal, met."""
    if name == "size":
        return ("size", f"{r['executable_stripped_kb']:.0f} KB stripped; interface {r['interface_brotli_kb']:.1f} KB Brotli",
                "—", "—")
    if name == "startup":
        return ("start-up", f"{r['agent_s']:.3f} s", f"MiniBrowser {r['minibrowser_s']:.3f} s", f"{r['ratio']:.2f}")
    if name == "memory":
        if "floor_mb" not in r:
            return ("memory", f"{r['agent_mb']:.1f} MB PSS",
                    f"MiniBrowser {r['minibrowser_mb']:.1f} MB; Chromium {r['chromium_mb']:.1f} MB",
                    f"{r['ratio_minibrowser']:.2f}; {r['ratio_chromium']:.2f}")
        others = [(label, key) for label, key in (("MiniBrowser", "minibrowser"), ("Chromium", "chromium"))
                  if f"{key}_mb" in r]
        hidden = "hidden_mb" in r
        agent = f"{r['agent_mb']:.1f} MB PSS; {r['agent_private_dirty_mb']:.1f} MB private dirty"
        floor = (f"fair floor (bare WebKit view, the agent's settings) {r['floor_mb']:.1f} MB PSS, "
                 f"{r['floor_private_dirty_mb']:.1f} MB private dirty")
        ratio = f"{r['ratio_floor']:.2f} PSS, {r['ratio_floor_private_dirty']:.2f} private dirty"
        if hidden:
            agent = (f"shown {agent}; hidden {r['hidden_mb']:.1f} MB PSS; "
                     f"{r['hidden_private_dirty_mb']:.1f} MB private dirty")
            floor += (f"; hidden {r['floor_hidden_mb']:.1f} MB PSS, "
                      f"{r['floor_hidden_private_dirty_mb']:.1f} MB private dirty")
            ratio = (f"shown {ratio}; hidden {r['ratio_floor_hidden']:.2f} PSS, "
                     f"{r['ratio_floor_hidden_private_dirty']:.2f} private dirty")
        return ("memory", agent,
                "; ".join([floor] +
                          [f"{label} {r[key + '_mb']:.1f} MB PSS, {r[key + '_private_dirty_mb']:.1f} MB private dirty"
                           + (f" (run of {r['reference_browsers_at']})" if "reference_browsers_at" in r else "")
                           for label, key in others]),
                "; ".join([ratio] + [f"{r['ratio_' + key]:.2f}" for _, key in others]))
    if name == "idle_cpu":
        floor = (f"bare WebKit view, the agent's engine settings: hidden, static page {r['floor_hidden_pct']:.3f} %; "
                 f"shown, a count ticking every second {r['floor_shown_pct']:.3f} %") if "floor_hidden_pct" in r else "—"
        ratio = (f"{r['hidden_pct'] / r['floor_hidden_pct']:.2f}; {r['shown_pct'] / r['floor_shown_pct']:.2f}"
                 if r.get("floor_hidden_pct") and r.get("floor_shown_pct") else "—")
        if r.get("floor_engine_defaults_hidden_pct"):
            floor += f"; hidden, engine defaults {r['floor_engine_defaults_hidden_pct']:.3f} %"
            ratio += f"; {r['hidden_pct'] / r['floor_engine_defaults_hidden_pct']:.2f}"
        return ("idle CPU", f"hidden {r['hidden_pct']:.3f} %; shown {r['shown_pct']:.3f} %", floor, ratio)
    if name == "wakeups":
        per_s = lambda state, who: r[state][who]["per_s"]  # noqa: E731
        return ("wake-ups/s",
                f"hidden, timer {per_s('hidden', 'agent'):.2f}; hidden, signed out {per_s('signed_out', 'agent'):.2f}; "
                f"shown, timer {per_s('shown', 'agent'):.2f}",
                f"job's floor {per_s('hidden', 'job floor'):.2f}"
                + (f" (its requests made natively {per_s('hidden', 'job floor, native requests'):.2f})"
                   if "job floor, native requests" in r["hidden"] else "")
                + f"; bare view hidden {per_s('hidden', 'bare view'):.2f}, "
                f"{per_s('signed_out', 'bare view'):.2f}; ticking view shown {per_s('shown', 'ticking view'):.2f}",
                f"{per_s('hidden', 'agent') / per_s('hidden', 'job floor'):.2f} of the job's floor; "
                f"{per_s('shown', 'agent') / per_s('shown', 'ticking view'):.2f} of the ticking view")
    if name == "bridge":
        floor = (f"floor under WebDriver p50 {r['floor_automated_p50_ms']:.3f} ms, p99 {r['floor_automated_p99_ms']:.3f} ms; "
                 if "floor_automated_p50_ms" in r else "")
        return ("bridge latency", f"p50 {r['agent_p50_ms']:.3f} ms; p99 {r['agent_p99_ms']:.3f} ms",
                floor + f"floor alone p50 {r['floor_p50_ms']:.3f} ms, p99 {r['floor_p99_ms']:.3f} ms", f"{r['ratio']:.2f}")
    if name == "outbox":
        if "bridge_floor_total_ms" in r:
            return ("outbox", f"{r['agent_total_ms']:.0f} ms",
                    f"sqlite3 C API {r['sqlite_total_ms']:.0f} ms; bare webview handler, same statements "
                    f"{r['bridge_floor_total_ms']:.0f} ms", f"{r['ratio']:.2f}; {r['ratio_to_bridge_floor']:.2f}")
        return ("outbox", f"{r['agent_total_ms']:.0f} ms", f"sqlite3 C API {r['sqlite_total_ms']:.0f} ms",
                f"{r['ratio']:.2f}")
    if name == "replay":
        return ("replay", f"{r['agent_s']:.2f} s", f"plain HTTP client {r['http_client_s']:.2f} s", f"{r['ratio']:.2f}")
    if name == "soak":
        pss = (f"; PSS {r['pss_start_mb']:.1f} → {r['pss_end_mb']:.1f}" if "pss_start_mb" in r else "")
        floor, ratio = "—", "—"
        if "floor_end_mb" in r:
            floor = (f"fair floor beside it at the end: private dirty {r['floor_end_mb']:.1f} MB, "
                     f"PSS {r['floor_pss_end_mb']:.1f} MB")
            ratio = f"{r['ratio_floor']:.2f}; PSS {r['ratio_floor_pss']:.2f}"
        split = ("; growth by process: " + ", ".join(f"{k} {v:+.2f} MB" for k, v in r["growth_by_process_mb"].items())
                 if "growth_by_process_mb" in r else "")
        return (f"soak ({r['minutes']:g} min)",
                f"{r['growth_mb']:+.2f} MB {r.get('measure', 'PSS')} ({r['start_mb']:.1f} → {r['end_mb']:.1f}{pss})"
                + split,
                floor, ratio)


def wakeup_threads(r, rows=8):
    """The busiest threads of each subject in each state: where the wake-ups come from."""
    lines = ["## Wake-ups per thread (per second)", "", "| State | Subject | Process | Thread | Wake-ups/s |",
             "|---|---|---|---|---|"]
    for state in ("hidden", "signed_out", "shown"):
        for subject, measured in r[state].items():
            for t in measured["threads"][:rows]:
                lines.append(f"| {state.replace('_', ' ')} | {subject} | {t['process']} | {t['thread']} | "
                             f"{t['per_s']:.2f} |")
    return "\n".join(lines)


def gnuplot(name, script, data):
    os.makedirs(PLOTS, exist_ok=True)
    dat = os.path.join(PLOTS, f"{name}.dat")
    with open(dat, "w") as f:
        f.write(data)
    png = os.path.join(PLOTS, f"{name}.png")
    subprocess.run(["gnuplot"], input=f"set terminal pngcairo size 640,360\nset output '{png}'\n"
                   f"set datafile separator '\\t'\n{script.replace('DATA', repr(dat))}\n", text=True, check=True)
    return f"plots/{name}.png"


def plots(res):
    made = []
    if "startup" in res:
        s = res["startup"]["samples"]
        data = "".join(f"{i + 1}\t{a}\t{b}\n" for i, (a, b) in enumerate(zip(s["agent"], s["minibrowser"])))
        made.append(("Start-up per run (s)", gnuplot("startup", "set xlabel 'run'; set ylabel 's'; set yrange [0:*]\n"
                     "plot DATA u 1:2 w lp t 'kelvo-time', DATA u 1:3 w lp t 'MiniBrowser'", data)))
    if "memory" in res:
        m = res["memory"]
        subjects = [(label, key) for label, key in (("kelvo-time", "agent"), ("fair floor", "floor"),
                                                    ("MiniBrowser", "minibrowser"), ("Chromium", "chromium"))
                    if f"{key}_mb" in m]
        data = "".join(f"{label}\t{m[key + '_mb']}\t{m.get(key + '_private_dirty_mb', 0)}\n" for label, key in subjects)
        made.append(("Memory after 60 s, PSS and private dirty (MB, median)", gnuplot("memory",
                     "set style data histogram; set style histogram cluster gap 1; set style fill solid 0.6\n"
                     "set yrange [0:*]; set ylabel 'MB'\n"
                     "plot DATA u 2:xtic(1) t 'PSS', DATA u 3 t 'private dirty'", data)))
    if "bridge" in res:
        b = res["bridge"]
        auto = lambda p: b.get(f"floor_automated_{p}_ms", b[f"floor_{p}_ms"])  # noqa: E731
        data = (f"p50\t{b['agent_p50_ms']}\t{auto('p50')}\t{b['floor_p50_ms']}\n"
                f"p99\t{b['agent_p99_ms']}\t{auto('p99')}\t{b['floor_p99_ms']}\n")
        made.append(("Bridge round trip (ms, median of runs)", gnuplot("bridge",
                     "set style data histograms; set style fill solid 0.6; set yrange [0:*]; set ylabel 'ms'\n"
                     "plot DATA u 2:xtic(1) t 'kelvo-time', DATA u 3 t 'floor under WebDriver', "
                     "DATA u 4 t 'floor alone'", data)))
    if "soak" in res:
        samples = res["soak"]["samples"]
        data = "".join("\t".join(str(x) for x in s) + "\n" for s in samples)
        lines = "plot DATA u 1:2 w lp t 'private dirty'" + (", DATA u 1:3 w lp t 'PSS'" if len(samples[0]) > 2 else "")
        if len(samples[0]) > 4:
            lines += ", DATA u 1:4 w lp t 'fair floor, private dirty', DATA u 1:5 w lp t 'fair floor, PSS'"
        made.append(("Soak: memory over time (MB)", gnuplot("soak", "set xlabel 'minutes'; set ylabel 'MB'\n" + lines,
                                                            data)))
    return made


def main():
    res = load()
    lines = ["# Kelvo Time benchmarks", "",
             "Generated by `make bench` (bench/run-all). Baselines run in the same session, interleaved "
             "(A B A B …); figures are medians of the runs; the machine is shared and noisy, so the "
             "ratio is the figure.", "",
             "| Figure | kelvo-time | Baseline (same run) | Ratio | Goal | Met | Runs | Measured |",
             "|---|---|---|---|---|---|---|---|"]
    for name in ORDER:
        if name in res:
            r = res[name]
            lines.append("| " + " | ".join(row(r, name)) + f" | {r['goal']} | {'yes' if r['met'] else '**no**'} | "
                         f"{r.get('runs', 1)} | {r['at']} |")
        else:
            lines.append(f"| {name} | not measured in this run | | | | | | |")
    if "soak" in res:
        lines += ["", f"The soak ran {res['soak']['minutes']:g} minutes (`make bench SOAK_MINUTES=30` for the full "
                  "30), with the activity upload period at "
                  f"{res['soak']['upload_interval_s']} s ({res['soak']['activity_batches']} uploads)."]
    if "wakeups" in res:
        lines += ["", wakeup_threads(res["wakeups"])]
    # Changes measured singly, with their before and after: kept by hand.
    history = os.path.join(HERE, "HISTORY.md")
    if os.path.exists(history):
        lines += ["", open(history).read().strip()]
    for title, path in plots(res):
        lines += ["", f"## {title}", "", f"![{title}]({path})"]
    notes = os.path.join(HERE, "NOTES.md")
    if os.path.exists(notes):
        lines += ["", open(notes).read().strip()]
    with open(os.path.join(HERE, "REPORT.md"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("wrote bench/REPORT.md")


if __name__ == "__main__":
    main()
