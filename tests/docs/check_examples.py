#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every example of README.md and the manual pages and compares what it prints.

An example is a block of lines that start with a prompt "$ " (a command) followed by
what the command prints, as the documents show a session:

    $ brennock list WL6
    AUDIOHED.WL6 and AUDIOT.WL6: 289 chunks, ...
    ...

In README.md the blocks are the indented ones and the fenced ones; in a manual page
the .EX/.EE and .nf/.fi blocks, groff's escapes read as the page renders them. Each
document runs in a scratch directory of its own, its examples in order, as a reader
who follows them along: the project's sample data is made there first
(make_samples), and freedoom's WADs are where Debian puts them. A comment just before
a block says where it runs and what the reader has at hand that the text only names,
in the document's own comment syntax:

    <!-- example: cd wolf3d; cp ../tunes/d_runnin.mid mytune.mid -->
    .\\" example: cp sample.mus song.mus

A command runs through bash in the directory the previous one left, with the built
programs first on PATH, standard output and standard error both on one terminal
(a pseudo-terminal), so that the lines come in the order a user sees them; a carriage
return and an erase to the line's end act as they do on a terminal. Expected lines
must equal the printed ones (trailing blanks aside), but for a line "..." that stands
for any number of lines, and for the build date in the programs' banners. A block of
commands without prompts, one a line, runs when a comment says where: each command
must succeed. A command whose program the reader plays by hand ("editor") is
skipped.

Usage: check_examples.py BIN_DIR MAKE_SAMPLES DOCUMENT...
Exit status: 0 when every example prints what it shows, 1 otherwise, 77 (skipped)
without freedoom's WADs.
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import termios

HANDS_ON = {"editor"}
WADS = "/usr/share/games/doom"
BANNER_DATE = re.compile(r"\b(build (?:from|form)) [A-Z][a-z]{2} [ 0-9]\d \d{4}\b")


def groff_text(line):
    for escape, text in (("\\-", "-"), ("\\(aq", "'"), ("\\(lq", '"'), ("\\(rq", '"'),
                         ("\\(dq", '"'), ("\\e", "\\"), ("\\&", "")):
        line = line.replace(escape, text)
    return line


def blocks_of_markdown(text):
    """(setup, lines) for every block of README.md that holds a prompt."""
    lines = text.split("\n")
    found = []
    setup = None
    i = 0
    while i < len(lines):
        line = lines[i]
        directive = re.match(r"^\s*<!-- example: (.*) -->\s*$", line)
        if directive:
            setup = directive.group(1)
            i += 1
            continue
        fence = re.match(r"^(\s*)```", line)
        if fence:
            j = i + 1
            while j < len(lines) and not re.match(r"^\s*```", lines[j]):
                j += 1
            body = [l[len(fence.group(1)):] for l in lines[i + 1:j]]
            i = j + 1
        elif re.match(r"^ {4,}\S", line) and (i == 0 or lines[i - 1].strip() == ""):
            indent = len(line) - len(line.lstrip(" "))
            j = i
            while j < len(lines) and (lines[j].startswith(" " * indent) or lines[j].strip() == ""):
                j += 1
            while j > i and lines[j - 1].strip() == "":
                j -= 1
            body = [l[indent:] for l in lines[i:j]]
            i = j
        else:
            if line.strip():
                setup = setup if line.lstrip().startswith("<!--") else None
            i += 1
            continue
        if any(l.startswith("$ ") for l in body) or setup is not None:
            found.append((setup, body))
        setup = None
    return found


def blocks_of_manual(text):
    """(setup, lines) for every .EX/.EE and .nf/.fi block of a page that holds a prompt."""
    found = []
    setup = None
    body = None
    for line in text.split("\n"):
        directive = re.match(r'^\.\\" example: (.*)$', line)
        if directive:
            setup = directive.group(1)
        elif line in (".EX", ".nf"):
            body = []
        elif line in (".EE", ".fi") and body is not None:
            if any(l.startswith("$ ") for l in body) or setup is not None:
                found.append((setup, body))
            body = None
            setup = None
        elif body is not None and not line.startswith("."):
            body.append(groff_text(line))
    return found


