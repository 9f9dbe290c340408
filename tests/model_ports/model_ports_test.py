#!/usr/bin/env python3
"""The port check of the PE models (cmake/vudor1_ports.py), for one language of the designs.

  model_ports_test.py verilog|vhdl --source ROOT --work DIR --cmake CMAKE
                      --verilator V [--ghdl G]

A table of top modules (entities) that differ from a good one, each checked as the build checks
it, must fail with exactly its lines; the good ones must pass. Then a small CMake project against
cmake/Vudor1Model.cmake must stop its build with those lines and no C++ compiled. For verilog,
the table of docs/cosim.md must say what the port table says. Exits 77 (skipped), saying why,
where a tool is missing.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

SKIP = 77
DOCS = "docs/cosim.md"

# A design with a port of every kind of group: (name, direction, width); width None for a
# single bit, or the range as written.
GOOD = [
    ("clk", "in", None), ("gsr", "in", None), ("gts", "in", None),
    ("hs_in", "in", 2), ("hs_out", "out", 2),
    ("a1_in_valid", "in", None), ("a1_in_data", "in", 64), ("a1_in_ready", "out", None),
    ("b1_out_valid", "out", None), ("b1_out_data", "out", 64), ("b1_out_ready", "in", None),
    ("mem0_addr", "out", 18), ("mem0_rdata", "in", 32), ("mem0_wdata", "out", 32),
    ("mem0_we", "out", None),
    ("irq", "out", None), ("irq_status", "out", 32),
]

B1_OUT = "the FIFO path b1 needs b1_out_valid, b1_out_data and b1_out_ready"
ALWAYS = "every PE design needs clk, gsr, gts, hs_in and hs_out"
NOT_BOARD = "is not a board port (docs/cosim.md lists them)"

# Each case: a name, what differs from GOOD ({port: (direction, width)} replaces or adds a
# port, {port: None} leaves it out, (direction, width, name) renames it), arguments for the
# tool, and the lines expected: (the port whose line it names, or "top", the message).
VERILOG_CASES = [
    ("an extra port", {"start": ("in", None)}, [],
     [("start", "port `start` " + NOT_BOARD)]),
    ("a 20-bit address", {"mem0_addr": ("out", 20)}, [],
     [("mem0_addr", "`mem0_addr` is [19:0]; the board's is [17:0]")]),
    ("a 16-bit address", {"mem0_addr": ("out", 16)}, [],
     [("mem0_addr", "`mem0_addr` is [15:0]; the board's is [17:0]")]),
    ("an ascending address", {"mem0_addr": ("out", "[0:17]")}, [],
     [("mem0_addr", "`mem0_addr` is [0:17]; the board's is [17:0]")]),
    ("a 16-bit status", {"irq_status": ("out", 16)}, [],
     [("irq_status", "`irq_status` is [15:0]; the board's is [31:0]")]),
    ("a 32-bit item", {"b1_out_data": ("out", 32)}, [],
     [("b1_out_data", "`b1_out_data` is [31:0]; the board's is [63:0]")]),
    ("a 16-bit memory word", {"mem0_rdata": ("in", 16)}, [],
     [("mem0_rdata", "`mem0_rdata` is [15:0]; the board's is [31:0]")]),
    ("a vector for a bit", {"gsr": ("in", 2)}, [],
     [("gsr", "`gsr` is [1:0]; the board's is a single bit")]),
    ("a bit for a vector", {"hs_in": ("in", None)}, [],
     [("hs_in", "`hs_in` is a single bit; the board's is [1:0]")]),
    ("a width from a parameter", {"mem0_addr": ("out", "[AW-1:0]")}, [],
     [("mem0_addr", "`mem0_addr` is [19:0]; the board's is [17:0]")]),
    ("an incomplete FIFO path", {"b1_out_ready": None}, [],
     [("top", "`b1_out_ready` is missing: " + B1_OUT)]),
    ("an incomplete bank", {"mem0_we": None}, [],
     [("top", "`mem0_we` is missing: the memory bank 0 needs mem0_addr, mem0_rdata, "
              "mem0_wdata and mem0_we")]),
    ("an interrupt without status", {"irq_status": None}, [],
     [("top", "`irq_status` is missing: the interrupt needs irq and irq_status")]),
    ("no gts", {"gts": None}, [],
     [("top", "`gts` is missing: " + ALWAYS)]),
    ("an input for an output", {"irq": ("in", None)}, [],
     [("irq", "`irq` is an input; the board's is an output")]),
    ("an output for an input", {"a1_in_valid": ("out", None)}, [],
     [("a1_in_valid", "`a1_in_valid` is an output; the board's is an input")]),
    ("an inout", {"hs_out": ("inout", 2)}, [],
     [("hs_out", "`hs_out` is an inout; the board's is an output")]),
    ("a typo", {"b1_out_ready": ("in", None, "b1_out_redy")}, [],
     [("b1_out_redy", "port `b1_out_redy` is not a board port: did you mean `b1_out_ready`? "
                      "(docs/cosim.md lists them)")]),
    ("another case", {"clk": ("in", None, "CLK")}, [],
     [("CLK", "port `CLK` is not a board port: did you mean `clk`? (docs/cosim.md lists them)")]),
    ("a path that is not there", {"a4_in_data": ("in", 64)}, [],
     [("a4_in_data", "port `a4_in_data` is not a board port: did you mean `a0_in_data`? "
                     "(docs/cosim.md lists them)")]),
    ("each fault its line", {"start": ("in", None), "irq_status": ("out", 16),
                             "b1_out_ready": None}, [],
     [("irq_status", "`irq_status` is [15:0]; the board's is [31:0]"),
      ("start", "port `start` " + NOT_BOARD),
      ("top", "`b1_out_ready` is missing: " + B1_OUT)]),
    ("the parameter set right", {"mem0_addr": ("out", "[AW-1:0]")}, ["-GAW=18"], []),
    ("the board's ports", {}, [], []),
    ("the board's ports alone", {p: None for p, _, _ in GOOD[5:]}, [], []),
]

VHDL_CASES = [
    ("an extra port", {"start": ("in", None)}, [],
     [("start", "port `start` " + NOT_BOARD)]),
    ("a 20-bit address", {"mem0_addr": ("out", 20)}, [],
     [("mem0_addr", "`mem0_addr` has 20 bits; the board's is std_logic_vector(17 downto 0)")]),
    ("a vector for a bit", {"irq": ("out", 2)}, [],
     [("irq", "`irq` has 2 bits; the board's is std_logic")]),
    ("an input for an output", {"irq": ("in", None)}, [],
     [("irq", "`irq` is of mode in; the board's is of mode out")]),
    ("an incomplete FIFO path", {"b1_out_ready": None}, [],
     [("top", "`b1_out_ready` is missing: " + B1_OUT)]),
    ("a typo", {"b1_out_ready": ("in", None, "b1_out_redy")}, [],
     [("b1_out_redy", "port `b1_out_redy` is not a board port: did you mean `b1_out_ready`? "
                      "(docs/cosim.md lists them)")]),
    # VHDL does not care, the Verilog GHDL writes does.
    ("another case", {"clk": ("in", None, "Clk")}, [],
     [("Clk", "port `Clk` is not a board port: did you mean `clk`? (docs/cosim.md lists them)")]),
    ("a width from a generic", {"mem0_addr": ("out", "(AW - 1 downto 0)")}, [],
     [("mem0_addr", "`mem0_addr` has 20 bits; the board's is std_logic_vector(17 downto 0)")]),
    ("the generic set right", {"mem0_addr": ("out", "(AW - 1 downto 0)")}, ["-gAW=18"], []),
    ("the board's ports", {}, [], []),
]


def ports_of(changes):
    ports = []
    for name, direction, width in GOOD:
        change = changes.get(name, (direction, width))
        if change is not None:
            ports.append((change[2] if len(change) > 2 else name, change[0], change[1]))
    ports += [(name, c[0], c[1]) for name, c in changes.items()
              if c is not None and name not in dict((p[0], p) for p in GOOD)]
    return ports


def verilog_design(ports):
    """The module's text, and the line of each port ("top": the module's name)."""
    lines = ["// A top module for the port check.", "module xsum #(parameter AW = 20) ("]
    where = {"top": 2}
    for i, (name, direction, width) in enumerate(ports):
        keyword = {"in": "input", "out": "output", "inout": "inout"}[direction]
        vector = "" if width is None else width if isinstance(width, str) else f"[{width - 1}:0]"
        lines.append(f"  {keyword} wire {vector} {name}{',' if i + 1 < len(ports) else ''}")
        where[name] = len(lines)
    lines += [");", "endmodule", ""]
    return "\n".join(lines), where


def vhdl_design(ports):
    lines = ["library ieee;", "use ieee.std_logic_1164.all;", "",
             "entity xsum is", "  generic (AW : natural := 20);", "  port ("]
    where = {"top": 4}
    for i, (name, direction, width) in enumerate(ports):
        kind = ("std_logic" if width is None else "std_logic_vector" + width
                if isinstance(width, str) else f"std_logic_vector({width - 1} downto 0)")
        lines.append(f"    {name} : {direction} {kind}{';' if i + 1 < len(ports) else ''}")
        where[name] = len(lines)
    lines += ["  );", "end entity;", "", "architecture rtl of xsum is", "begin"]
    for name, direction, width in ports:
        if direction != "in":
            lines.append(f"  {name} <= " + ("'0';" if width is None else "(others => '0');"))
    lines += ["end architecture;", ""]
    return "\n".join(lines), where


class Checker:
    def __init__(self, options):
        self.o = options
        self.script = os.path.join(options.source, "cmake", "vudor1_ports.py")
        self.table = os.path.join(options.source, "cmake", "vudor1_ports.txt")

    def run(self, *arguments):
        return subprocess.run([sys.executable, self.script] + list(arguments),
                              capture_output=True, text=True)

    def check(self, folder, sources, top, arguments, locations=None):
        stamp = os.path.join(folder, "checked")
        command = ["check", "--table", self.table, "--verilator", self.o.verilator,
                   "--xml", os.path.join(folder, "ports.xml"), "--stamp", stamp, "--base", folder]
        command += ["--top", top] if top else []
        command += ["--locations", locations] if locations else []
        result = self.run(*command, "--", *arguments, *sources)
        return result, os.path.exists(stamp)

    def verilog(self, folder, text, arguments):
        source = os.path.join(folder, "xsum.v")
        with open(source, "w") as f:
            f.write(text)
        return self.check(folder, [source], "xsum", arguments)

    def vhdl(self, folder, text, arguments, source_name="xsum.vhd"):
        source = os.path.join(folder, source_name)
        with open(source, "w") as f:
            f.write(text)
        verilog = os.path.join(folder, "gen", "xsum.v")
        locations = os.path.join(folder, "gen", "xsum.lines.json")
        synthesized = self.run("ghdl", "--ghdl", self.o.ghdl, "--std", "08", "--top", "xsum",
                               "--out", verilog, "--locations", locations,
                               "--", *arguments, "--", source)
        if synthesized.returncode != 0:
            return synthesized, False
        return self.check(folder, [verilog], None, [], locations)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def table_cases(checker, cases, design, run, file_name, work):
    failures = []
    for number, (title, changes, arguments, expected) in enumerate(cases):
        folder = fresh(os.path.join(work, f"case{number}"))
        text, where = design(ports_of(changes))
        result, checked = run(folder, text, arguments)
        want = [f"{file_name}:{where[port]}: {message}" for port, message in expected]
        said = result.stderr.splitlines()
        if expected and (result.returncode != 1 or said != want or checked):
            failures.append(f"{title}: exit {result.returncode}, said\n  " + "\n  ".join(said)
                            + "\nnot\n  " + "\n  ".join(want))
        elif not expected and (result.returncode != 0 or said or not checked):
            failures.append(f"{title}: refused ({result.returncode}): {result.stderr}")
    return failures


def docs_agree(source):
    """The table of docs/cosim.md lists the ports of the port table, with their directions and
    widths."""
    with open(os.path.join(source, DOCS), encoding="utf-8") as f:
        rows = re.findall(r"^\|[^|]*\| `([A-Za-z_]+)(?:\[(\d+):0\])?` \| (in|out) \|", f.read(),
                          re.M)
    documented = {(name, direction, int(msb) + 1 if msb else 1) for name, msb, direction in rows}
    listed = set()
    with open(os.path.join(source, "cmake", "vudor1_ports.txt"), encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words and words[0] == "port":
                name = words[1].replace("{P}", "P").replace("{N}", "N")
                listed.add((name, words[2], int(words[3])))
    if documented != listed:
        return [f"{DOCS} lists {sorted(documented - listed)} and not {sorted(listed - documented)}"]
    return []


def cmake_project(options, language, work):
    """A project of two bad designs, built with make -k: each stops with its lines, nothing of
    C++ is compiled."""
    folder = fresh(os.path.join(work, "project"))
    module = os.path.join(options.source, "cmake", "Vudor1Model.cmake")
    if language == "verilog":
        designs = {"width.v": verilog_design(ports_of({"mem0_addr": ("out", 20)})),
                   "group.v": verilog_design(ports_of({"b1_out_ready": None}))}
        calls = ["vudor1_verilog_model(width TOP xsum SOURCES width.v)",
                 "vudor1_verilog_model(group TOP xsum SOURCES group.v)"]
        expected = [f"width.v:{designs['width.v'][1]['mem0_addr']}: `mem0_addr` is [19:0]; "
                    "the board's is [17:0]",
                    f"group.v:{designs['group.v'][1]['top']}: `b1_out_ready` is missing: " + B1_OUT]
    else:
        designs = {"width.vhd": vhdl_design(ports_of({"mem0_addr": ("out", 20)})),
                   "typo.vhd": vhdl_design(ports_of({"irq": ("out", None, "irqq")}))}
        calls = ["vudor1_vhdl_model(width TOP xsum SOURCES width.vhd)",
                 "vudor1_vhdl_model(typo TOP xsum SOURCES typo.vhd)"]
        expected = [f"width.vhd:{designs['width.vhd'][1]['mem0_addr']}: `mem0_addr` has 20 bits; "
                    "the board's is std_logic_vector(17 downto 0)",
                    f"typo.vhd:{designs['typo.vhd'][1]['irqq']}: port `irqq` is not a board port: "
                    "did you mean `irq`? (docs/cosim.md lists them)"]
    for name, (text, _) in designs.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("cmake_minimum_required(VERSION 3.25)\nproject(ports LANGUAGES CXX)\n"
                f"include({module})\n" + "\n".join(calls) + "\n")

    def configure(build, *definitions):
        return subprocess.run([options.cmake, "-S", folder, "-B", build, "-G", "Unix Makefiles",
                               *definitions], capture_output=True, text=True)

    failures = []
    build = os.path.join(folder, "build")
    configured = configure(build)
    if configured.returncode != 0:
        return [f"the project did not configure:\n{configured.stdout}{configured.stderr}"]
    built = subprocess.run([options.cmake, "--build", build, "--", "-k"],
                           capture_output=True, text=True)
    output = built.stdout + built.stderr
    lines = output.splitlines()
    missing = [e for e in expected if e not in lines]
    compiled = [l for l in lines if re.search(r"Building CXX|Verilating|static_assert|error:", l)]
    if built.returncode == 0 or missing or compiled:
        failures.append(f"the build of bad designs (exit {built.returncode}) lacks {missing} or "
                        f"compiled {compiled}:\n{output}")
    if language == "vhdl":
        # A GHDL without synthesis: the configure step says so and the build makes nothing.
        build = os.path.join(folder, "no-ghdl")
        configured = configure(build, "-DVUDOR1_GHDL=/bin/false")
        said = "/bin/false has no synthesis (ghdl synth): the VHDL PE model width is not built"
        built = subprocess.run([options.cmake, "--build", build], capture_output=True, text=True)
        if (configured.returncode != 0 or said not in configured.stdout
                or built.returncode != 0 or "xsum" in built.stdout + built.stderr):
            failures.append(f"without ghdl: {configured.stdout}{configured.stderr}"
                            f"{built.stdout}{built.stderr}")
    return failures


def not_synthesizable(checker, work):
    """A design outside GHDL's synthesis stops at GHDL's message, which names the VHDL line;
    no Verilog is left for the next step."""
    folder = fresh(os.path.join(work, "wait"))
    text, where = vhdl_design(ports_of({}))
    text = text.replace("begin\n", "begin\n  process begin\n    wait for 10 ns;\n  end process;\n")
    line = text.splitlines().index("    wait for 10 ns;") + 1
    result, _ = checker.vhdl(folder, text, [])
    if (result.returncode == 0 or f"xsum.vhd:{line}:" not in result.stderr
            or os.path.exists(os.path.join(folder, "gen", "xsum.v"))):
        return [f"a wait for: exit {result.returncode}, {result.stderr}"]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("language", choices=("verilog", "vhdl"))
    for option in ("--source", "--work", "--cmake", "--verilator"):
        parser.add_argument(option, required=True)
    parser.add_argument("--ghdl", default="")
    o = parser.parse_args()
    if not os.path.exists(o.verilator):
        print("skipped: verilator is not installed (Debian: apt-get install verilator)")
        return SKIP
    if o.language == "vhdl" and not os.path.exists(o.ghdl):
        print("skipped: ghdl is not installed (Debian: apt-get install ghdl)")
        return SKIP
    work = fresh(o.work)
    checker = Checker(o)
    if o.language == "verilog":
        failures = docs_agree(o.source)
        failures += table_cases(checker, VERILOG_CASES, verilog_design, checker.verilog,
                                "xsum.v", work)
    else:
        failures = table_cases(checker, VHDL_CASES, vhdl_design, checker.vhdl, "xsum.vhd", work)
        failures += not_synthesizable(checker, work)
    failures += cmake_project(o, o.language, work)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
