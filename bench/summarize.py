#!/usr/bin/env python3
"""Sets every figure of one benchmark run beside its limit or baseline.

Reads what tools/bench.sh left in its results directory (callgrind dumps of the driver-path
kernels, Google Benchmark JSON of the driver-path, simulated-board and Verilated-model runs, the
Java bench's RESULT lines) and prints a Markdown table; exits 1 when a target is missed. The
Verilated model's rows are left out, and said so, when verilator was not there to build it.
"""
import json
import pathlib
import re
import sys

out = pathlib.Path(sys.argv[1])
rows = []
missed = []


def row(what, figure, against, ratio, target, ok=None):
    """ok: whether the target is met; None for a figure without a target."""
    rows.append((what, figure, against, ratio, target, "" if ok is None else "met" if ok else "MISSED"))
    if ok is False:
        missed.append(what)


# ---- callgrind: instructions of each kernel ----
ops = dict(re.findall(r"(\w+)=(\d+)", (out / "count.txt").read_text()))
ops = {k: int(v) for k, v in ops.items()}
instr = {}
for dump in out.glob("callgrind.out.*"):
    text = dump.read_text(errors="replace")
    name = re.search(r"^desc: Trigger: Client Request: (\w+)", text, re.M)
    total = re.search(r"^summary: (\d+)", text, re.M)
    if name and total:
        instr[name.group(1)] = int(total.group(1))
store = instr["store"] / ops["store"]
transaction = instr["transaction"] / ops["transaction"]
plain = instr["plain"] / ops["plain"]
per_bit = instr["configure"] / ops["bits"]
row("Store (driver build, loop included)", f"{store:.2f} instr", f"plain volatile store: {plain:.2f} instr",
    f"{store / plain:.2f}x", "a few instructions")
row("Load, 2 x Stage, Commit (driver build)", f"{transaction:.2f} instr", f"Store: {store:.2f} instr",
    f"{transaction / store:.2f}x", "a few instructions")
row("Configure X1 shift loop, per bit (driver build)", f"{per_bit:.2f} instr",
    f"plain volatile store: {plain:.2f} instr", f"{per_bit / plain:.2f}x", "<= 6 instr, <= 2x",
    per_bit <= 6 and per_bit / plain <= 2)


# ---- Google Benchmark medians ----
counters = {}


def medians(path):
    unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    result = {}
    for b in json.loads(path.read_text())["benchmarks"]:
        # A benchmark run a fixed number of times (Iterations) reports no aggregates: its one run.
        if b.get("aggregate_name") == "median" or b.get("run_type") == "iteration" and b["run_name"] not in result:
            result[b["run_name"]] = b["real_time"] * unit[b["time_unit"]]
            for name in ("register_accesses", "recorder_ms", "fwrite_ms", "fwrite_256k_ms", "trace_bytes_start",
                         "trace_bytes_second", "trace_bytes_minute"):
                if name in b:
                    counters.setdefault(b["run_name"], {})[name] = b[name]
    return result


def fmt(seconds):
    if seconds >= 1e-3:
        return f"{seconds * 1e3:.2f} ms"
    if seconds >= 1e-6:
        return f"{seconds * 1e6:.1f} us"
    return f"{seconds * 1e9:.1f} ns"


d = medians(out / "driver.json")
row("Configure X1, per bit (driver build, timed)", fmt(d["BM_DriverConfigureX1"] / ops["bits"]),
    f"plain volatile store: {fmt(d['BM_DriverPlainVolatileStores'] / 1000)}",
    f"{d['BM_DriverConfigureX1'] / ops['bits'] / (d['BM_DriverPlainVolatileStores'] / 1000):.2f}x",
    "(counted above)")

s = medians(out / "sim.json")
hexr, fgetc, readonly = s["BM_ReadHexFile"], s["BM_HexFgetcStrtoul"], s["BM_HexFileReadOnly"]
row("readHexFile, X1 hex file (843362 chars)", fmt(hexr), f"fgetc/strtoul reader: {fmt(fgetc)}",
    f"{fgetc / hexr:.1f}x faster", ">= 10x faster", fgetc / hexr >= 10)
