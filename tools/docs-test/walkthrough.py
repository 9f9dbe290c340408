#!/usr/bin/env python3
"""Runs the walk-through of a page of docs/ as a reader would, against one build.

    walkthrough.py --source DIR --build DIR [--needs PROGRAM]... PAGE.md

The walk-through is the page's fenced blocks whose info string is `sh walkthrough`, in order (a
renderer shows them as sh; the word after the language stays in the source). The page's other
code (indented blocks, plain ```sh blocks, ```cmake, ```java, ...) is shown, not run. Each
block runs with bash (-e, -o pipefail), in a fresh copy of the source tree (without build/,
dist/ and .git), one after the other in the same folder, so that what one block makes the next
can use. The pages name the build the README's commands make, build/default; this script puts
BUILD in its place, so any build can be tested.

Every command of a block must end with status 0. An indented block that follows a walk-through
block (blank lines between them only) is what the block prints on standard output: the lines
must be its standard output, line for line (blank lines at its end aside), where a line `...`
stands for any number of lines.

Where a program (or an absolute path) in --needs is not installed, the test is skipped (status
77), saying which.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
FENCE = re.compile(r"^```(.*?)\s*$")
WALKTHROUGH = "sh walkthrough"


def walkthrough(text):
    """The page's walk-through blocks as (line number, commands, expected output or None)."""
    lines = text.splitlines()
    blocks, i = [], 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start, tag, body = i + 1, m.group(1), []
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            body.append(lines[i])
            i += 1
        i += 1  # the closing fence
        if tag != WALKTHROUGH:
            continue
        j = i
        while j < len(lines) and not lines[j].strip():
            j += 1
        expected = []
        while j < len(lines) and (lines[j].startswith("    ") or not lines[j].strip()):
            expected.append(lines[j][4:])
            j += 1
        while expected and not expected[-1].strip():
            expected.pop()
        blocks.append((start, "\n".join(body) + "\n", expected or None))
    return blocks


def matches(expected, got):
    """Whether the lines got are the lines expected, each `...` standing for any lines."""
    if not expected:
        return not got
    if expected[0] == "...":
        return any(matches(expected[1:], got[k:]) for k in range(len(got) + 1))
    return bool(got) and got[0].rstrip() == expected[0].rstrip() and matches(expected[1:], got[1:])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--source", required=True, help="the project's source tree")
    parser.add_argument("--build", required=True, help="the build the commands run against")
    parser.add_argument("--needs", action="append", default=[],
                        help="a program (or a file, by its absolute path) the page needs")
    parser.add_argument("page", help="the page, e.g. docs/cosim.md")
    args = parser.parse_args()

    missing = [p for p in args.needs if not (os.path.isabs(p) and os.path.exists(p) or shutil.which(p))]
    if missing:
        print(f"SKIPPED: {' and '.join(missing)} not installed; {args.page} needs them")
        return SKIPPED

    page = os.path.join(args.source, args.page)
    with open(page, encoding="utf-8") as f:
        blocks = walkthrough(f.read())
    if not blocks:
        print(f"{args.page} holds no ```{WALKTHROUGH} block: nothing of it would be tested")
        return 1

    source, build = os.path.abspath(args.source), os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="vudor1-docs-")
    tree = os.path.join(work, "javatv1")
    shutil.copytree(source, tree, symlinks=True,
                    ignore=lambda d, names: {"build", "dist", ".git"} if d == source else set())
    failed = False
    try:
        for line, commands, expected in blocks:
            script = commands.replace("build/default", build)
            where = f"{args.page}:{line}"
            p = subprocess.run(
                ["bash", "-e", "-o", "pipefail", "-c",
                 "trap 'echo \"the command failed: $BASH_COMMAND\" >&2' ERR\n" + script],
                cwd=tree, capture_output=True, text=True, timeout=900)
            problem = None
            if p.returncode != 0:
                problem = f"ended with status {p.returncode}"
            elif expected is not None and not matches(expected, p.stdout.rstrip("\n").splitlines()):
                problem = "printed other than the page says:\n" + "\n".join(expected)
            if problem:
                failed = True
                print(f"FAILED {where}:\n{commands}... {problem}\n"
                      f"--- standard output\n{p.stdout}--- standard error\n{p.stderr}")
                break  # the blocks after it build on it
            print(f"ok {where}: {commands.splitlines()[0]}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if failed:
        return 1
    print(f"the {len(blocks)} blocks of {args.page} ran as the page says")
    return 0


if __name__ == "__main__":
    sys.exit(main())
