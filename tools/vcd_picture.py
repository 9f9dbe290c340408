#!/usr/bin/env python3
"""Draws signals of a VCD file as a PNG picture: panels of waveforms, each over a time window.

    python3 tools/vcd_picture.py TRACE.vcd PICTURE.png PANEL...

A PANEL is "title|start|end|signal,signal,...". start and end are times: a number with a unit
(ns, us, ms, s), "begin", "end", or SIGNAL^N (the Nth rise of a one-bit signal, from 1) or
SIGNAL_N (its Nth fall), each optionally followed by +TIME or -TIME. A signal is its full name
in the trace (vudor1.x0.gsr), with ":d" for decimal values instead of hexadecimal.

Only the Python standard library: the VCD is read here, the pixels are drawn here, the PNG is
written with zlib. Made for the board's traces (docs/waveforms.md); any VCD file will do.
"""
import re
import struct
import sys
import zlib

# ---- reading the trace ----


def read_vcd(path):
    """Returns (changes by full name, the file's last time): lists of (time, value string)."""
    with open(path, "rb") as f:
        tokens = f.read().decode("ascii", "replace").split()
    scope, codes, i = [], {}, 0
    while tokens[i] != "$enddefinitions":
        t = tokens[i]
        if t == "$scope":
            scope.append(tokens[i + 2])
        elif t == "$upscope":
            scope.pop()
        elif t == "$var":
            codes.setdefault(tokens[i + 3], []).append(".".join(scope + [tokens[i + 4]]))
        i += 1
    changes = {name: [] for names in codes.values() for name in names}
    time, j = 0, i + 2
    while j < len(tokens):
        t = tokens[j]
        if t[0] == "#":
            time = int(t[1:])
        elif t[0] in "bBrR":
            j += 1  # the code follows
            for name in codes.get(tokens[j], []):
                changes[name].append((time, t[1:]))
        elif t[0] != "$":
            for name in codes.get(t[1:], []):
                changes[name].append((time, t[0]))
        j += 1
    return changes, time


UNITS = {"ns": 1, "us": 1000, "ms": 1000000, "s": 1000000000}


def parse_time(text, changes, last):
    """A time as the panel gives it, in ns."""
    m = re.fullmatch(r"\s*([^+\-\s]+)\s*(?:([+-])\s*([0-9.]+)\s*(ns|us|ms|s))?\s*", text)
    if not m:
        sys.exit(f"vcd_picture: cannot read the time '{text}'")
    base, sign, amount, unit = m.groups()
    if base == "begin":
        t = 0
    elif base == "end":
        t = last
    elif re.fullmatch(r"[0-9.]+(ns|us|ms|s)", base):
        number = re.match(r"[0-9.]+", base).group(0)
        t = float(number) * UNITS[base[len(number):]]
    else:
        m2 = re.fullmatch(r"(.+)([\^_])([0-9]+)", base)
        if not m2 or m2.group(1) not in changes:
            sys.exit(f"vcd_picture: no signal edge '{base}' in the trace")
        name, kind, n = m2.group(1), m2.group(2), int(m2.group(3))
        edges, before = [], None
        for time, value in changes[name]:
            if value == ("1" if kind == "^" else "0") and before not in (None, value):
                edges.append(time)
            before = value
        if len(edges) < n:
            sys.exit(f"vcd_picture: {name} has {len(edges)} such edges, not {n}")
        t = edges[n - 1]
    if sign:
        t += (1 if sign == "+" else -1) * float(amount) * UNITS[unit]
    return t


# ---- drawing ----