row("readHexFile, X1 hex file", fmt(hexr), f"reading the file only: {fmt(readonly)}",
    f"{hexr / readonly:.2f}x", "<= 3x", hexr / readonly <= 3)
hand = s["BM_HandOver"]
for name, bench, base in (("Read", "BM_ReadIfBank", "BM_VolatileCopyFromBank"),
                          ("Write", "BM_WriteIfBank", "BM_VolatileCopyToBank")):
    memcpy = s[base.replace("VolatileCopy", "Memcpy")]
    row(f"{name} of an IF bank (1 MiB)", fmt(s[bench]),
        f"volatile word loop: {fmt(s[base])}; memcpy: {fmt(memcpy)}",
        f"{s[bench] / s[base]:.2f}x", "<= 1.2x the loop", s[bench] / s[base] <= 1.2)
for name, bench, base in (("Read", "BM_ReadPeBank", "BM_VolatileCopyFromBank"),
                          ("Write", "BM_WritePeBank", "BM_VolatileCopyToBank")):
    row(f"{name} of a PE bank (1 MiB)", fmt(s[bench]),
        f"volatile word loop: {fmt(s[base])} + hand-over: {fmt(hand)}",
        f"{(s[bench] - hand) / s[base]:.2f}x (less the hand-over)", "<= 1.2x the loop + hand-over",
        s[bench] <= 1.2 * s[base] + hand)
row("Configure X1 on the simulated board (packed, 3373448 bits)", fmt(s["BM_ConfigureX1"]),
    "includes Configure's 20 ms wait", "", "<= 100 ms", s["BM_ConfigureX1"] <= 0.1)
trace = next((c for name, c in counters.items() if name.startswith("BM_TraceAgainstFwrite")), None)
if trace:
    # Judged against the fwrite in 64 KB pieces beside which the target was set; the one in the
    # writer's own pieces (256 KB) is shown too.
    recorder, written = trace["recorder_ms"] * 1e-3, trace["fwrite_ms"] * 1e-3
    own = trace["fwrite_256k_ms"] * 1e-3
    row("The recorder's writing of a traced X1 configuration (traced less untraced)", fmt(recorder),
        f"fwrite of the same bytes in 64 KB pieces: {fmt(written)}; in 256 KB pieces, as the writer "
        f"writes: {fmt(own)} ({recorder / own:.2f}x)", f"{recorder / written:.2f}x", "<= 1.3x",
        recorder <= 1.3 * written)
if "BM_RestoreThreePes" in s:
    restore, configure = s["BM_RestoreThreePes"], s["BM_ConfigureThreePes"]
    row("Restore of a snapshot: three PEs configured, accumulate in X0", fmt(restore),
        f"configuring the three PEs: {fmt(configure)}", f"{restore / configure * 100:.2f} %", "<= 1 %",
        restore <= 0.01 * configure)
else:
    print("(no BM_RestoreThreePes: verilator was not installed, the snapshot row is left out)", file=sys.stderr)
# The trace of an idle minute of board time: one second of it written, set to a minute.
minute = {name: c for name, c in counters.items() if name.startswith("BM_TraceOfAnIdleMinute/")}
for arg, what in (("0", "VCD, the bus without the configuration bits"), ("1", "VCD without the bus"),
                  ("2", "FST, the bus without the configuration bits")):
    c = next((c for name, c in minute.items() if name.startswith(f"BM_TraceOfAnIdleMinute/{arg}/")), None)
    if c:
        row(f"Trace of an idle minute of board time ({what})", f"{c['trace_bytes_minute'] / 1e6:.3f} MB",
            f"of it the header and first values: {c['trace_bytes_start'] / 1e3:.1f} KB; "
            f"each second after: {c['trace_bytes_second'] / 1e3:.1f} KB", "", "")
row("LoadBitstream + Configure X1 from a bit file", fmt(s["BM_LoadAndConfigureX1"]), "", "", "")
row("CaptureReadback X1 + preamble search + realignment", fmt(s["BM_ReadbackX1"]), "", "", "<= 20 ms",
    s["BM_ReadbackX1"] <= 0.02)


