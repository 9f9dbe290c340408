#!/usr/bin/env python3
"""Tests of the vudor1 command-line tool on the simulated board: every command, scripts that
fail in the middle, usage errors, the JSON output read back as JSON, and the bounds the tool
keeps (sizes, file-size limits, allocation failures).

    test_vudor1.py --vudor1 PATH --bitgen PATH --model PATH --work DIR
                   [--failing-new PATH] [--says-stop PATH] [unittest options]
"""
import argparse
import json
import os
import re
import resource
import shutil
import subprocess
import sys
import unittest

TOOLS = {}
X1_BITS = 3373448
HEADER_BITS = 40


def run(*args, stdin=None, cwd=None, env=None, file_size=None):
    """vudor1 with these arguments (str or bytes), under a file-size limit of file_size bytes
    when given: (exit status, standard output, standard error). Standard output must be UTF-8."""
    limit = (lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))) \
        if file_size else None
    p = subprocess.run([TOOLS["vudor1"], *args], input=stdin, capture_output=True, text=True,
                       cwd=cwd or TOOLS["work"], timeout=300, env=env, preexec_fn=limit)
    return p.returncode, p.stdout, p.stderr


def work_file(name, data):
    """A file of the work folder with these bytes (or text); its name."""
    with open(os.path.join(TOOLS["work"], name), "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return name


def bitgen(name, *args):
    path = os.path.join(TOOLS["work"], name)
    if not os.path.exists(path):
        subprocess.run([TOOLS["bitgen"], *args, "--out", path], check=True)
    return name


def objects(out):
    """Each line of standard output as a JSON object."""
    return [json.loads(line) for line in out.splitlines()]


def lsb_first(data):
    """The bytes as one number whose bit n is bit n % 8 of byte n // 8."""
    return int.from_bytes(data, "little")


def msb_first(data):
    """The bytes as one number whose bit n is bit 7 - n % 8 of byte n // 8 (stream order)."""
    return int.from_bytes(bytes(int(f"{b:08b}"[::-1], 2) for b in data), "little")


class Commands(unittest.TestCase):
    """Every command in one session, as JSON, checked against what the board holds."""

    @classmethod
    def setUpClass(cls):
        cls.x1 = bitgen("x1-5.bit", "--part", "x1", "--seed", "5", "--header")
        cls.x0 = bitgen("x0-2.hex", "--part", "x0", "--seed", "2", "--format", "hex")
        with open(os.path.join(TOOLS["work"], "words.bin"), "wb") as f:
            f.write(bytes([0x11, 0x22, 0x33, 0x44, 0xff, 0xee, 0xdd, 0xcc]))
        script = f"""
            # every command once, on one open board
            program x1 {cls.x1}
            verify x1 {cls.x1}
            type x1
            readback x1 -o readback.bin
            program x0 {cls.x0}
            type x0
            clock 33
            reset x1 off
            step 1000
            mem write x1 3 0x3fffc 1 0xdeadbeef -1 "4"
            mem read x1 3 0x3fffc 4
            mem write x2 0 8 -i words.bin
            mem read x2 0 8 2 -o words-back.bin
            fifo push b3 0x8000000000000001
            fifo pop b3
            fifo push a0 -2
            handshake x2 3 2
            handshake x0
            info
        """
        cls.rc, cls.out, cls.err = run("--json", "run", "-", stdin=script)
        cls.results = objects(cls.out)
        cls.by = {}
        for r in cls.results:
            cls.by.setdefault(r["command"], []).append(r)
        cls.lines = [n for n, line in enumerate(script.splitlines(), 1)
                     if line.strip() and not line.strip().startswith("#")]

    def test_the_session_succeeds_with_one_object_per_command(self):
        self.assertEqual(self.rc, 0, self.err)
        self.assertEqual(len(self.results), len(self.lines) + 1)
        self.assertTrue(all(r["ok"] for r in self.results), self.out)
        self.assertEqual(self.results[-1], {"command": "run", "file": "(standard input)",
                                            "commands": len(self.lines), "ran": len(self.lines),
                                            "ok": True})
        self.assertEqual([r["line"] for r in self.results[:-1]], self.lines)

    def test_library_messages_go_to_standard_error(self):
        self.assertIn("Success -- DONE is asserted.", self.err)
        self.assertIn("Vudor1Board constructed!", self.err)
        self.assertEqual(self.err.count("In OpenBoard()"), 1, "one open board for the script")
        self.assertNotIn("DONE", self.out.replace('"done"', ""))

    def test_program_verify_type(self):
        self.assertEqual([r["done"] for r in self.by["program"]], [True, True])
        self.assertEqual(self.by["verify"][0]["bits_differing"], 0)
        self.assertEqual(self.by["verify"][0]["bits_compared"], X1_BITS - HEADER_BITS)
        self.assertEqual([(r["pe"], r["pe_type"], r["byte_mirrored"], r["header_bits"])
                          for r in self.by["type"]], [("x1", 33, True, 0), ("x0", 22, True, 0)])

    def test_readback_is_the_stream_after_its_header_behind_0_1_1(self):
        self.assertEqual(self.by["readback"][0]["bytes"], 421681)
        with open(os.path.join(TOOLS["work"], "readback.bin"), "rb") as f:
            readback = f.read()
        with open(os.path.join(TOOLS["work"], self.x1), "rb") as f:
            bitfile = f.read()
        stream = msb_first(bitfile[bitfile.index(b"\xff"):])
        got = lsb_first(readback)
        n = X1_BITS - HEADER_BITS
        self.assertEqual(len(readback), 421681)
        self.assertEqual(got & 7, 0b110)
        self.assertEqual((got >> 3) & ((1 << n) - 1), (stream >> HEADER_BITS) & ((1 << n) - 1))

    def test_clock_takes_the_table_entry_below(self):
        self.assertEqual(self.by["clock"][0]["mhz"], 32)
        self.assertEqual(self.by["info"][0]["clock_mhz"], 32)

    def test_memory_words_and_files(self):
        self.assertEqual(self.by["mem read"][0]["words"], [1, 0xdeadbeef, 0xffffffff, 4])
        with open(os.path.join(TOOLS["work"], "words-back.bin"), "rb") as f:
            self.assertEqual(f.read(), bytes([0x11, 0x22, 0x33, 0x44, 0xff, 0xee, 0xdd, 0xcc]))
        self.assertEqual(self.by["mem write"][1]["count"], 2)

    def test_fifo_items_keep_all_64_bits(self):
        self.assertEqual(self.by["fifo pop"][0]["items"], ["0x8000000000000001"])
        info = self.by["info"][0]
        self.assertEqual(info["fifos"]["a0"], {"empty": False, "full": True})
        self.assertEqual(info["fifos"]["b3"], {"empty": True, "full": False})

    def test_handshake_and_info(self):
        self.assertEqual(self.by["handshake"][0]["mask"], 3)
        self.assertEqual(self.by["handshake"][0]["value"], 2)
        info = self.by["info"][0]
        self.assertEqual(info["done"], {"x0": True, "x1": True, "x2": False})
        self.assertEqual(info["handshake"]["x2"], {"mask": 3, "value": 2})
        self.assertEqual((info["if_prom"], info["release"], info["release_match"]),
                         ("1.9.10", "1.9.10", True))
        self.assertFalse(info["other_handles_open"])

    def test_info_tells_what_holds_each_pe(self):
        info = self.by["info"][0]  # x0 programmed last, and held in GSR by it; x1 released
        self.assertEqual(info["gsr"], {"x0": True, "x1": False, "x2": False})
        self.assertEqual(info["gts"], {"x0": False, "x1": False, "x2": False})
        self.assertEqual(info["pe_clock"], "stopped")
        self.assertEqual(info["models"], {"x0": "none", "x1": "none", "x2": "none"})


class Streams(unittest.TestCase):
    """What goes where: results alone on standard output, messages on standard error."""

    def test_words_alone_on_standard_output(self):
        rc, out, err = run("mem", "read", "x0", "1", "0", "3")
        self.assertEqual((rc, out), (0, "0x00000000\n0x00000000\n0x00000000\n"))
        self.assertIn("Closing board...", err)

    def test_quiet_drops_the_library_messages_only(self):
        rc, out, err = run("--quiet", "mem", "read", "x0", "1", "0", "1")
        self.assertEqual((rc, out, err), (0, "0x00000000\n", ""))
        rc, out, err = run("--quiet", "fifo", "pop", "a1")
        self.assertEqual(rc, 1)
        self.assertEqual(err, "vudor1: fifo pop: FIFO a1 ran empty after 0 of 1 item\n")

    def test_info_as_text(self):
        rc, out, err = run("--quiet", "info")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(out, "driver: board granted, no other handle open\n"
                              "if prom: 1.9.10 (Vudor1 IF bridge revision 1.9.10, compiled 23 Nov 2001 at 16:42:07)\n"
                              "release: 1.9.10, matches the IF PROM\n"
                              "eeprom: 0x00000000\n"
                              "clock: 0 MHz (not programmed in this session)\n"
                              "done: x0 false, x1 false, x2 false\n"
                              "fifos: a0 empty a1 empty a2 empty a3 empty b0 empty b1 empty b2 empty b3 empty\n"
                              "handshake: x0 mask 0 value 0, x1 mask 0 value 0, x2 mask 0 value 0\n"
                              "gsr: x0 held, x1 held, x2 held\n"
                              "gts: x0 released, x1 released, x2 released\n"
                              "pe clock: stopped\n"
                              "interrupt status: 0x00000000\n"
                              "models: x0 none, x1 none, x2 none\n"
                              "stress: off\n")

    def test_help_on_standard_output(self):
        for args in (["--help"], ["mem", "--help"], ["fifo", "pop", "--help"], ["run", "-h"]):
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual((rc, err), (0, ""))
                self.assertTrue(out.startswith("Usage:"), out)
        self.assertIn("mem write PE BANK OFFSET", run("mem", "--help")[1])
        self.assertNotIn("fifo", run("step", "--help")[1])


class Failures(unittest.TestCase):
    """Commands that did not do what they say: exit status 1, the reason on standard error."""

    @classmethod
    def setUpClass(cls):
        cls.good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        cls.other = bitgen("x1-8.bit", "--part", "x1", "--seed", "8")
        cls.bad_sync = bitgen("x1-bad-sync.bit", "--part", "x1", "--bad-header", "sync")

    def test_refusals(self):
        cases = [
            (["program", "x1", self.bad_sync], "program: DONE of x1 is not asserted",
             "** Configuration failed!!  DONE is not asserted!"),
            (["mem", "read", "x0", "2", "0", "1"], "mem read: the library refused the address",
             "Invalid memory:  PE=1 MEM=2"),
            (["mem", "read", "x1", "0", "0x3ffff", "2"], "mem read: the library refused",
             "pass the end of the bank"),
            (["mem", "write", "x2", "0", "0", "-i", "missing.bin"],
             "mem write: cannot open 'missing.bin'", None),
            (["handshake", "x1", "5", "0"], "handshake: MASK 5 is above 3",
             "SetHandshake:  Invalid handshake mask value '5'"),
            (["clock", "200"], "clock: MHZ 200 is outside 0.5 to 100", None),
            (["fifo", "push", "a2", "1", "2"],
             "fifo push: FIFO a2 is full: item 2 (0x0000000000000002) refused", None),
            (["run", "missing.txt"], "run: cannot open 'missing.txt'", None),
            # A PE that holds no configuration reads back 1 bits only.
            (["verify", "x2", self.good], "verify: the readback of x2 holds no preamble", None),
            (["type", "x2"], "type: the readback of x2 holds no preamble", None),
            (["readback", "x2", "-o", "x2.bin"], "readback: the readback holds no preamble", None),
        ]
        for args, reason, message in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual(rc, 1, err)
                self.assertIn("vudor1: " + reason, err)
                if message:
                    self.assertIn(message, err)

    def test_a_file_without_a_bitstream_leaves_the_pe_alone(self):
        rc, out, err = run("program", "x2", "missing.bit")
        self.assertEqual(rc, 1)
        self.assertIn("vudor1: program: no bitstream loaded from 'missing.bit'", err)
        self.assertIn("Couldn't open file", err)
        self.assertNotIn("In OpenBoard()", err)
        rc, out, err = run("run", "-", stdin=f"program x1 {self.good}\nprogram x1 missing.bit\n")
        self.assertEqual(rc, 1)
        self.assertNotIn("Un-configuring", err)

    def test_verify_tells_a_different_stream(self):
        rc, out, err = run("--json", "run", "-",
                           stdin=f"program x1 {self.good}\nverify x1 {self.other}\n")
        verify = objects(out)[1]
        self.assertEqual(rc, 1)
        self.assertFalse(verify["ok"])
        self.assertGreater(verify["bits_differing"], 0)
        self.assertIn("configuration bits differ from", verify["error"])


class Scripts(unittest.TestCase):
    """Scripts that fail in the middle: the commands before ran, none after, status 1."""

    @classmethod
    def setUpClass(cls):
        cls.good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        cls.other = bitgen("x1-8.bit", "--part", "x1", "--seed", "8")

    def script(self, text, name="script.txt"):
        with open(os.path.join(TOOLS["work"], name), "w") as f:
            f.write(text)
        return name

    def test_stops_at_the_first_failure(self):
        cases = [
            ("fifo push a0 1\nmem write x1 0 0 7\nfifo push a0 2\nmem read x1 0 0 1\n", 3),
            (f"program x1 {self.good}\nverify x1 {self.other}\nreset x1 off\n", 2),
            ("step 10\nfifo pop b0\nstep 10\n", 2),
            ("clock 25\n\n# a comment\nhandshake x0 4 0\nclock 30\n", 4),
        ]
        for text, failing in cases:
            with self.subTest(script=text):
                lines = [l for l in text.splitlines() if l and not l.startswith("#")]
                rc, out, err = run("--json", "--quiet", "run", self.script(text))
                results = objects(out)
                self.assertEqual(rc, 1)
                ran = results[:-1]
                self.assertEqual(ran[-1]["line"], failing)
                self.assertFalse(ran[-1]["ok"])
                self.assertTrue(all(r["ok"] for r in ran[:-1]))
                self.assertEqual(len(ran), lines.index(text.splitlines()[failing - 1]) + 1)
                self.assertEqual(results[-1]["command"], "run")
                self.assertEqual((results[-1]["ran"], results[-1]["commands"]), (len(ran), len(lines)))
                self.assertIn(f"script.txt:{failing}: ", err)

    def test_what_ran_before_the_failure_is_on_the_board(self):
        # The failing read is refused; the words written before it were written.
        rc, out, err = run("--quiet", "run", self.script(
            "mem write x1 0 5 0x12345678\nmem read x1 0 5 1\nmem read x1 7 0 1\nmem read x1 0 5 1\n"))
        self.assertEqual((rc, out), (1, "x1 bank 0: 1 word written from offset 0x00000005\n"
                                        "0x12345678\n"))

    def test_a_usage_error_anywhere_runs_nothing(self):
        for text, reason in [
            ("info\nmem read x1 0 0 4\nstep lots\n", "script.txt:3: step: CYCLES 'lots'"),
            ('info\nprogram x1 "unclosed\n', "script.txt:2: a double quote is not closed"),
            ("info\nrun other.txt\n", "script.txt:2: run: a script cannot run a script"),
        ]:
            with self.subTest(script=text):
                rc, out, err = run("run", self.script(text))
                self.assertEqual((rc, out), (2, ""))
                self.assertIn("vudor1: " + reason, err)
                self.assertNotIn("In OpenBoard()", err)

    def test_quoted_words_and_standard_input(self):
        os.makedirs(os.path.join(TOOLS["work"], "a dir"), exist_ok=True)
        shutil.copy(os.path.join(TOOLS["work"], self.good), os.path.join(TOOLS["work"], "a dir", "x1 7.bit"))
        rc, out, err = run("--quiet", "run", "-", stdin='program x1 "a dir/x1 7.bit"  # spaces\n')
        self.assertEqual(rc, 0, err)
        self.assertEqual(out, "x1: configured from a dir/x1 7.bit, DONE asserted; held in GSR\n")


class Usage(unittest.TestCase):
    """Usage errors: exit status 2, a message naming the argument, the board left alone."""

    def test_usage_errors(self):
        cases = [
            ([], "COMMAND is missing"),
            (["frob"], "'frob' is not a command"),
            (["--bogus", "info"], "'--bogus' is not an option"),
            (["info", "now"], "info: unexpected argument 'now'"),
            (["program", "x3", "f.bit"], "program: PE 'x3' is not x0, x1 or x2"),
            (["program", "x1"], "program: FILE is missing"),
            (["readback", "x1"], "readback: -o FILE is missing"),
            (["readback", "x1", "out.bin"], "readback: unexpected argument 'out.bin'"),
            (["mem", "peek"], "mem: 'peek' is not read or write"),
            (["mem", "read", "x1", "0", "0", "abc"], "mem read: COUNT 'abc' is not a number"),
            (["mem", "read", "x1", "0", "0", "-1"], "mem read: COUNT '-1' is not a number from 0"),
            (["mem", "read", "x1", "0", "0", "1", "extra"], "mem read: unexpected argument 'extra'"),
            (["mem", "write", "x1", "0", "0"], "mem write: WORD... or -i FILE is missing"),
            (["mem", "write", "x1", "0", "0", "0x100000000"], "mem write: WORD '0x100000000'"),
            (["fifo", "push", "c0", "1"], "fifo push: FIFO 'c0' is not one of a0 to a3, b0 to b3"),
            (["fifo", "push", "a0", "0x10000000000000000"], "fifo push: ITEM '0x10000000000000000'"),
            (["fifo", "pop", "a0", "two"], "fifo pop: COUNT 'two'"),
            (["clock", "fast"], "clock: MHZ 'fast' is not a number"),
            (["step", "4294967296"], "step: CYCLES '4294967296' is not a number from 0 to 4294967295"),
            (["reset", "x0", "maybe"], "reset: 'maybe' is not on or off"),
            (["handshake", "x0", "1"], "handshake: VALUE is missing"),
            (["--model", "x5=m.so", "info"], "--model 'x5=m.so' is not PE=PATH[:ARGS]"),
            (["--model"], "--model: its value is missing"),
            (["expect", "fifo"], "expect fifo: FIFO is missing"),
            (["expect", "wire", "1"], "expect: 'wire' is not fifo, mem or irq"),
            (["expect", "mem", "x1", "0", "0"], "expect mem: WORD is missing"),
            (["expect", "irq", "1", "-5"], "expect irq: TIMEOUT_MS '-5' is not a number from 0"),
            (["fifo", "pop", "a0", "every"], "fifo pop: COUNT 'every'"),
            (["selftest", "x1=a.bit", "x1=b.bit"], "selftest: a second x1=FILE"),
            (["selftest", "eeprom=lots"], "selftest: eeprom=WORD 'lots' is not a number"),
            (["selftest", "all"], "selftest: 'all' is not x0=FILE, x1=FILE, x2=FILE or eeprom=WORD"),
        ]
        for args, reason in cases:
            with self.subTest(args=args):
                rc, out, err = run(*args)
                self.assertEqual((rc, out), (2, ""))
                self.assertTrue(err.startswith("vudor1: " + reason), err)
                self.assertNotIn("In OpenBoard()", err)


class Models(unittest.TestCase):
    """--model: a PE model in a socket for the whole session."""

    def test_memscale_scales_a_block(self):
        good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        script = (f"clock 25\nmem write x1 0 0 3 1 2 0x80000001\ninfo\nprogram x1 {good}\n"
                  "reset x1 off\nhandshake x1 1 1\nstep 10\nhandshake x1\nmem read x1 1 1 3\ninfo\n")
        rc, out, err = run("--json", "--model", f"x1={TOOLS['model']}:factor=5", "run", "-",
                           stdin=script)
        self.assertEqual(rc, 0, err)
        results = objects(out)
        self.assertEqual(results[7]["value"] & 2, 2, "the model drives its done line")
        self.assertEqual(results[8]["words"], [5, 10, 0x80000005])
        self.assertEqual([(r["models"]["x1"], r["gsr"]["x1"]) for r in (results[2], results[9])],
                         [("waiting", True), ("running", False)])
        self.assertEqual(results[9]["models"], {"x0": "none", "x1": "running", "x2": "none"})

    def test_a_model_that_cannot_be_attached(self):
        rc, out, err = run("--model", "x1=missing-model.so", "info")
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("vudor1: --model x1=missing-model.so: ", err)
        rc, out, err = run("--model", f"x0={TOOLS['model']}:factor=many", "info")
        self.assertEqual(rc, 1)


class Testbench(unittest.TestCase):
    """expect lines, fifo pop all and selftest: a script as a testbench."""

    def test_expect_passes_and_fails_showing_the_difference(self):
        setup = "fifo push a1 5\nmem write x2 1 8 1 2 3\n"
        cases = [
            ("expect fifo a1 5", None, ["0x0000000000000005"], ["0x0000000000000005"]),
            ("expect fifo a1 6", "a1: 1 of 1 item differs: item 1 expected 0x0000000000000006, "
             "seen 0x0000000000000005", ["0x0000000000000006"], ["0x0000000000000005"]),
            ("expect fifo a1 5 7", "a1: 1 of 2 items differs: item 2 expected 0x0000000000000007, "
             "seen nothing (the FIFO ran empty)", ["0x0000000000000005", "0x0000000000000007"],
             ["0x0000000000000005"]),
            ("expect mem x2 1 8 1 2 3", None, [1, 2, 3], [1, 2, 3]),
            ("expect mem x2 1 8 1 9 3 4", "x2 bank 1: 2 of 4 words differ: offset 0x00000009 expected "
             "0x00000009, seen 0x00000002; offset 0x0000000b expected 0x00000004, seen 0x00000000",
             [1, 9, 3, 4], [1, 2, 3, 0]),
            ("expect irq 0", None, 0, 0),
            ("expect irq 0x5a 20", "the interrupt status register reads 0x00000000, not 0x0000005a "
             "within 20 ms", 0x5a, 0),
        ]
        for line, difference, expected, seen in cases:
            with self.subTest(line=line):
                rc, out, err = run("--json", "--quiet", "run", "-", stdin=setup + line + "\ninfo\n")
                results = objects(out)
                expect = results[2]
                self.assertEqual((expect["line"], expect["expected"], expect["seen"], expect["ok"]),
                                 (3, expected, seen, difference is None))
                self.assertEqual(rc, 0 if difference is None else 1)
                if difference:
                    self.assertEqual(expect["error"], difference)
                    self.assertIn(f"vudor1: (standard input):3: {expect['command']}: {difference}\n", err)
                    self.assertEqual(results[-1]["ran"], 3, "the script stops at the expect")
        self.assertIn("x2 bank 1: 3 words from offset 0x00000008 as expected\n",
                      run("--quiet", "run", "-", stdin=setup + "expect mem x2 1 8 1 2 3\n")[1])

    def test_fifo_pop_all(self):
        rc, out, err = run("--json", "--quiet", "run", "-",
                           stdin="fifo pop a2 all\nfifo push a2 -1\nfifo pop a2 all\nfifo pop a2 all\n")
        self.assertEqual(rc, 0, err)
        self.assertEqual([r.get("items") for r in objects(out)[:4]],
                         [[], None, ["0xffffffffffffffff"], []])

    def test_a_designs_interrupt_and_selftest_leave_a_model_as_it_was(self):
        good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        script = (f"program x1 {good}\nreset x1 off\nmem write x1 0 0 3 1 2 0x80000001\n"
                  "selftest\nexpect irq 0\nhandshake x1 1 1\nstep 10\n"
                  "expect mem x1 1 1 5 10 0x80000005\nexpect irq 0x5a\ninfo\n")
        rc, out, err = run("--json", "--quiet", "--model", f"x1={TOOLS['model']}:factor=5", "run", "-",
                           stdin=script)
        self.assertEqual(rc, 0, err)
        results = objects(out)
        self.assertTrue(all(check["ok"] for check in results[3]["checks"]), results[3])
        self.assertEqual((results[8]["expected"], results[8]["seen"]), (0x5a, 0x5a))
        self.assertEqual(results[9]["interrupt_status"], 0x5a)

    def test_selftest_passes_on_the_simulated_board(self):
        good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        rc, out, err = run("--quiet", "selftest", f"x1={good}", "eeprom=0")
        self.assertEqual((rc, err), (0, ""))
        lines = out.splitlines()
        banks = [f"x0 bank {k}" for k in range(2)] + [f"x{n} bank {k}" for n in (1, 2) for k in range(4)] + \
            [f"if bank {k}" for k in range(2)]
        names = ["prom revision", "eeprom", "x1 configuration", "x1 readback"] + \
            [f"memory {b} {p}" for p in ("address in address", "walking ones") for b in banks] + \
            ["memory restored", "fifos after reset"] + [f"handshake x{n}" for n in range(3)] + \
            ["step of 100000 cycles"]
        self.assertEqual([l.split(":")[0] for l in lines[:-1]], ["ok      " + n for n in names])
        self.assertEqual(lines[-1], f"selftest: {len(names)} checks, all passed")
        self.assertIn("ok      step of 100000 cycles: expected step_busy set once started, then clear, "
                      "clock_count 100000; seen step_busy set once started, then clear, clock_count 100000",
                      lines)
        self.assertIn("ok      x1 readback: expected the 3373408 configuration bits of x1-7.bit; seen all of them",
                      lines)

    def test_selftest_keeps_what_the_board_held_and_fails_a_check(self):
        rc, out, err = run("--json", "--quiet", "run", "-", stdin=(
            "mem write x0 1 0x3ffff 0xcafe\nmem write x2 3 0 7\nhandshake x1 2 2\nfifo push b1 9\n"
            "selftest eeprom=0x12345678\n"))
        self.assertEqual(rc, 1)
        selftest = objects(out)[4]
        failed = [c for c in selftest["checks"] if not c["ok"]]
        self.assertEqual(failed, [{"check": "eeprom", "ok": False, "expected": "0x12345678 at both reads",
                                   "seen": "0x00000000 and 0x00000000"}])
        self.assertEqual((selftest["passed"], selftest["failed"]), (len(selftest["checks"]) - 1, 1))
        self.assertIn(f"vudor1: (standard input):5: selftest: 1 of {len(selftest['checks'])} checks failed: eeprom\n", err)
        rc, out, err = run("--json", "--quiet", "run", "-", stdin=(
            "mem write x0 1 0x3ffff 0xcafe\nmem write x2 3 0 7\nhandshake x1 2 2\nselftest\n"
            "expect mem x0 1 0x3ffff 0xcafe\nexpect mem x2 3 0 7\nhandshake x1\n"))
        self.assertEqual(rc, 0, err)
        self.assertEqual((objects(out)[6]["mask"], objects(out)[6]["value"]), (2, 2))


def vcd_changes(path):
    """The value changes of a VCD file: {"vudor1.x1.gsr": [(time, "1"), ...], ...}."""
    names, changes, scopes, time = {}, {}, [], 0
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "$scope":
                scopes.append(words[2])
            elif words[0] == "$upscope":
                scopes.pop()
            elif words[0] == "$var":
                names.setdefault(words[3], []).append(".".join(scopes + [words[4]]))
            elif words[0].startswith("#"):
                time = int(words[0][1:])
            elif words[0][0] in "br" and len(words) == 2:
                for name in names.get(words[1], []):
                    changes.setdefault(name, []).append((time, words[0][1:]))
            elif words[0][0] in "01xz" and not words[0].startswith("$"):
                for name in names.get(words[0][1:], []):
                    changes.setdefault(name, []).append((time, words[0][0]))
    return changes


class Trace(unittest.TestCase):
    """--trace: the session's board lines in a VCD file, complete when vudor1 ends."""

    def test_the_lines_a_session_moves(self):
        rc, out, err = run("--quiet", "--trace", "session.vcd", "run", "-",
                           stdin="reset x1 off\nfifo push a1 5\nfifo pop a1\nhandshake x2 3 1\n")
        self.assertEqual(rc, 0, err)
        changes = vcd_changes(os.path.join(TOOLS["work"], "session.vcd"))
        values = lambda name: [v for _, v in changes[name]]
        self.assertEqual(values("vudor1.x1.gsr")[-2:], ["1", "0"], "held by the open, released")
        self.assertEqual(values("vudor1.x0.gsr")[-1], "1")
        self.assertEqual(values("vudor1.fifo_a1.full")[-2:], ["1", "0"])
        self.assertEqual(values("vudor1.x2.hs_host")[-1].lstrip("0"), "1")
        gsr_off = changes["vudor1.x1.gsr"][-1][0]
        full = changes["vudor1.fifo_a1.full"]
        self.assertLess(gsr_off, full[-2][0], "in the order the commands ran")

    def test_the_bus_and_its_configuration_bits_as_asked(self):
        good = bitgen("x0-8.bit", "--part", "x0", "--seed", "8")
        sizes = {}
        for extra in ([], ["--trace-bits"], ["--trace-no-bus"]):
            with self.subTest(options=extra):
                rc, out, err = run("--quiet", "--trace", "bus.vcd", *extra, "program", "x0", good)
                self.assertEqual(rc, 0, err)
                path = os.path.join(TOOLS["work"], "bus.vcd")
                changes = vcd_changes(path)
                self.assertEqual([v for _, v in changes["vudor1.x0.done"]][-1], "1", "X0 configured")
                self.assertEqual(any(name.startswith("vudor1.bus.") for name in changes),
                                 "--trace-no-bus" not in extra, "the bus scope")
                sizes[tuple(extra)] = os.path.getsize(path)
        self.assertLess(sizes[()] * 20, sizes[("--trace-bits",)],
                        "by default the configuration bits stay off the bus")

    def test_a_trace_that_cannot_be_written(self):
        rc, out, err = run("--trace", "no-such-dir/t.vcd", "info")
        self.assertEqual((rc, out), (1, ""))
        self.assertIn("vudor1: --trace no-such-dir/t.vcd: ", err)
        self.assertNotIn("In OpenBoard()", err)


class Json(unittest.TestCase):
    """Under --json every line of standard output is one JSON object, whatever fails, and
    standard output is valid UTF-8 whatever bytes a file name holds."""

    def objects_of(self, out):
        results = objects(out)
        self.assertTrue(results)
        for r in results:
            self.assertIsInstance(r, dict)
            self.assertIsInstance(r["command"], str)
            self.assertIsInstance(r["ok"], bool)
        return results

    def test_failures_are_objects(self):
        cases = [
            (["frob"], None, 2, "frob", "'frob' is not a command"),
            (["--bogus", "info"], None, 2, "info", "'--bogus' is not an option"),
            ([], None, 2, "vudor1", "COMMAND is missing"),
            (["run", "-"], "info\nstep lots\n", 2, "run", "(standard input):2: step: CYCLES 'lots'"),
            (["--trace", "no-such-dir/t.vcd", "info"], None, 1, "info", "--trace no-such-dir/t.vcd: "),
            (["--model", "x1=missing-model.so", "info"], None, 1, "info",
             "--model x1=missing-model.so: "),
            (["fifo", "pop", "b0"], None, 1, "fifo pop", "FIFO b0 ran empty"),
        ]
        for args, stdin, status, command, error in cases:
            with self.subTest(args=args):
                rc, out, err = run("--json", *args, stdin=stdin)
                self.assertEqual(rc, status, err)
                results = self.objects_of(out)
                self.assertEqual(len(results), 1, out)
                self.assertEqual((results[0]["command"], results[0]["ok"]), (command, False))
                self.assertIn(error, results[0]["error"])
                self.assertIn(error, err)

    def test_help_is_an_object_holding_the_text(self):
        for args, stdin, topic, text_form in [
            (["--help"], None, None, ["--help"]),
            (["mem", "--help"], None, "mem", ["mem", "--help"]),
            (["run", "-"], "fifo --help\n", "fifo", ["fifo", "--help"]),
        ]:
            with self.subTest(args=args):
                rc, out, err = run("--json", *args, stdin=stdin)
                self.assertEqual(rc, 0, err)
                help = self.objects_of(out)[0]
                self.assertEqual((help["command"], help.get("topic"), help["ok"]), ("help", topic, True))
                self.assertEqual(help["text"], run(*text_form)[1])

    def test_file_names_that_are_not_utf8(self):
        name = b"bad-\xff\xfe-\xed\xa0\x80-\xc0\xaf.bit"
        script = work_file("not-utf8.txt", b"program x1 " + name + b"\n")
        for args in (["program", "x1", name], ["run", script]):
            with self.subTest(args=args):
                rc, out, err = run("--json", "--quiet", *args)
                self.assertEqual(rc, 1)
                results = self.objects_of(out)
                self.assertEqual(results[0]["file"], "bad-\ufffd\ufffd-\ufffd\ufffd\ufffd-\ufffd\ufffd.bit")
                self.assertIn("bad-\\xff\\xfe-", results[0]["error"])

    @unittest.skipUnless("--says-stop" in sys.argv, "no Verilator")
    def test_a_models_own_text_goes_to_standard_error(self):
        x0 = bitgen("x0-2.hex", "--part", "x0", "--seed", "2", "--format", "hex")
        rc, out, err = run("--json", "--model", "x0=" + TOOLS["says_stop"], "run", "-",
                           stdin=f"program x0 {x0}\nreset x0 off\nstep 10\ninfo\nreset x0 on\ninfo\n")
        self.assertEqual(rc, 0, err)
        results = self.objects_of(out)
        self.assertEqual([r["command"] for r in results],
                         ["program", "reset", "step", "info", "reset", "info", "run"])
        self.assertIn("says_stop: stopping\n", err)
        self.assertIn(": Verilog $stop\n", err)
        self.assertEqual([results[i]["models"]["x0"] for i in (3, 5)], ["stopped", "running"],
                         "stopped by its $stop, started again by GSR")


class Bounds(unittest.TestCase):
    """Scripts and -i files have a bound, checked before they are read whole; a bad word is
    quoted short; a file name with a NUL and a file whose size reads 0 are not taken for
    others."""

    @classmethod
    def setUpClass(cls):
        usage = run("run", "--help")[1]
        line, script = re.search(r"A line holds at most (\d+) bytes and a script at most\s+(\d+)",
                                 usage).groups()
        cls.line, cls.script = int(line), int(script)
        cls.good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")

    def test_a_sparse_file_of_100_gb(self):
        path = os.path.join(TOOLS["work"], "sparse.bin")
        with open(path, "wb") as f:
            f.truncate(100 << 30)
        try:
            for args, status, error in [
                (["mem", "write", "x1", "0", "0", "-i", "sparse.bin"], 1,
                 "mem write: 'sparse.bin' holds 107374182400 bytes, more than the 1048576"),
                (["run", "sparse.bin"], 2, f"sparse.bin:1: the line is longer than {self.line} bytes"),
            ]:
                with self.subTest(args=args):
                    rc, out, err = run("--quiet", *args)
                    self.assertEqual((rc, out), (status, ""))
                    self.assertTrue(err.startswith("vudor1: " + error), err)
        finally:
            os.remove(path)

    def test_script_limits(self):
        comment = lambda n: "#" * n + "\n"
        full = comment(self.line - 1) * (self.script // self.line - 1)
        full += comment(self.script - len(full) - len("info\n") - 1)
        cases = [
            (comment(self.line) + "info\n", 0, None),
            (comment(self.line + 1) + "info\n", 2, f":1: the line is longer than {self.line} bytes"),
            (full + "info\n", 0, None),
            (full + "#\ninfo\n", 2, f":{full.count(chr(10)) + 2}: the script is longer than {self.script}"),
        ]
        for text, status, error in cases:
            with self.subTest(bytes=len(text), status=status):
                rc, out, err = run("--quiet", "run", "-", stdin=text)
                self.assertEqual(rc, status, err[:200])
                if error:
                    self.assertEqual(out, "")
                    self.assertTrue(err.startswith("vudor1: (standard input)" + error), err[:200])
                else:
                    self.assertTrue(out.startswith("driver: board granted"), out[:200])

    def test_a_long_bad_word_is_quoted_short(self):
        for word, args, stdin in [("9" * 500000, ["run", "-"], "step " + "9" * 500000 + "\n"),
                                  ("9" * 100000, ["step", "9" * 100000], None)]:
            with self.subTest(bytes=len(word), script=bool(stdin)):
                rc, out, err = run(*args, stdin=stdin)
                self.assertEqual(rc, 2)
                self.assertIn(f"step: CYCLES '{word[:100]}...' ({len(word)} bytes) is not a number", err)
                self.assertLess(len(err), 400)

    def test_a_nul_in_a_file_name_runs_nothing(self):
        for line in [f'program x1 "{self.good}\0junk"', f"verify x1 {self.good}\0junk",
                     "readback x1 -o rb.bin\0junk", "mem read x1 0 0 1 -o m.bin\0junk",
                     f"mem write x1 0 0 -i {self.good}\0junk"]:
            with self.subTest(line=line):
                rc, out, err = run("run", "-", stdin=f"info\n{line}\n")
                self.assertEqual((rc, out), (2, ""))
                self.assertIn("(standard input):2: ", err)
                self.assertIn("\\x00junk' holds a NUL character", err)
                self.assertNotIn("In OpenBoard()", err)

    def test_files_whose_size_reads_0_are_read_to_their_end(self):
        # /proc/self/cmdline of vudor1 is its own arguments, each ending in a NUL.
        args = ["--json", "--quiet", "run", "-"]
        while len("\0".join([TOOLS["vudor1"], *args]) + "\0") % 4:
            args.insert(0, "--json")
        cmdline = ("\0".join([TOOLS["vudor1"], *args]) + "\0").encode()
        words = len(cmdline) // 4
        rc, out, err = run(*args, stdin=f"mem write x1 0 0 -i /proc/self/cmdline\nmem read x1 0 0 {words}\n")
        self.assertEqual(rc, 0, err)
        results = objects(out)
        self.assertEqual(results[0]["count"], words)
        self.assertEqual(b"".join(w.to_bytes(4, "little") for w in results[1]["words"]), cmdline)
        rc, out, err = run("run", "/proc/self/status")
        self.assertEqual(rc, 2)
        self.assertIn("vudor1: /proc/self/status:1: 'Name:' is not a command", err)


class FileSizeLimit(unittest.TestCase):
    """A file-size limit fails the write that meets it, and the command with it: exit status 1,
    not the end of the process by SIGXFSZ."""

    def test_writes_past_the_limit(self):
        good = bitgen("x1-7.bit", "--part", "x1", "--seed", "7")
        cases = [
            # the trace meets the limit while x1 is configured, or when it is completed
            (["--trace", "t.vcd", "--trace-bits", "program", "x1", good], 65536, "program",
             "--trace t.vcd: the file could not be written (File too large)"),
            (["--trace", "t.vcd", "step", "1000"], 32768, "step",
             "--trace t.vcd: the file could not be written (File too large)"),
            (["mem", "read", "x1", "0", "0", "65536", "-o", "m.bin"], 65536, "mem read",
             "cannot write 'm.bin': File too large"),
            (["run", "-"], 65536, "readback", "cannot write 'rb.bin': File too large"),
        ]
        for args, limit, command, error in cases:
            with self.subTest(args=args):
                stdin = f"program x1 {good}\nreadback x1 -o rb.bin\n" if args[0] == "run" else None
                rc, out, err = run("--json", "--quiet", *args, stdin=stdin, file_size=limit)
                self.assertEqual(rc, 1, err)
                failed = [r for r in objects(out) if not r["ok"]]
                self.assertEqual(failed[0]["command"], command)
                self.assertIn(error, failed[0]["error"])

    def test_results_past_the_limit(self):
        with open(os.path.join(TOOLS["work"], "results.txt"), "w") as results:
            p = subprocess.run([TOOLS["vudor1"], "--quiet", "mem", "read", "x1", "0", "0", "20000"],
                               stdout=results, stderr=subprocess.PIPE, text=True, cwd=TOOLS["work"],
                               preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536)))
        self.assertEqual(p.returncode, 1)
        self.assertIn("vudor1: standard output could not be written: File too large", p.stderr)