# A 5x7 font: five columns per glyph, bit 0 the top row.
FONT_HEX = (
    "0000000000 00005f0000 0007000700 147f147f14 242a7f2a12 2313086462 3649552250 0005030000"
    " 001c224100 0041221c00 082a1c2a08 08083e0808 0050300000 0808080808 0060600000 2010080402"
    " 3e5149453e 00427f4000 4261514946 2141454b31 1814127f10 2745454539 3c4a494930 0171090503"
    " 3649494936 064949291e 0036360000 0056360000 0008142241 1414141414 4122140800 0201510906"
    " 324979413e 7e1111117e 7f49494936 3e41414122 7f4141221c 7f49494941 7f09090101 3e41415132"
    " 7f0808087f 00417f4100 2040413f01 7f08142241 7f40404040 7f0204027f 7f0408107f 3e4141413e"
    " 7f09090906 3e4151215e 7f09192946 4649494931 01017f0101 3f4040403f 1f2040201f 7f2018207f"
    " 6314081463 0304780403 6151494543 00007f4141 0204081020 41417f0000 0402010204 4040404040"
    " 0001020400 2054545478 7f48444438 3844444420 384444487f 3854545418 087e090102 081454543c"
    " 7f08040478 00447d4000 2040443d00 007f102844 00417f4000 7c04180478 7c08040478 3844444438"
    " 7c14141408 081414187c 7c08040408 4854545420 043f444020 3c4040207c 1c2040201c 3c4030403c"
    " 4428102844 0c5050503c 4464544c44 0008364100 00007f0000 0041360800 08082a1c08"
)
FONT = {chr(32 + k): bytes.fromhex(g) for k, g in enumerate(FONT_HEX.split())}
FONT["g"] = bytes.fromhex("0c5252523e")  # as it reads best in seven rows

WHITE, GRID, TEXT, DIM = (255, 255, 255), (226, 230, 236), (30, 30, 30), (120, 120, 130)
WIRE, BUS, UNKNOWN, PANEL = (0, 120, 60), (20, 70, 170), (200, 40, 40), (245, 247, 250)

WIDTH, LABELS, RIGHT, ROW, TITLE, AXIS = 1400, 200, 12, 18, 22, 18


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(WHITE * (width * height))

    def put(self, x, y, color):
        if 0 <= x < self.width and 0 <= y < self.height:
            k = 3 * (y * self.width + x)
            self.pixels[k:k + 3] = bytes(color)

    def rect(self, x0, y0, x1, y1, color):
        x0, x1 = max(0, int(x0)), min(self.width, int(x1))
        y0, y1 = max(0, int(y0)), min(self.height, int(y1))
        if x1 <= x0:
            return
        line = bytes(color) * (x1 - x0)
        for y in range(y0, y1):
            k = 3 * (y * self.width + x0)
            self.pixels[k:k + len(line)] = line

    def hline(self, x0, x1, y, color):
        self.rect(min(x0, x1), y, max(x0, x1) + 1, y + 1, color)

    def vline(self, x, y0, y1, color):
        self.rect(x, min(y0, y1), x + 1, max(y0, y1) + 1, color)

    def text(self, x, y, s, color):
        """Draws s with its top left at (x, y); returns the width."""
        for k, c in enumerate(s):
            glyph = FONT.get(c, FONT["?"])
            for col in range(5):
                bits = glyph[col]
                for row in range(7):
                    if bits >> row & 1:
                        self.put(x + 6 * k + col, y + row, color)
        return 6 * len(s)

    def png(self, path):
        raw = b"".join(b"\0" + bytes(self.pixels[3 * y * self.width:3 * (y + 1) * self.width])
                       for y in range(self.height))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
            f.write(chunk(b"IEND", b""))


def time_text(t, unit):
    v = t / UNITS[unit]
    return (f"{v:.6f}".rstrip("0").rstrip(".") if v != int(v) else str(int(v))) + " " + unit


def value_text(value, decimal):
    if value[0] in "xXzZ":
        return "x"
    if not re.fullmatch(r"[01]+", value):
        return value  # a real
    n = int(value, 2)
    return str(n) if decimal else f"{n:X}"