# ---- a PE model through Verilator: a counted step against the same design's bare loop ----
verilated = out / "verilated.json"
v = {}
if verilated.exists():
    v = medians(verilated)
    for load, step, bare in (("idle", "BM_CountedStep", "BM_BareLoop"),
                             ("16 items per 1000 cycles", "BM_CountedStepItems", "BM_BareLoopItems")):
        for mhz in (25, 100):
            t = v[f"{step}/{mhz}"]
            row(f"Step(10000000) through the Verilated accumulate model at {mhz} MHz, {load}", fmt(t),
                f"bare Verilator loop, same flags: {fmt(v[bare])}", f"{t / v[bare]:.2f}x", "<= 1.15x",
                t <= 1.15 * v[bare])
            signals = v[f"{step}Signals/{mhz}"]
            row(f"The same step through accumulate built with SIGNALS (peek and poke) at {mhz} MHz, {load}",
                fmt(signals), f"without SIGNALS: {fmt(t)}", f"{signals / t:.2f}x", "")
else:
    print("(no verilated.json: verilator was not installed, the co-simulation rows are left out)",
          file=sys.stderr)

# ---- Java ----
for label, path in (("pre-touched heap", out / "java-pretouch.txt"), ("default JVM flags", out / "java-default.txt")):
    j = {k: int(v) * 1e-9 for k, v in re.findall(r"^RESULT (\w+) (\d+)", path.read_text(), re.M)}
    copy = j["java_arraycopy_bank"]
    gated = label == "pre-touched heap"  # the targets are judged on the steady state
    for name, key in (("nativeTV1_ReadMem_intarray", "java_readmem_bank"), ("nativeTV1_WriteMem", "java_writemem_bank")):
        row(f"{name}, whole bank ({label})", fmt(j[key]), f"System.arraycopy 1 MiB: {fmt(copy)}",
            f"{j[key] / copy:.2f}x", "<= 4x", j[key] / copy <= 4 if gated else None)
    fifo = j["java_fifo_round_trip"]
    row(f"LoadFifo + GetFifoFlags + DumpFifo ({label})", fmt(fifo), "", "", "< 5 us",
        fifo < 5e-6 if gated else None)
    # The cheap natives and Board's forms (figures ending in _ps are in picoseconds).
    ps = {k[:-3]: v * 1e-3 for k, v in j.items() if k.endswith("_ps")}
    if "java_jni_noop" in ps:
        noop, tv1, board = ps["java_jni_noop"], ps["java_tv1_handshake"], ps["java_board_handshake"]
        row(f"nativeTV1_Get_Hdsk_Value ({label})", fmt(tv1), f"JNI no-op: {fmt(noop)}", f"{tv1 / noop:.2f}x",
            "<= 3x", tv1 <= 3 * noop if gated else None)
        row(f"Board.handshake ({label})", fmt(board), f"nativeTV1_Get_Hdsk_Value: {fmt(tv1)}",
            f"{board / tv1:.2f}x", "<= 1.2x", board <= 1.2 * tv1 if gated else None)
    if "java_board_readmemory_into_bank" in j:
        into, new, copyof = j["java_board_readmemory_into_bank"], j["java_board_readmemory_bank"], j["java_copyof_bank"]
        row(f"Board.readMemory into a given array, whole bank ({label})", fmt(into),
            f"System.arraycopy 1 MiB: {fmt(copy)}", f"{into / copy:.2f}x", "<= 1.5x",
            into <= 1.5 * copy if gated else None)
        row(f"Board.readMemory, a new array, whole bank ({label})", fmt(new),
            f"Arrays.copyOf 1 MiB: {fmt(copyof)}", f"{new / copyof:.2f}x", "<= 1.6x",
            new <= 1.6 * copyof if gated else None)
    if "java_board_offer_poll_arrays" in j and "java_tv1_handshake" in ps:
        # One register access from Java: nativeTV1_Get_Hdsk_Value, one register read
        # (nativeTV1_GetFifoFlags reads fifo_status twice). On the loop-back paths, one deep, an
        # array form moves one item a call, so nothing is shared: not judged there.
        arrays, access = j["java_board_offer_poll_arrays"], ps["java_tv1_handshake"]
        row(f"Board.offer + poll through the array forms on a loop-back path, one item a call ({label})",
            fmt(arrays), f"one register access (nativeTV1_Get_Hdsk_Value): {fmt(access)}; single forms: "
            f"{fmt(j['java_board_offer_poll'])}", f"{arrays / access:.2f}x", "")
    accesses = v.get("BM_ServedItemAccesses/25/manual_time")
    if "java_board_served_offer_poll_arrays" in ps and "java_tv1_handshake" in ps and accesses:
        # On A0 and B0 while accumulate serves them (16 deep): 16 items a call each way. Set
        # beside the same six register accesses an item made one item at a time from C++
        # (verilated_bench.cpp), and beside one register read from Java.
        served, read, own = ps["java_board_served_offer_poll_arrays"], ps["java_tv1_handshake"], accesses / 16
        row(f"Board.offer + poll through the array forms on a path a model serves, 16 items a call, per item ({label})",
            fmt(served), f"the item's six register accesses one by one from C++: {fmt(own)}; "
            f"single forms: {fmt(ps['java_board_served_offer_poll'])}",
            f"{served / own:.2f}x", "<= 1.5x the item's register accesses", served <= 1.5 * own if gated else None)
        row(f"The same against one register read from Java ({label})", fmt(served),
            f"nativeTV1_Get_Hdsk_Value: {fmt(read)}", f"{served / read:.2f}x", "")
    if "java_tv1_fifoflags" in ps:
        row(f"nativeTV1_GetFifoFlags, two register reads ({label})", fmt(ps["java_tv1_fifoflags"]), "", "", "")

