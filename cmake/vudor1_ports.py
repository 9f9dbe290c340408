#!/usr/bin/env python3
"""The port check of the Vudor1 PE models, the first step of their build (Vudor1Model.cmake).

  vudor1_ports.py check --table T --verilator V --xml X --stamp S --base B
                        [--top M] [--locations L] -- <verilator arguments and sources>
      Verilator reads the design (--xml-only, into X) and reports its top module's ports;
      each port is checked against the board's list in T (vudor1_ports.txt): a board port, of
      the board's direction and width, and every group that the module uses whole. Each
      violation is one line on standard error, "file:line: what is wrong", the file relative
      to B where it lies inside; the exit status is then 1, else S is touched. L, from the
      ghdl step, names the VHDL lines of the entity and its ports for a design from VHDL.

  vudor1_ports.py ghdl --ghdl G --std 93|08 --top E --out F --locations L
                       -- <ghdl arguments> -- <sources>
      GHDL's synthesis turns the entity E into the Verilog file F (written whole, or left as
      it was when GHDL fails: its messages name the VHDL files), and GHDL's syntax tree
      (--file-to-xml) gives L: the file and line of the entity and of each of its ports.

The tools run without a shell: names from the design reach them as arguments, never as a
command line.
"""

import argparse
import difflib
import json
import os
import string
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

# Where a user reads the board's port list.
DOCS = "docs/cosim.md"


class Port:
    def __init__(self, name, direction, bits, group):
        self.name, self.direction, self.bits, self.group = name, direction, bits, group


class Group:
    def __init__(self, required, what, ports):
        self.required, self.what, self.ports = required, what, ports


def read_table(path):
    """The board's ports (name: Port) and groups (Group, in the table's order)."""
    each, group_rows, port_rows = {}, [], []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if words[0] == "each" and len(words) > 2:
                each[words[1]] = words[2:]
            elif words[0] == "group" and len(words) > 3 and words[2] in ("required", "optional"):
                group_rows.append((words[1], words[2] == "required", " ".join(words[3:])))
            elif (words[0] == "port" and len(words) == 5 and words[2] in ("in", "out")
                  and words[3].isdigit() and int(words[3]) > 0):
                port_rows.append((words[1], words[2], int(words[3]), words[4]))
            else:
                raise ValueError(f"{path}:{number}: not a line of the port table: {line.strip()}")

    def instances(template):
        """Each set of values of the letters in template, as a dict."""
        letters = [field for _, field, _, _ in string.Formatter().parse(template) if field]
        result = [{}]
        for letter in letters:
            result = [dict(values, **{letter: v}) for values in result for v in each[letter]]
        return result

    ports, groups = {}, []
    for template, required, what in group_rows:
        for values in instances(template):
            members = []
            for name, direction, bits, group in port_rows:
                if group == template:
                    port = Port(name.format(**values), direction, bits, template.format(**values))
                    ports[port.name] = port
                    members.append(port.name)
            groups.append(Group(required, what.format(**values), members))
    return ports, groups


def english_list(words):
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def look_alike(name, candidates):
    """The board port that name looks like a misspelling of, or None: the likest, the first
    in the table's order of those alike."""
    best, score = None, 0.75
    for candidate in candidates:
        ratio = difflib.SequenceMatcher(None, name.lower(), candidate.lower()).ratio()
        if ratio > score:
            best, score = candidate, ratio
    return best


# ---- what Verilator reports ----

KINDS = {
    "structdtype": "a struct", "uniondtype": "a union", "packarraydtype": "a packed array",
    "unpackarraydtype": "an unpacked array", "ifacerefdtype": "an interface",
    "classrefdtype": "a class", "queuedtype": "a queue", "dynarraydtype": "a dynamic array",
    "assocarraydtype": "an associative array",
}
# Verilator's basic types that are vectors of bits.
BIT_TYPES = {"logic", "bit", "int", "integer", "byte", "shortint", "longint"}


class DesignPort:
    """A port of the top module: its direction (in, out or inout), its bit range (msb, lsb),
    None for a single bit, or a description of a type that is no vector of bits, and where
    it is declared."""

    def __init__(self, name, direction, bit_range, kind, where):
        self.name, self.direction, self.bit_range, self.kind, self.where = (
            name, direction, bit_range, kind, where)


