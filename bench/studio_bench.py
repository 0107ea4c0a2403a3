#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# brennock studio's figures, on the game-sized wolf3d sample pair that make_samples
# writes, in headless Chromium as the browser tests drive it:
#   1. the page ready with every chunk listed, from the navigation's start (the
#      request) to the page's own mark once /api/pair is shown (target: 300 ms);
#   2. the first byte of each tune's sound after its request (target: 100 ms);
#   3. a save of a sound text against 'brennock import' of the same text, taking
#      turns (target: within 1.2 times);
#   4. a pair of 500 000 chunks: the page ready, the rows in the document, and the
#      time to draw the rows after a scroll to the end.
# Prints a Markdown table. Usage: bench/studio_bench.py BIN MAKE_SAMPLES [RUNS]
import http.client
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "studio"))
BIN, MAKE_SAMPLES = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 20
sys.argv = [sys.argv[0], BIN, MAKE_SAMPLES]
import studio_browser_test as browser_test  # noqa: E402  (its browser and its skip)

PATH = BIN + ":/usr/bin:/bin"


def start(directory, ext, tmp):
    server = subprocess.Popen([os.path.join(BIN, "brennock"), "studio", ext, "--dir", directory, "--no-browser",
                               "--bank", "genmidi.op2"], cwd=os.path.dirname(directory) or ".",
                              stdout=subprocess.PIPE, env=dict(os.environ, PATH=PATH, TMPDIR=tmp))
    address = server.stdout.readline().decode().split(": ", 1)[1].strip()
    port = int(address.split(":")[2].split("/")[0])
    return server, address, port, address.split("token=")[1]


def stop(server):
    server.terminate()
    server.wait(20)
    server.stdout.close()


def page_ready(driver, address, port, runs):
    driver.get(address)
    times = []
    for _ in range(runs):
        driver.get("http://127.0.0.1:%d/" % port)
        end = time.time() + 120
        while not driver.execute_script("return document.body.dataset.ready === '1'"):
            if time.time() > end:
                raise RuntimeError("the page never got ready")
            time.sleep(0.005)
        times.append(float(driver.execute_script("return document.body.dataset.readyAt")))
    return times


def request(port, token, method, path, body=None, first_byte=False):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    headers = {"Cookie": "brennock_studio=" + token, "Origin": "http://127.0.0.1:%d" % port}
    began = time.perf_counter()
    connection.request(method, path, body=body, headers=headers)
    answer = connection.getresponse()
    if first_byte:
        answer.read(45)  # the WAV header and the first sample's first byte
        elapsed = time.perf_counter() - began
        answer.read()
    else:
        data = answer.read()
        elapsed = time.perf_counter() - began
    connection.close()
    if answer.status != 200:
        raise RuntimeError("%s %s: %d" % (method, path, answer.status))
    return elapsed, (None if first_byte else data)


def huge_pair(directory, chunks):
    os.makedirs(directory)
    header = struct.pack("<%dI" % (chunks + 1), *[4 * i for i in range(chunks + 1)])
    with open(os.path.join(directory, "audiohed.BIG"), "wb") as f:
        f.write(header)
    with open(os.path.join(directory, "audiot.BIG"), "wb") as f:
        f.write(b"\x01\x00\x00\x00" * chunks)


def main():
    work = tempfile.mkdtemp(prefix="studio-bench-")
    tmp = os.path.join(work, "tmp")
    os.mkdir(tmp)
    subprocess.run([MAKE_SAMPLES, work], check=True, capture_output=True)
    profile = tempfile.mkdtemp(prefix="studio-bench-profile-")
    driver = browser_test.browser(profile)
    rows = []
    try:
        game = os.path.join(work, "wolf3d")
        server, address, port, token = start(game, "WL6", tmp)
        ready = page_ready(driver, address, port, RUNS)
        rows.append(("page ready, 289 chunks listed (ms, median / max of %d)" % RUNS,
                     "%.0f / %.0f" % (statistics.median(ready), max(ready)), "300"))
        listing = json.loads(request(port, token, "GET", "/api/pair")[1])
        tunes = [c["number"] for c in listing["chunks"] if c["kind"] == "music"]
        first = [request(port, token, "GET", "/api/chunk/wav?chunk=%d" % n, first_byte=True)[0] * 1000
                 for n in tunes for _ in range(3)]
        rows.append(("first sound byte of a tune (ms, median / max over %d tunes x 3)" % len(tunes),
                     "%.1f / %.1f" % (statistics.median(first), max(first)), "100"))
        # A save of a text against import of the same text, taking turns.
        text = request(port, token, "GET", "/api/chunk/text?chunk=adlib:SELECTWPNSND")[1]
        with open(os.path.join(work, "sound.txt"), "wb") as f:
            f.write(text)
        saves, imports = [], []
        for _ in range(RUNS):
            fingerprint = json.loads(request(port, token, "GET", "/api/pair")[1])["fingerprint"]
            began = time.perf_counter()
            _, made = request(port, token, "POST", "/api/candidate?chunk=adlib:SELECTWPNSND&format=text", text)
            request(port, token, "POST", "/api/save",
                    json.dumps({"id": json.loads(made)["id"], "fingerprint": fingerprint}).encode())
            saves.append((time.perf_counter() - began) * 1000)
            began = time.perf_counter()
            subprocess.run([os.path.join(BIN, "brennock"), "import", "sound.txt", "WL6", "--chunk",
                            "adlib:SELECTWPNSND", "--dir", "wolf3d"], cwd=work, check=True, capture_output=True,
                           env=dict(os.environ, PATH=PATH, TMPDIR=tmp))
            imports.append((time.perf_counter() - began) * 1000)
        rows.append(("save of a sound text / brennock import of it (ms, medians of %d)" % RUNS,
                     "%.1f / %.1f = %.2fx" % (statistics.median(saves), statistics.median(imports),
                                              statistics.median(saves) / statistics.median(imports)), "1.2x"))
        stop(server)

        big = os.path.join(work, "big")
        huge_pair(big, 500000)
        server, address, port, token = start(big, "BIG", tmp)
        ready = page_ready(driver, address, port, 3)
        in_document = driver.execute_script("return document.querySelectorAll('#list .row').length")
        drawn = driver.execute_script(
            "const l = document.getElementById('list'); const began = performance.now();"
            "l.scrollTop = l.scrollHeight; drawRows(); return performance.now() - began;")
        last = driver.execute_script(
            "return Math.max(...[...document.querySelectorAll('#list .row[data-chunk]')].map(r => +r.dataset.chunk))")
        rows.append(("500 000 chunks: page ready (ms, median of 3)", "%.0f" % statistics.median(ready), "-"))
        rows.append(("500 000 chunks: rows in the document; rows drawn after a scroll to the end (ms)",
                     "%d; %.1f (last row shown: %d)" % (in_document, drawn, last), "-"))
        stop(server)
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    print("| brennock studio | figure | target |")
    print("| --- | --- | --- |")
    for what, figure, target in rows:
        print("| %s | %s | %s |" % (what, figure, target))


if __name__ == "__main__":
    main()