# ---- what the card's bus makes of it ----
# One 32-bit access per bus clock at 33 MHz (the 132 MB/s ceiling) is a floor: single-word
# accesses take several clocks each, reads also wait for the card.
CLOCK = 1 / 33e6
bank_words = 262144
readback_words = (421681 + 1) // 2
bus_rows = [
    ("Store / a one-register write", 1, 0, d["BM_DriverStore"] / 1000),
    ("Load..Commit transaction", 2, 0, d["BM_DriverTransaction"] / 1000),
    ("Configure X1 (driver build)", counters["BM_ConfigureX1"]["register_accesses"], 0, d["BM_DriverConfigureX1"]),
    ("Read of a PE bank, 1 MiB", counters["BM_HandOver"]["register_accesses"], bank_words, s["BM_ReadPeBank"]),
    ("nativeTV1_ReadMem_intarray, whole bank (pre-touched heap)", counters["BM_HandOver"]["register_accesses"], bank_words, None),
    ("CaptureReadback X1 + realignment", counters["BM_ReadbackX1"]["register_accesses"], readback_words, s["BM_ReadbackX1"]),
    ("FIFO round trip (C++)", counters["BM_FifoRoundTrip"]["register_accesses"], 0, s["BM_FifoRoundTrip"]),
    ("readHexFile, X1", 0, 0, hexr),
]
java_pre = {k: int(v) * 1e-9 for k, v in re.findall(r"^RESULT (\w+) (\d+)", (out / "java-pretouch.txt").read_text(), re.M)}
bus_rows[4] = bus_rows[4][:3] + (java_pre["java_readmem_bank"],)
bus_table = []
for what, registers, words, host in bus_rows:
    floor = (registers + words) * CLOCK
    bound = "host (no bus)" if floor == 0 else "bus" if floor > host else "host"
    bus_table.append((what, f"{registers:,.0f}", f"{words:,}", fmt(floor) if floor else "-", fmt(host), bound))

print("| what | figure | baseline or limit in the same run | ratio | target | |")
print("|---|---|---|---|---|---|")
for r in rows:
    print("| " + " | ".join(r) + " |")
print()
print("| operation | register accesses (counted) | memory-window words | bus floor at 33 MHz, 1 clock per access | host time here | bound by |")
print("|---|---|---|---|---|---|")
for r in bus_table:
    print("| " + " | ".join(r) + " |")
if missed:
    print("\nMissed: " + "; ".join(missed))
sys.exit(1 if missed else 0)
