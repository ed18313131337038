#!/usr/bin/python3
"""Runs the shell and Python examples of the docs as a reader would.

    run_doc_blocks.py --tree TREE --build BUILD --reader-library LIB --work DIR [DOC...]

Every Markdown file of README.md, docs/ and examples/ (or the DOCs given,
relative to TREE) is read fence by fence, and the fence's info string says
what happens to the block:

    ```sh                 run (also bash, shell)
    ```sh each            run every command on its own, each in a fresh folder
                          (for a list of alternatives that write the same file)
    ```sh skip: REASON    not run, and REASON says why (a display, Wine,
                          minutes of building or benchmarking)
    ```python             run with Debian's /usr/bin/python3, the package and
                          the reader library taken from the tree and the build
    ```c, ```text, ...    not a command: not run
    ```                   refused: a fence says what it holds

So a block added without a mark is run, and one that cannot run here must
say so. Every block runs in a fresh folder laid out as the tree is: links to
the tree's files (so `examples/...`, `bench/...` and `cmake -S .` work),
`build/` with links to the build's files beside a fresh `build/demo/` made
by scripts/demo.sh (what `make demo` leaves), and copies of the small inputs
the docs name (FIXTURES). `kzd` is the build's. `/opt/wirlokzd`, the docs'
install prefix, is one prefix for the whole run, outside these folders, so
that a block building against it follows the block that installs into it,
as on a reader's machine. `python3` found on PATH is a stand-in that fails:
a python3 first on PATH may lack numpy, so the docs name /usr/bin/python3.

A block fails when it exits non-zero or runs past its time, and when it
leaves a new file in the folder that the tree's .gitignore does not cover
(what the same command run in the tree would leave untracked). A failure
names the doc, its section, the line and the command, with the output's end.
The last line is "N passed, N failed, N skipped"; the exit status is 1 on
any failure.
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import textwrap

SHELL = {"sh", "bash", "shell"}
PYTHON = {"python", "py"}
# Debian's interpreter, which has python3-numpy; the README names it.
DEBIAN_PYTHON = "/usr/bin/python3"
INSTALL_PREFIX = "/opt/wirlokzd"
BLOCK_SECONDS = 600
HOW_TO_MARK = ("mark a block that cannot run here ```sh skip: REASON (a display, Wine, minutes of "
               "building or benchmarking), one of alternatives ```sh each; a small input the docs "
               "name is made by FIXTURES in tests/docs/run_doc_blocks.py")

# The inputs the docs' commands name, made once in the order given. Small,
# except where a command names a size (--raw 1920x1080).
FIXTURES = [
    ("take1.kzd", "kzd write take1.kzd --size 64x48 --frames 5 -q"),
    ("render.mov", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 4 "
                   "-c:v prores_ks render.mov"),
    ("in.mov", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 2 "
               "-c:v prores_ks in.mov"),
    ("frames.bgra", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 2 "
                    "-pix_fmt bgra -f rawvideo frames.bgra"),
    ("take.uyvy", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 2 "
                  "-pix_fmt uyvy422 -f rawvideo take.uyvy"),
    ("a.png", "ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=64x48 -frames:v 1 a.png"),
    ("b.png", "cp a.png b.png"),
    ("c.png", "cp a.png c.png"),
    ("shot_0001.png", "cp a.png shot_0001.png"),
    ("shot_0002.png", "cp a.png shot_0002.png"),
]

FENCE = re.compile(r"^\s{0,3}(`{3,}|~{3,})(.*)$")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")


class Block:
    def __init__(self, doc, section, line, info, lines):
        self.doc, self.section, self.line, self.lines = doc, section, line, lines
        words = info.split(None, 1)
        self.language = words[0].lower() if words else ""
        self.marks = words[1].strip() if len(words) > 1 else ""

    def where(self, line=None):
        return f"{self.doc}:{line or self.line} (section \"{self.section}\")"


def doc_files(tree, given):
    if given:
        return given
    found = ["README.md"] if os.path.exists(os.path.join(tree, "README.md")) else []
    for top in ("docs", "examples"):
        for folder, _, names in sorted(os.walk(os.path.join(tree, top))):
            found += sorted(os.path.relpath(os.path.join(folder, name), tree)
                            for name in names if name.endswith(".md"))
    return found


def blocks_of(tree, doc):
    """The fenced blocks of `doc`, each with its section and first line."""
    with open(os.path.join(tree, doc), encoding="utf-8") as f:
        text = f.read().splitlines()
    blocks, section, i = [], doc, 0
    while i < len(text):
        heading, fence = HEADING.match(text[i]), FENCE.match(text[i])
        if heading:
            section = heading.group(1)
        elif fence:
            marker, info = fence.group(1), fence.group(2).strip()
            start, body = i + 1, []
            i += 1
            while i < len(text) and not (text[i].strip().startswith(marker[0] * len(marker))
                                         and text[i].strip().strip(marker[0]) == ""):
                body.append(text[i])
                i += 1
            blocks.append(Block(doc, section, start + 1, info, body))
        i += 1
    return blocks


def commands_of(lines, first_line):
    """(doc line, command text) for each command of a shell block, lines
    ending in a backslash joined to the next; blank and comment lines left out."""
    commands, current, start = [], [], None
    for number, line in enumerate(lines, first_line):
        if not current and (not line.strip() or line.lstrip().startswith("#")):
            continue
        if not current:
            start = number
        current.append(line)
        if not line.rstrip().endswith("\\"):
            commands.append((start, current))
            current = []
    if current:
        commands.append((start, current))
    return commands


class Runner:
    def __init__(self, args):
        self.tree = os.path.abspath(args.tree)
        self.build = os.path.abspath(args.build)
        self.reader_library = os.path.abspath(args.reader_library)
        self.work = os.path.abspath(args.work)
        self.passed = self.failed = self.skipped = 0
        self.folders = 0
        shutil.rmtree(self.work, ignore_errors=True)
        self.bin = os.path.join(self.work, "bin")
        self.prefix_root = os.path.join(self.work, "prefix")
        self.fixtures = os.path.join(self.work, "fixtures")
        for folder in (self.bin, self.prefix_root, self.fixtures):
            os.makedirs(folder)
        os.symlink(os.path.join(self.build, "bin", "kzd"), os.path.join(self.bin, "kzd"))
        with open(os.path.join(self.bin, "python3"), "w") as shim:
            shim.write("#!/bin/sh\necho \"python3 from PATH ($0) is not Debian's: the docs run Python with "
                       f"{DEBIAN_PYTHON}, which has python3-numpy\" >&2\nexit 127\n")
        os.chmod(os.path.join(self.bin, "python3"), 0o755)
        self.environment = dict(os.environ, PATH=self.bin + os.pathsep + os.environ.get("PATH", ""),
                                PYTHONDONTWRITEBYTECODE="1")
        # Without git (a tree from an archive) nothing can be said about what is untracked.
        self.git = shutil.which("git") is not None and subprocess.run(
            ["git", "-C", self.tree, "rev-parse"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0
        self.tree_entries = self.tracked_entries()
        self.make_fixtures()

    def tracked_entries(self):
        """The tree's own top-level files and folders: not what running the
        docs in it may have left there, nor its build folders."""
        if self.git:
            listed = subprocess.run(["git", "-C", self.tree, "ls-files", "--cached", "--others",
                                     "--exclude-standard"], capture_output=True, text=True, check=True).stdout
            tracked = {path.split("/", 1)[0] for path in listed.splitlines()}
            return sorted(name for name in tracked if os.path.lexists(os.path.join(self.tree, name)))
        return sorted(name for name in os.listdir(self.tree)
                      if name != ".git" and not name.startswith("build"))

    def make_fixtures(self):
        for name, command in FIXTURES:
            result = subprocess.run(command, shell=True, cwd=self.fixtures, env=self.environment,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True)
            if result.returncode != 0:
                sys.exit(f"cannot make the input {name} with `{command}`:\n{result.stderr}")

    def fresh_folder(self, label):
        """A folder laid out like the tree, with the fixtures and build/."""
        self.folders += 1
        folder = os.path.join(self.work, f"{self.folders:02d}-{re.sub(r'[^A-Za-z0-9]+', '_', label)}")
        os.makedirs(folder)
        for name in self.tree_entries:
            os.symlink(os.path.join(self.tree, name), os.path.join(folder, name))
        build = os.path.join(folder, "build")
        os.makedirs(build)
        for name in os.listdir(self.build):
            if name != "demo":
                os.symlink(os.path.join(self.build, name), os.path.join(build, name))
        for name in os.listdir(self.fixtures):
            shutil.copy(os.path.join(self.fixtures, name), folder)
        demo = subprocess.run(["scripts/demo.sh", "build"], cwd=folder, env=self.environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if demo.returncode != 0:
            sys.exit(f"scripts/demo.sh failed in {folder}:\n{demo.stdout}{demo.stderr}")
        return folder

    def fail(self, block, line, command, message, output=""):
        self.failed += 1
        print(f"FAILED {block.where(line)}")
        if command:
            print(textwrap.indent(command.rstrip(), "    $ "))
        print(f"  {message}")
        tail = output.strip().splitlines()[-30:]
        if tail:
            print(textwrap.indent("\n".join(tail), "  | "))
        print(f"  ({HOW_TO_MARK})")

    def untracked(self, folder, before):
        """New entries of `folder` that the tree's .gitignore does not cover."""
        if not self.git:
            return []
        left = []
        for name in sorted(set(os.listdir(folder)) - before):
            path = name + "/" if os.path.isdir(os.path.join(folder, name)) else name
            ignored = subprocess.run(["git", "-C", self.tree, "check-ignore", "-q", "--no-index", "--", path])
            if ignored.returncode == 1:
                left.append(path)
        return left

    def run_script(self, block, folder, first_line, lines):
        """Runs `lines` (the doc's lines from `first_line` on) in `folder`;
        returns (doc line of the failing command or None, message, output)."""
        text = "\n".join(lines).replace(INSTALL_PREFIX, self.prefix_root + INSTALL_PREFIX) + "\n"
        failed_line = os.path.join(self.work, "failed-line")
        if os.path.exists(failed_line):
            os.remove(failed_line)
        if block.language in PYTHON:
            script = os.path.join(self.work, "block.py")
            with open(script, "w") as f:
                f.write(text)
            environment = dict(self.environment, PYTHONPATH=os.path.join(self.tree, "python"),
                               KZD_READER_LIBRARY=self.reader_library)
            command = [DEBIAN_PYTHON, script]
        else:
            # One line of prelude, so that the script's line N + 1 is the doc's first_line + N.
            script = os.path.join(self.work, "block.sh")
            with open(script, "w") as f:
                f.write(f"set -eEo pipefail; trap 'echo $((LINENO - 2)) > {shlex.quote(failed_line)}' ERR\n"
                        + text)
            environment = self.environment
            command = ["bash", script]
        try:
            result = subprocess.run(command, cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                    errors="replace", timeout=BLOCK_SECONDS)
        except subprocess.TimeoutExpired as timeout:
            output = timeout.stdout.decode(errors="replace") if timeout.stdout else ""
            return first_line, f"still running after {BLOCK_SECONDS} s", output
        if result.returncode == 0:
            return None, "", result.stdout
        offset = None
        if block.language in PYTHON:
            places = re.findall(r'File "' + re.escape(script) + r'", line (\d+)', result.stdout)
            offset = int(places[-1]) - 1 if places else None
        elif os.path.exists(failed_line):
            with open(failed_line) as f:
                offset = int(f.read().split()[0])
        line = first_line + offset if offset is not None else first_line
        return line, f"exit status {result.returncode}", result.stdout

    def command_at(self, block, line):
        if block.language in PYTHON:
            return block.lines[line - block.line] if 0 <= line - block.line < len(block.lines) else ""
        for start, command in commands_of(block.lines, block.line):
            if start <= line < start + len(command):
                return "\n".join(command)
        return "\n".join(block.lines)

    def run_in(self, block, folder, first_line, lines):
        before = set(os.listdir(folder))
        line, message, output = self.run_script(block, folder, first_line, lines)
        if line is not None:
            self.fail(block, line, self.command_at(block, line), message, output)
            return
        left = self.untracked(folder, before)
        if left:
            self.fail(block, first_line, "\n".join(lines),
                      f"leaves {', '.join(left)} untracked when run in the tree: have the command write "
                      "elsewhere or cover it in .gitignore")
            return
        self.passed += 1
        print(f"ok {block.where(first_line)}")
        shutil.rmtree(folder)

    def run_doc(self, doc):
        for block in blocks_of(self.tree, doc):
            if block.language == "":
                self.fail(block, None, "", "a fence with no language: ```sh to run it here, ```text for what "
                          "is not a command")
            elif block.language not in SHELL | PYTHON:
                continue
            elif block.marks.startswith("skip"):
                reason = block.marks[len("skip"):].lstrip(":").strip()
                if not reason:
                    self.fail(block, None, "", "skipped without a reason: ```sh skip: REASON")
                else:
                    self.skipped += 1
                    print(f"skipped {block.where()}: {reason}")
            elif block.marks == "each" and block.language in SHELL:
                for start, command in commands_of(block.lines, block.line):
                    self.run_in(block, self.fresh_folder(doc), start, command)
            elif block.marks:
                self.fail(block, None, "", f"unknown mark \"{block.marks}\"")
            else:
                self.run_in(block, self.fresh_folder(doc), block.line, block.lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tree", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--reader-library", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("docs", nargs="*")
    args = parser.parse_args()
    runner = Runner(args)
    for doc in doc_files(runner.tree, args.docs):
        runner.run_doc(doc)
    print(f"{runner.passed} passed, {runner.failed} failed, {runner.skipped} skipped")
    if runner.failed == 0:
        shutil.rmtree(runner.work, ignore_errors=True)
    else:
        print(f"(the folders the blocks ran in are kept in {runner.work})")
    return 1 if runner.failed else 0


if __name__ == "__main__":
    sys.exit(main())