@unittest.skipUnless("--failing-new" in sys.argv, "no preloaded operator new in a sanitized build")
class AllocationFailures(unittest.TestCase):
    """Memory that runs out in a command fails that command, as any refusal does."""

    def test_each_command_refuses(self):
        env = dict(os.environ, LD_PRELOAD=TOOLS["failing_new"], VUDOR1_FAIL_NEW_FROM=str(256 << 10))
        work_file("bank.bin", bytes(1 << 20))
        long_line = work_file("long-line.txt", "# " + "x" * (300 << 10) + "\n")
        cases = [
            (["mem", "read", "x1", "0", "0", "262144"], "mem read"),
            (["readback", "x1", "-o", "rb.bin"], "readback"),
            (["mem", "write", "x1", "0", "0", "-i", "bank.bin"], "mem write"),
            (["run", long_line], "run"),
        ]
        for args, command in cases:
            with self.subTest(args=args):
                rc, out, err = run("--json", "--quiet", *args, env=env)
                self.assertEqual(rc, 1, err)
                results = objects(out)
                self.assertEqual(len(results), 1)
                self.assertEqual((results[0]["command"], results[0]["ok"], results[0]["error"]),
                                 (command, False, "out of memory"))
                self.assertIn(f"vudor1: {command}: out of memory\n", err)
        rc, out, err = run("--json", "--quiet", "run", "-", env=env,
                           stdin="info\nmem read x1 0 0 262144\ninfo\n")
        self.assertEqual(rc, 1)
        self.assertEqual([(r["command"], r["ok"]) for r in objects(out)],
                         [("info", True), ("mem read", False), ("run", False)])


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    for name in ("vudor1", "bitgen", "model", "work"):
        parser.add_argument("--" + name, required=True)
    for name in ("failing-new", "says-stop"):
        parser.add_argument("--" + name)
    known, rest = parser.parse_known_args()
    TOOLS.update({k: os.path.abspath(v) for k, v in vars(known).items() if v})
    shutil.rmtree(TOOLS["work"], ignore_errors=True)
    os.makedirs(TOOLS["work"])
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)