def shape(types, dtype_id):
    """(bit range or None, None) of a vector of bits, else (None, what the type is)."""
    for _ in range(100):  # typedefs of typedefs, never a loop
        t = types.get(dtype_id)
        if t is None:
            return None, "of a type Verilator did not report"
        if t.tag in ("refdtype", "enumdtype") and t.get("sub_dtype_id"):
            dtype_id = t.get("sub_dtype_id")
            continue
        if t.tag == "basicdtype" and t.get("name") in BIT_TYPES:
            if t.get("left") is None:
                return None, None
            return (int(t.get("left")), int(t.get("right"))), None
        if t.tag == "basicdtype":
            return None, "a " + t.get("name", "value")
        return None, KINDS.get(t.tag, "not a vector of bits")
    return None, "of a type Verilator did not resolve"


def verilator_ports(verilator, arguments, xml_path, top):
    """The top module's location and its ports, as Verilator reports them; exits with
    Verilator's status when it fails (it said why)."""
    command = [verilator, "--xml-only", "--xml-output", xml_path]
    if top:
        command += ["--top-module", top]
    # Lint and style warnings are the Verilator step's: said once, there.
    command += arguments + ["-Wno-lint", "-Wno-style"]
    result = subprocess.run(command)
    if result.returncode != 0:
        sys.exit(result.returncode)
    root = ET.parse(xml_path).getroot()
    files = {f.get("id"): f.get("filename") for f in root.iter("file")}

    def where(loc):
        parts = (loc or "").split(",")
        return (files.get(parts[0], "?"), int(parts[1])) if len(parts) > 1 else ("?", 0)

    # The top cell names the top module, with --top-module or without.
    top_name = root.find("cells/cell").get("submodname")
    module = next(m for m in root.iter("module") if m.get("name") == top_name)
    types = {t.get("id"): t for t in root.find("netlist/typetable")}
    ports = []
    for var in module.findall("var"):
        direction = var.get("dir")
        if direction is None:
            continue
        bit_range, kind = shape(types, var.get("dtype_id"))
        direction = {"input": "in", "output": "out"}.get(direction, direction)
        ports.append(DesignPort(var.get("name"), direction, bit_range, kind, where(var.get("loc"))))
    return where(module.get("loc")), ports


# ---- the words of the messages ----

class VerilogTerms:
    DIRECTIONS = {"in": "an input", "out": "an output", "inout": "an inout", "ref": "a ref"}

    def direction(self, d):
        return self.DIRECTIONS.get(d, d)

    def board_width(self, bits):
        return "a single bit" if bits == 1 else f"[{bits - 1}:0]"

    def width(self, port):
        if port.kind:
            return "is " + port.kind
        if port.bit_range is None:
            return "is a single bit"
        return "is [%d:%d]" % port.bit_range


class VhdlTerms:
    def direction(self, d):
        return "of mode " + d

    def board_width(self, bits):
        return "std_logic" if bits == 1 else f"std_logic_vector({bits - 1} downto 0)"

    def width(self, port):
        if port.kind:
            return "is " + port.kind
        bits = 1 if port.bit_range is None else abs(port.bit_range[0] - port.bit_range[1]) + 1
        return f"has {bits} bit{'s' if bits > 1 else ''}"


def fits(port, board):
    if port.kind:
        return False
    if port.bit_range is None:
        return board.bits == 1
    return port.bit_range == (board.bits - 1, 0)


def violations(module_where, ports, board, groups, terms):
    """The lines that say where the ports differ from the board's, in the module's order."""
    lines = []
    present = {p.name for p in ports if p.name in board}
    suggested = set()
    for port in ports:
        known = board.get(port.name)
        if known is None:
            guess = look_alike(port.name, [n for n in board if n not in present])
            if guess:
                suggested.add(guess)
                lines.append((port.where, f"port `{port.name}` is not a board port: "
                                          f"did you mean `{guess}`? ({DOCS} lists them)"))
            else:
                lines.append((port.where, f"port `{port.name}` is not a board port "
                                          f"({DOCS} lists them)"))
            continue
        if port.direction != known.direction:
            lines.append((port.where, f"`{port.name}` is {terms.direction(port.direction)}; "
                                      f"the board's is {terms.direction(known.direction)}"))
        if not fits(port, known):
            lines.append((port.where, f"`{port.name}` {terms.width(port)}; "
                                      f"the board's is {terms.board_width(known.bits)}"))
    for group in groups:
        if not (group.required or any(p in present for p in group.ports)):
            continue
        for name in group.ports:
            if name not in present and name not in suggested:
                lines.append((module_where, f"`{name}` is missing: {group.what} needs "
                                            f"{english_list(group.ports)}"))
    return lines


