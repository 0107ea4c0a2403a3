#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The time from the start of `brennock play` to the first sample the device gets.

brennock plays on SDL's disk driver at the pace of the sound (SDL_DISKAUDIODELAY not
set), into a file this script watches: the moment the file first holds a sample that
is not silence is the moment a speaker would have sounded it, give or take the
device's buffer; the moment it first holds any sample, silence too, is when the
device started. Beside it, `brennock --version`, the floor of starting the program
at all. Prints one line per source: the median and the slowest of the runs, in ms.

Usage: first_sample.py BRENNOCK DIR RUNS SOURCE [ARGS]...  (the sources separated by ,)
"""
import os
import statistics
import subprocess
import sys
import time


def first_sound(brennock, directory, args, raw):
    if os.path.exists(raw):
        os.unlink(raw)
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
    env.pop("SDL_DISKAUDIODELAY", None)
    start = time.perf_counter()
    player = subprocess.Popen([brennock, "play"] + args, cwd=directory, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seen = None
    opened = None
    read = 0
    with_file = None
    while seen is None and player.poll() is None:
        if with_file is None:
            try:
                with_file = open(raw, "rb")
            except FileNotFoundError:
                continue
        block = with_file.read()
        if block and opened is None:
            opened = time.perf_counter()
        for at in range(0, len(block) - 1, 2):
            if block[at] or block[at + 1]:
                seen = time.perf_counter()
                break
        read += len(block)
    player.kill()
    player.wait()
    if with_file is not None:
        with_file.close()
    if seen is None:
        raise SystemExit("no sound came from brennock play " + " ".join(args))
    return opened - start, seen - start


def started(brennock):
    start = time.perf_counter()
    subprocess.run([brennock, "--version"], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    brennock, directory, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    sources = " ".join(sys.argv[4:]).split(",")
    raw = os.path.join(directory, "first_sample.raw")
    floor = [started(brennock) for _ in range(runs)]
    print("brennock --version: median %.2f ms, slowest %.2f ms" %
          (statistics.median(floor) * 1000, max(floor) * 1000))
    for source in sources:
        args = source.split()
        both = [first_sound(brennock, directory, args, raw) for _ in range(runs)]
        first = [pair[0] for pair in both]
        sound = [pair[1] for pair in both]
        print("play %s: the device's first buffer after median %.2f ms (slowest %.2f ms), its first sound "
              "after %.2f ms (%.2f ms)" % (source.strip(), statistics.median(first) * 1000, max(first) * 1000,
                                          statistics.median(sound) * 1000, max(sound) * 1000))
    os.unlink(raw)


main()