def draw_panel(canvas, top, title, start, end, signals, changes):
    span = max(end - start, 1)
    left, right = LABELS, canvas.width - RIGHT
    scale = (right - left) / span

    def x_of(t):
        return left + (t - start) * scale

    height = TITLE + AXIS + ROW * len(signals) + 6
    canvas.rect(0, top, canvas.width, top + height, PANEL)
    x = 8 + canvas.text(8, top + 7, title, TEXT)
    canvas.text(x + 12, top + 7, f"(times from {time_text(start, 'us')}, {time_text(end - start, 'us')} wide)", DIM)
    # The time axis: 1, 2 or 5 times a power of ten, about ten ticks.
    step = 1
    while span / step > 12:
        for f in (2, 2.5, 2):
            step *= f
            if span / step <= 12:
                break
    unit = "s" if step >= 1e8 else "ms" if step >= 1e5 else "us" if step >= 100 else "ns"
    axis, t, free = top + TITLE, 0, left
    while start + t <= end:
        x = int(x_of(start + t))
        canvas.vline(x, axis + 10, top + height - 4, GRID)
        label = ("+" if t else "") + time_text(t, unit)
        at = min(x + 2, right - 6 * len(label))
        if at >= free:
            free = at + canvas.text(at, axis, label, DIM) + 12
        t += step
    for k, signal in enumerate(signals):
        name, _, fmt = signal.partition(":")
        y = axis + AXIS + ROW * k
        canvas.text(8, y + 5, name.replace("vudor1.", ""), TEXT)
        if name not in changes:
            canvas.text(left + 4, y + 5, "(not in the trace)", UNKNOWN)
            continue
        draw_signal(canvas, changes[name], start, end, x_of, y + 3, y + ROW - 3, fmt == "d")
    return height


def draw_signal(canvas, changes, start, end, x_of, y_top, y_bottom, decimal):
    # The runs of one value that fall in the window: (from, to, value).
    runs, value, t0 = [], None, start
    for time, v in changes:
        if time <= start:
            value = v
            continue
        if time > end:
            break
        runs.append((t0, time, value))
        t0, value = time, v
    runs.append((t0, end, value))
    one_bit = all(v is None or v in "01xXzZ" and len(v) == 1 for _, _, v in runs)
    previous_level = None
    for t0, t1, v in runs:
        x0, x1 = x_of(t0), x_of(t1)
        if v is None:
            continue
        if v[0] in "xXzZ":
            canvas.rect(int(x0), y_top, max(int(x1), int(x0) + 1), y_bottom + 1, UNKNOWN)
            previous_level = None
            continue
        if one_bit:
            level = y_top if v == "1" else y_bottom
            canvas.hline(int(x0), int(x1), level, WIRE)
            if previous_level is not None and previous_level != level:
                canvas.vline(int(x0), y_top, y_bottom, WIRE)
            previous_level = level
        else:
            canvas.hline(int(x0), int(x1), y_top, BUS)
            canvas.hline(int(x0), int(x1), y_bottom, BUS)
            canvas.vline(int(x0), y_top, y_bottom, BUS)
            label = value_text(v, decimal)
            if x1 - x0 > 6 * len(label) + 6:
                canvas.text(int(x0) + 4, (y_top + y_bottom) // 2 - 3, label, BUS)


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    changes, last = read_vcd(argv[1])
    panels = []
    for panel in argv[3:]:
        parts = panel.split("|")
        if len(parts) != 4:
            sys.exit(f"vcd_picture: a panel is title|start|end|signals, not '{panel}'")
        title, start, end, signals = parts
        panels.append((title, parse_time(start, changes, last), parse_time(end, changes, last),
                       [s.strip() for s in signals.split(",") if s.strip()]))
    height = sum(TITLE + AXIS + ROW * len(p[3]) + 6 + 8 for p in panels) + 4
    canvas = Canvas(WIDTH, height)
    top = 4
    for title, start, end, signals in panels:
        top += draw_panel(canvas, top, title, start, end, signals, changes) + 8
    canvas.png(argv[2])


if __name__ == "__main__":
    main(sys.argv)