def shown(path, base):
    path = os.path.abspath(path)
    base = os.path.abspath(base)
    inside = os.path.commonpath([path, base]) == base
    return os.path.relpath(path, base) if inside else path


def check(options, arguments):
    board, groups = read_table(options.table)
    module_where, ports = verilator_ports(options.verilator, arguments, options.xml, options.top)
    terms = VerilogTerms()
    if options.locations:
        with open(options.locations, encoding="utf-8") as f:
            vhdl = json.load(f)
        if vhdl.get("file"):
            # The VHDL lines of the entity and its ports, in the VHDL's words.
            terms = VhdlTerms()
            module_where = (vhdl["file"], vhdl["line"])
            for port in ports:
                port.where = (vhdl["file"], vhdl["ports"].get(port.name.lower(), vhdl["line"]))
    lines = violations(module_where, ports, board, groups, terms)
    for (path, line), text in lines:
        print(f"{shown(path, options.base)}:{line}: {text}", file=sys.stderr)
    if lines:
        return 1
    with open(options.stamp, "w", encoding="utf-8"):
        pass
    return 0


# ---- VHDL through GHDL ----

def entity_locations(ghdl, arguments, sources, top):
    """{"file", "line", "ports": {name: line}} of the entity, from GHDL's syntax tree; the file
    is None when GHDL could not give it. GHDL_ARGS for the synthesis alone (generics, say) may
    be refused by the analysis, which is then tried with the standard alone."""
    for attempt in (arguments, [a for a in arguments if a.startswith("--std=")]):
        with tempfile.TemporaryFile() as tree:
            result = subprocess.run([ghdl, "--file-to-xml"] + attempt + sources,
                                    stdout=tree, stderr=subprocess.DEVNULL)
            if result.returncode != 0:
                continue
            tree.seek(0)
            for _, element in ET.iterparse(tree):
                if (element.get("kind") == "entity_declaration"
                        and (element.get("identifier") or "").lower() == top.lower()):
                    chain = element.find("port_chain")
                    ports = {}
                    for port in chain if chain is not None else []:
                        if port.get("identifier"):
                            ports[port.get("identifier").lower()] = int(port.get("line"))
                    return {"file": os.path.abspath(element.get("file")),
                            "line": int(element.get("line")), "ports": ports}
    return {"file": None, "line": 0, "ports": {}}


def synthesize(options, arguments):
    if "--" not in arguments:
        raise SystemExit("vudor1_ports.py ghdl: -- <ghdl arguments> -- <sources>")
    cut = arguments.index("--")
    ghdl_arguments = ["--std=" + options.std] + arguments[:cut]
    sources = arguments[cut + 1:]
    folder = os.path.dirname(os.path.abspath(options.out))
    os.makedirs(folder, exist_ok=True)
    with tempfile.NamedTemporaryFile(dir=folder, delete=False, suffix=".v") as verilog:
        result = subprocess.run([options.ghdl, "synth"] + ghdl_arguments + ["--out=verilog"]
                                + sources + ["-e", options.top], stdout=verilog, cwd=folder)
    if result.returncode != 0:
        os.unlink(verilog.name)
        print(f"GHDL's synthesis did not take the entity `{options.top}` (its messages above; "
              f"{DOCS} says what it takes)", file=sys.stderr)
        return 1
    locations = entity_locations(options.ghdl, ghdl_arguments, sources, options.top)
    with open(options.locations, "w", encoding="utf-8") as f:
        json.dump(locations, f)
    os.replace(verilog.name, options.out)
    return 0


def main(argv):
    cut = argv.index("--") if "--" in argv else len(argv)
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    c = commands.add_parser("check")
    for option in ("--table", "--verilator", "--xml", "--stamp", "--base"):
        c.add_argument(option, required=True)
    c.add_argument("--top")
    c.add_argument("--locations")
    g = commands.add_parser("ghdl")
    for option in ("--ghdl", "--top", "--out", "--locations"):
        g.add_argument(option, required=True)
    g.add_argument("--std", choices=("93", "08"), required=True)
    options = parser.parse_args(argv[:cut])
    rest = argv[cut + 1:]
    return check(options, rest) if options.command == "check" else synthesize(options, rest)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
