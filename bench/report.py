#!/usr/bin/env python3
"""Runs every benchmark and prints one table: figure, reference, ratio, target, met."""
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build/bench"
HERE = os.path.dirname(os.path.abspath(__file__))
SANDBOX = os.path.join(HERE, "devsandbox")
ROIPVOX = os.path.join(BUILD, "app", "roipvox")
MINIMAL = os.path.join(BUILD, "bench", "minimalwindow")
FORM_FLOOR = os.path.join(BUILD, "bench", "formfloor")
MAPWAIT = os.path.join(BUILD, "bench", "mapwait")
CTL = os.path.join(BUILD, "cli", "roipvoxctl")
MINIMAL_CORE = os.path.join(BUILD, "bench", "minimalcore")
EXITWAIT = os.path.join(BUILD, "bench", "exitwait")
TRANSLATOR_COST = os.path.join(BUILD, "bench", "translatorcost")
CTL_RUNS = 21
STARTUP_RUNS = 21
IDLE_SECONDS = 30
PAGE_MONITOR_SECONDS = 15

rows = []


def row(figure, value, reference, ratio, target, met):
    rows.append((figure, value, reference, ratio, target, "met" if met else "NOT MET" if met is not None else "-"))


def progress(text):
    print(f"... {text}", file=sys.stderr, flush=True)


def sandboxed(command):
    # Everything that may list the machine's serial ports runs without the machine's devices.
    return [SANDBOX] + command


def startups(commands):
    """Time to the first window and peak RSS, medians of STARTUP_RUNS runs taken in turns, so that
    a busy moment of the machine falls on every program alike."""
    times, rss = [[] for _ in commands], [[] for _ in commands]
    for _ in range(STARTUP_RUNS):
        for i, command in enumerate(commands):
            # The clock starts inside the sandbox: setting it up is no part of the program's start-up.
            out = subprocess.run(sandboxed([MAPWAIT] + command), capture_output=True, text=True, check=True).stdout
            ms, kb = out.split()
            times[i].append(float(ms))
            rss[i].append(int(kb) / 1024)
    return [(statistics.median(t), statistics.median(r)) for t, r in zip(times, rss)]


def command_costs(commands):
    """Time to exit and peak RSS of command-line programs, medians of CTL_RUNS runs taken in turns."""
    times, rss = [[] for _ in commands], [[] for _ in commands]
    for _ in range(CTL_RUNS):
        for i, command in enumerate(commands):
            out = subprocess.run([EXITWAIT] + command, capture_output=True, text=True, check=True).stdout
            ms, kb = out.split()
            times[i].append(float(ms))
            rss[i].append(int(kb) / 1024)
    return [(statistics.median(t), statistics.median(r)) for t, r in zip(times, rss)]


def cpu_ns(pid):
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[0])
    return total