class Terminal:
    """One bash session of a reader, its output on a pseudo-terminal: each command's
    output is read up to a marker line that the session prints after it, with the
    command's status, which the session keeps as $? for the next command."""

    MARKER = "@@example-done@@"

    def __init__(self, cwd, env):
        leader, follower = pty.openpty()
        attributes = termios.tcgetattr(follower)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(follower, termios.TCSANOW, attributes)
        self.process = subprocess.Popen(["bash", "--norc", "--noprofile"], cwd=cwd, env=env,
                                        stdin=subprocess.PIPE, stdout=follower, stderr=follower, close_fds=True)
        os.close(follower)
        self.leader = leader
        self.pending = b""

    def run(self, command):
        """What the terminal shows of command's output, and its exit status."""
        script = (command + "\n__status=$?; printf '\\n%s %d\\n' " + self.MARKER + " $__status; (exit $__status)\n")
        self.process.stdin.write(script.encode())
        self.process.stdin.flush()
        end = re.compile(rb"\r?\n" + self.MARKER.encode() + rb" (\d+)\r?\n")
        while not end.search(self.pending):
            ready, _, _ = select.select([self.leader], [], [], 600)
            if not ready:
                raise RuntimeError("no end of: " + command)
            self.pending += os.read(self.leader, 65536)
        found = end.search(self.pending)
        raw, self.pending = self.pending[:found.start()], self.pending[found.end():]
        shown = screen_lines(raw.decode("utf-8", "replace"))
        while shown and shown[-1] == "":
            shown.pop()
        return shown, int(found.group(1))

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        os.close(self.leader)


def screen_lines(text):
    """The lines a terminal is left showing: \\r returns to the line's start, ESC [K
    erases to its end, and the terminal's own \\r\\n ends a line."""
    shown = []
    for raw_line in text.replace("\r\n", "\n").split("\n"):
        line, column = [], 0
        for part in re.split(r"(\r|\x1b\[K)", raw_line):
            if part == "\r":
                column = 0
            elif part == "\x1b[K":
                del line[column:]
            else:
                for character in part:
                    if column < len(line):
                        line[column] = character
                    else:
                        line.append(character)
                    column += 1
        shown.append("".join(line))
    if shown and shown[-1] == "":
        shown.pop()
    return [line.rstrip() for line in shown]


def matches(expected, got):
    """Whether got fits expected, "..." standing for any lines (tried in order)."""
    if not expected:
        return not got
    if expected[0] == "...":
        return any(matches(expected[1:], got[k:]) for k in range(len(got) + 1))
    return bool(got) and BANNER_DATE.sub(r"\1 DATE", expected[0]) == BANNER_DATE.sub(r"\1 DATE", got[0]) \
        and matches(expected[1:], got[1:])


def sessions(block):
    """(command, expected lines) for each prompt of a block; a block without prompts is
    a list of commands, one a line, that print what they may."""
    if not any(line.startswith("$ ") for line in block):
        return [[line, None] for line in block if line.strip()]
    result = []
    for line in block:
        if line.startswith("$ "):
            result.append([line[2:], []])
        elif result:
            result[-1][1].append(line)
    for entry in result:
        entry[1] = [line.rstrip() for line in entry[1]]
        while entry[1] and entry[1][-1] == "":
            entry[1].pop()
    return result


def run_document(path, bin_dir, make_samples):
    text = open(path, encoding="utf-8").read()
    blocks = blocks_of_manual(text) if re.search(r"\.\d$", path) else blocks_of_markdown(text)
    scratch = tempfile.mkdtemp(prefix="examples-")
    # play on SDL's disk driver into /dev/null as fast as it takes the samples: the
    # machine that runs the examples need have no sound device, and a tune of the road
    # takes no minute of the test.
    env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin", LC_ALL="C.UTF-8", TERM="dumb", COLUMNS="200",
               SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="/dev/null", SDL_DISKAUDIODELAY="0")
    failures = 0
    try:
        subprocess.run([make_samples, "."], cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        terminal = Terminal(scratch, env)
        for setup, block in blocks:
            if setup:
                shown, status = terminal.run(setup)
                if status != 0:
                    print(f"FAIL {path}: the setup '{setup}' failed:\n    " + "\n    ".join(shown))
                    failures += 1
                    continue
            for command, expected in sessions(block):
                program = command.split()[0] if command.split() else ""
                if program in HANDS_ON:
                    continue
                got, status = terminal.run(command)
                if expected is not None and not matches(expected, got):
                    failures += 1
                    print(f"FAIL {path}: $ {command}\n  shown:\n    " + "\n    ".join(expected) +
                          "\n  printed:\n    " + "\n    ".join(got))
                elif expected is None and status != 0:
                    failures += 1
                    print(f"FAIL {path}: {command} exited with {status}:\n    " + "\n    ".join(got))
        terminal.close()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    count = sum(len(sessions(block)) for _, block in blocks)
    print(f"{path}: {count} commands in {len(blocks)} examples, {failures} not as shown")
    return failures


def main():
    bin_dir, make_samples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    documents = [os.path.abspath(document) for document in sys.argv[3:]]
    if not os.path.exists(os.path.join(WADS, "freedoom2.wad")):
        print("freedoom's WADs are not installed (Debian package freedoom): the examples use them")
        return 77
    failures = sum(run_document(document, bin_dir, make_samples) for document in documents)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