def context_switches(pid):
    """Every time any thread of the process was put to sleep or taken off a core: its wake-ups."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


def idle_costs(commands):
    """CPU share (% of one core) and wake-ups per second of each program, all idle at once."""
    processes = [subprocess.Popen(sandboxed(c), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for c in commands]
    try:
        time.sleep(3)
        pids = [p.pid for p in processes]  # the sandbox execs the program: same process
        cpu_before = [cpu_ns(pid) for pid in pids]
        wakes_before = [context_switches(pid) for pid in pids]
        start = time.monotonic()
        time.sleep(IDLE_SECONDS)
        elapsed = time.monotonic() - start
        cpu_after = [cpu_ns(pid) for pid in pids]
        wakes_after = [context_switches(pid) for pid in pids]
    finally:
        for p in processes:
            p.terminate()
            p.wait()
    return [(100 * (ca - cb) / 1e9 / elapsed, (wa - wb) / elapsed)
            for ca, cb, wa, wb in zip(cpu_after, cpu_before, wakes_after, wakes_before)]


def google_benchmark(binary, sandbox=False):
    command = [os.path.join(BUILD, "bench", binary), "--benchmark_format=json"]
    out = subprocess.run(sandboxed(command) if sandbox else command, capture_output=True, text=True, check=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    return {b["name"]: b for b in json.loads(out)["benchmarks"]}


def ms(benchmark):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[benchmark["time_unit"]]
    return benchmark["real_time"] * scale


def main():
    progress("start-up")
    cutecom = shutil.which("cutecom")
    # In English: the translator is loaded, as for most users.
    english = ["env", "LANGUAGE=en"]
    measured = startups([english + [ROIPVOX], english + [MINIMAL], english + [FORM_FLOOR]]
                        + ([english + [cutecom]] if cutecom else []))
    (roip_ms, roip_mb), (floor_ms, floor_mb), (form_ms, _) = measured[:3]
    row(f"start-up to first window, ms (median of {STARTUP_RUNS})", f"{roip_ms:.0f}",
        f"{floor_ms:.0f} minimal Qt window", f"{roip_ms / floor_ms:.2f}x", "<= 1.8x minimal",
        roip_ms <= 1.8 * floor_ms)
    row("start-up against the same form shown with no logic, ms", f"{roip_ms:.0f}", f"{form_ms:.0f} the form alone",
        f"{roip_ms / form_ms:.2f}x", "<= 1.15x the form", roip_ms <= 1.15 * form_ms)
    translator_us = statistics.median(
        float(subprocess.run([TRANSLATOR_COST], capture_output=True, text=True, check=True,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout)
        for _ in range(STARTUP_RUNS))
    row("choosing and loading the English translator, ms", f"{translator_us / 1000:.2f}",
        f"{roip_ms:.0f} the whole start-up", f"{100 * translator_us / 1000 / roip_ms:.1f} %", "< 2 ms",
        translator_us < 2000)
    if cutecom:
        cc_ms, cc_mb = measured[3]
        row("start-up against CuteCom, ms", f"{roip_ms:.0f}", f"{cc_ms:.0f} CuteCom", f"{roip_ms / cc_ms:.2f}x",
            "< 0.4x CuteCom", roip_ms < 0.4 * cc_ms)
    else:
        row("start-up against CuteCom, ms", f"{roip_ms:.0f}", "CuteCom not installed", "-", "< 0.4x CuteCom", None)
    row("peak RSS at start-up, MB", f"{roip_mb:.1f}", f"{floor_mb:.1f} minimal Qt window",
        f"+{roip_mb - floor_mb:.1f} MB", "<= minimal + 8 MB", roip_mb <= floor_mb + 8)
    if cutecom:
        row("peak RSS against CuteCom, MB", f"{roip_mb:.1f}", f"{cc_mb:.1f} CuteCom", f"{roip_mb / cc_mb:.2f}x", "-", None)

    progress(f"idle, {IDLE_SECONDS} s")
    idle_commands = [[ROIPVOX], [MINIMAL], [MINIMAL, "--timers", "2"]] + ([[cutecom]] if cutecom else [])
    idle = idle_costs(idle_commands)
    (roip_idle, roip_wakes), (floor_idle, floor_wakes), (timers_idle, timers_wakes) = idle[:3]
    row("idle CPU, % of one core", f"{roip_idle:.3f}", f"{timers_idle:.3f} window + two 100 ms timers; "
        f"{floor_idle:.3f} bare", f"{roip_idle / timers_idle:.2f}x" if timers_idle else "-", "<= 0.25 %",
        roip_idle <= 0.25)
    cc_wakes = f"; {idle[3][1]:.2f} CuteCom" if cutecom else "; CuteCom not installed"
    row("idle wake-ups per second, all threads", f"{roip_wakes:.2f}",
        f"{floor_wakes:.2f} bare window{cc_wakes}; {timers_wakes:.2f} two 100 ms timers",
        f"{roip_wakes / floor_wakes:.2f}x" if floor_wakes else "-", "<= 0.2 per second", roip_wakes <= 0.2)

    progress("port list poll")
    poll = google_benchmark("bench_portpoll", sandbox=True)
    tick, listing = ms(poll["pollTick"]), ms(poll["availablePorts"])
    row("port poll tick, us", f"{tick * 1000:.3f}", f"{listing * 1000:.0f} availablePorts()",
        f"{100 * tick / listing:.4f} %", "<= 1 %", tick <= 0.01 * listing)
    names = ms(poll["sysfsPortNames"])
    row("the window's port listing (names from sysfs), us", f"{names * 1000:.0f}",
        f"{listing * 1000:.0f} availablePorts()", f"{names / listing:.3f}x", "-", None)

    progress("exchange timeline, 10 writes")
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_timeline"), "10", "3"], capture_output=True, text=True,
                         env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    timeline = json.loads(out)
    precise, coarse = timeline["precise"], timeline["coarse"]
    row("write timeline deviation, ms (median / worst)", f"{precise['median_ms']:.1f} / {precise['worst_ms']:.1f}",
        f"{coarse['median_ms']:.1f} / {coarse['worst_ms']:.1f} default timers",
        f"{precise['worst_ms'] / coarse['worst_ms']:.2f}x" if coarse["worst_ms"] else "-", "worst <= 10 ms",
        timeline["all_pieces_seen"] and precise["worst_ms"] <= 10)

    progress("monitor")
    monitor = google_benchmark("bench_monitor")
    for kind, label in (("lines", "lines"), ("noBreaks", "no line breaks")):
        ticks = {size: ms(monitor[f"appendTick/{kind}/{size}/iterations:200"]) for size in (0, 1048576, 5242880)}
        rewrites = {size: ms(monitor[f"rewriteTick/{kind}/{size}/iterations:{5 if kind == 'lines' else 2}"])
                    for size in (0, 1048576, 5242880)}
        for size, name in ((0, "0"), (1048576, "1 MB"), (5242880, "5 MB")):
            last = size == 5242880
            if kind == "lines":
                target, met = ("<= 2x the tick at 0", ticks[size] <= 2 * ticks[0]) if last else ("-", None)
            else:
                target, met = "< 50 ms", ticks[size] < 50
            row(f"monitor tick, {label}, memo {name}, ms", f"{ticks[size]:.2f}", f"{rewrites[size]:.2f} whole rewrite",
                f"{ticks[size] / rewrites[size]:.3f}x", target, met)

    progress("monitor memory, 83 MB of debug lines")
    memory = {}
    for mode, megabytes in (("bounded", 83), ("unbounded", 20)):
        out = subprocess.run([os.path.join(BUILD, "bench", "bench_memorss"), mode, str(megabytes)], capture_output=True,
                             text=True, check=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
        memory[mode] = json.loads(out)
    bounded, unbounded = memory["bounded"], memory["unbounded"]
    grown = bounded["peak_mb"] - bounded["start_mb"]
    row("monitor memo, peak RSS above start after 83 MB of lines, MB", f"+{grown:.1f}",
        f"+{unbounded['peak_mb'] - unbounded['start_mb']:.1f} unbounded memo after 20 MB",
        f"{grown / (unbounded['peak_mb'] - unbounded['start_mb']):.2f}x", "<= +64 MB", grown <= 64)

    progress("protocol")
    proto = google_benchmark("bench_protocol")
    for name in ("encode", "decode"):
        rate = proto[name]["bytes_per_second"] / 1e6
        ref = proto["copy"]["bytes_per_second"] / 1e6
        row(f"protocol {name}, MB/s", f"{rate:.0f}", f"{ref:.0f} copying the bytes", f"{rate / ref:.2f}x",
            "far above 0.001 MB/s (9600 baud)", rate > 0.001)

    progress("roipvoxctl")
    out = subprocess.run([os.path.join(BUILD, "bench", "bench_ctlread"), CTL, "9"], capture_output=True, text=True,
                         check=True).stdout
    early = json.loads(out)
    row("roipvoxctl read, last announcement byte to exit, ms (median / worst of 9)",
        f"{early['median_ms']:.1f} / {early['worst_ms']:.1f}", "2500 the window's fixed wait",
        f"{early['worst_ms'] / 2500:.3f}x", "<= 50 ms", early["worst_ms"] <= 50)
    (ctl_ms, ctl_mb), (core_ms, core_mb) = command_costs([[CTL, "--version"], [MINIMAL_CORE]])
    row(f"roipvoxctl --version, ms to exit (median of {CTL_RUNS})", f"{ctl_ms:.1f}",
        f"{core_ms:.1f} bare QCoreApplication", f"{ctl_ms / core_ms:.2f}x", "<= 1.5x bare", ctl_ms <= 1.5 * core_ms)
    row("roipvoxctl --version, peak RSS, MB", f"{ctl_mb:.1f}", f"{core_mb:.1f} bare QCoreApplication",
        f"+{ctl_mb - core_mb:.1f} MB", "<= bare + 3 MB", ctl_mb <= core_mb + 3)

    progress("an Ansible play over 1, 3, 6 and 12 simulated boards, 3 times each")
    out = subprocess.run([sys.executable, os.path.join(HERE, "fleet.py"), BUILD], capture_output=True, text=True,
                         check=True).stdout
    fleet = json.loads(out)
    seconds, forks = fleet["seconds"], fleet["forks"]
    one = seconds["1"]
    # Every board takes a whole write (about 6 s by the board's timeline) and its checks; in
    # parallel the fleet should cost one board's time and Ansible's own work per host, not the sum.
    for size in ("3", "6", "12"):
        row(f"Ansible play changing {size} boards at forks = {forks}, s (median of {fleet['runs']})",
            f"{seconds[size]:.1f}", f"{one:.1f} one board alone", f"{seconds[size] / one:.2f}x",
            "<= 2x one board" if size == "12" else "-", seconds[size] <= 2 * one if size == "12" else None)
    per_host = (seconds["12"] - one) / 11
    row(f"Ansible play, time added per host (12 boards against 1), s", f"{per_host:.2f}",
        f"{one:.1f} one board alone", f"{per_host / one:.3f}x", "-", None)

    progress("roipvoxctl over the network: ser2net on 127.0.0.1, 9 reads and 3 writes each way")
    ran = subprocess.run([os.path.join(BUILD, "bench", "bench_remote"), CTL, "9", "3"], capture_output=True, text=True)
    try:
        remote = json.loads(ran.stdout)
    except ValueError:
        remote = None
    said = (ran.stderr.strip().splitlines() or [f"exit {ran.returncode}"])[-1][:100]
    if remote is None:
        row("roipvoxctl over the network", "failed", said, "-", "runs", False)
        remote = {"local": None, "remote": None}
    else:
        failures = remote["local"]["failures"] + remote["remote"]["failures"]
        row("roipvoxctl over the network and locally, runs that failed (of 24)", f"{failures}",
            said if failures else "-", "-", "0", failures == 0)
    near, far = remote["local"], remote["remote"]
    if near is None:
        near = far = {k: {"median_ms": float("nan"), "worst_ms": float("nan")} for k in ("read", "steps", "first")}
    # Over RFC 2217 the modem lines stay down for the pause between exchanges before the connection
    # ends (a server may reopen its device at once for the next client): that is part of the exit.
    pause = 300
    row("roipvoxctl read over RFC 2217 (loopback), last announcement byte to exit, ms (median / worst of 9)",
        f"{far['read']['median_ms']:.1f} / {far['read']['worst_ms']:.1f}",
        f"{near['read']['median_ms']:.1f} / {near['read']['worst_ms']:.1f} the local port",
        f"+{far['read']['median_ms'] - near['read']['median_ms']:.1f} ms",
        f"median within 5 ms of local + the {pause} ms modem-line pause",
        far["read"]["median_ms"] <= near["read"]["median_ms"] + pause + 5)
    row("write through ser2net, board-side step deviation, ms (median / worst of 6 steps)",
        f"{far['steps']['median_ms']:.1f} / {far['steps']['worst_ms']:.1f}",
        f"{near['steps']['median_ms']:.1f} / {near['steps']['worst_ms']:.1f} the local port",
        f"+{far['steps']['worst_ms'] - near['steps']['worst_ms']:.1f} ms", "worst <= 10 ms",
        far["steps"]["worst_ms"] <= 10)
    # The write keeps the read's connection: its wake-up counts from the write's start, after the read.
    row("write through ser2net, board's line open (for the read, held for the write) to wake-up, less 2000 ms "
        "(median / worst of 3)",
        f"{far['first']['median_ms']:.1f} / {far['first']['worst_ms']:.1f}",
        f"{near['first']['median_ms']:.1f} / {near['first']['worst_ms']:.1f} the local port",
        f"+{far['first']['median_ms'] - near['first']['median_ms']:.1f} ms", "-", None)

    progress(f"the page in Chromium, 5 writes, the monitor {4 * PAGE_MONITOR_SECONDS} s")
    web = os.path.join(HERE, "..", "web")
    ran = subprocess.run(["node", os.path.join(web, "bench", "page.mjs"), "5", str(PAGE_MONITOR_SECONDS)],
                         capture_output=True, text=True,
                         env=dict(os.environ, ROIPVOX_BRIDGEHOST=os.path.join(BUILD, "tests", "support", "bridgehost")))
    try:
        page = json.loads(ran.stdout)
    except ValueError:
        # The rest of the table still prints.
        said = [l for l in ran.stderr.splitlines() if "Error" in l or "error" in l] or [f"exit {ran.returncode}"]
        row("the page in Chromium", "failed", said[0].strip()[:100], "-", "runs", False)
        print_table()
        return
    row("page file size, kB", f"{page['size_bytes'] / 1000:.1f}", "250 the limit", f"{page['size_bytes'] / 250000:.2f}x",
        "<= 250 kB", page["size_bytes"] <= 250000)
    row("page navigation to ready, ms (median of 15)", f"{page['ready_ms']:.0f}",
        f"{page['empty_ms']:.0f} empty page, same browser", f"{page['ready_ms'] / page['empty_ms']:.2f}x",
        "<= 1.5x empty", page["ready_ms"] <= 1.5 * page["empty_ms"])
    timeline, own = page["timeline"], page["in_page"]
    row("page write timeline deviation on the board, through the test bridge, ms (median / worst)",
        f"{timeline['median_ms']:.1f} / {timeline['worst_ms']:.1f}",
        f"{own['median_ms']:.1f} / {own['worst_ms']:.1f} the page's own writes; {timeline['pieces']} of "
        f"{timeline['expected']} pieces", "-", "worst <= 20 ms",
        timeline["pieces"] == timeline["expected"] and timeline["worst_ms"] <= 20)

    for kind, label in (("lines", "lines"), ("no_breaks", "no line breaks")):
        full, empty = page["monitor"][kind]["full"], page["monitor"][kind]["empty"]
        row(f"page monitor at 960 B/s, {label}, 2 MB in view: main thread busy, % (CPU)", f"{100 * full['busy']:.1f}",
            f"{100 * empty['busy']:.1f} empty view", f"{full['busy'] / empty['busy']:.2f}x", "<= 10 %",
            full["busy"] <= 0.10 and full["at_end"])
        row(f"page monitor at 960 B/s, {label}, 2 MB in view: longest task, ms (CPU)", f"{full['longest_ms']:.1f}",
            f"{empty['longest_ms']:.1f} empty view", f"{full['longest_ms'] / empty['longest_ms']:.2f}x", "<= 50 ms",
            full["longest_ms"] <= 50)

    print_table()


def print_table():
    headers = ("figure", "value", "reference (same run)", "ratio", "target", "")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()
