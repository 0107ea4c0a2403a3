#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# brennock studio's page in a real browser: headless Chromium driven through
# chromedriver (Debian's chromium, chromium-driver and python3-selenium), started here
# with a fresh profile and kept off the network, on the game-shaped sample pair. What
# the page does is compared with what brennock import, render and kestrum do on copies
# of the same pair. Exit status 77 (skipped) when the browser or its driver is missing.
#
# studio_browser_test.py BIN_DIR MAKE_SAMPLES [--screenshot PNG]
import base64
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SKIPPED = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
except ImportError:
    # Debian's python3-selenium, when the tests run under another python3.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        from selenium import webdriver
    except ImportError:
        skip("python3-selenium is not installed (Debian package python3-selenium)")
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
if not os.access(CHROMIUM, os.X_OK):
    skip("chromium is not installed (Debian package chromium)")
if not os.access(DRIVER, os.X_OK):
    skip("chromedriver is not installed (Debian package chromium-driver)")

BIN = os.path.abspath(sys.argv[1])
MAKE_SAMPLES = os.path.abspath(sys.argv[2])
SCREENSHOT = sys.argv[sys.argv.index("--screenshot") + 1] if "--screenshot" in sys.argv else None
TOOLS_PATH = BIN + ":/usr/bin:/bin"


def run(args, cwd, ok=(0,)):
    done = subprocess.run(args, cwd=cwd, capture_output=True, env=dict(os.environ, PATH=TOOLS_PATH))
    if done.returncode not in ok:
        raise AssertionError("%s: status %d\n%s%s" % (args, done.returncode, done.stdout.decode(), done.stderr.decode()))
    return done.stdout.decode()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless=new", "--user-data-dir=" + profile, "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-default-apps", "--disable-extensions",
                 "--no-first-run", "--no-default-browser-check", "--disable-domain-reliability",
                 "--disable-client-side-phishing-detection", "--disable-breakpad", "--metrics-recording-only",
                 "--safebrowsing-disable-auto-update", "--password-store=basic", "--use-mock-keychain",
                 "--disable-features=Translate,OptimizationHints,MediaRouter,DialMediaRouteProvider",
                 "--autoplay-policy=no-user-gesture-required", "--mute-audio", "--window-size=1400,900",
                 "--disable-gpu", "--disable-dev-shm-usage"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return webdriver.Chrome(service=Service(DRIVER, service_args=["--log-level=OFF"]), options=options)


class Studio(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.profile = tempfile.mkdtemp(prefix="studio-browser-")
        cls.driver = browser(cls.profile)
        cls.driver.set_script_timeout(30)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="studio-test-")
        run([MAKE_SAMPLES, self.dir], self.dir)
        # The game's pair under the names kestrum takes (it reads them in lower case).
        self.game = os.path.join(self.dir, "game")
        os.mkdir(self.game)
        shutil.copy(os.path.join(self.dir, "wolf3d", "AUDIOHED.WL6"), os.path.join(self.game, "audiohed.WL6"))
        shutil.copy(os.path.join(self.dir, "wolf3d", "AUDIOT.WL6"), os.path.join(self.game, "audiot.WL6"))
        self.tmp = os.path.join(self.dir, "tmp")
        os.mkdir(self.tmp)
        self.server = subprocess.Popen(
            [os.path.join(BIN, "brennock"), "studio", "WL6", "--dir", "game", "--no-browser", "--bank", "genmidi.op2"],
            cwd=self.dir, stdout=subprocess.PIPE, env=dict(os.environ, PATH=TOOLS_PATH, TMPDIR=self.tmp))
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("brennock studio: http://127.0.0.1:"), line)
        self.address = line.split(": ", 1)[1].strip()
        self.port = int(self.address.split(":")[2].split("/")[0])
        self.token = self.address.split("token=")[1]

    def tearDown(self):
        self.server.terminate()
        self.server.wait(20)
        self.server.stdout.close()
        self.assertEqual(os.listdir(self.tmp), [], "work files left")
        shutil.rmtree(self.dir, ignore_errors=True)

    # ---- helpers ----
    def pair(self):
        return read(os.path.join(self.game, "audiohed.WL6")) + read(os.path.join(self.game, "audiot.WL6"))

    def copy_pair(self, name):
        copy = os.path.join(self.dir, name)
        os.mkdir(copy)
        for f in ("audiohed.WL6", "audiot.WL6"):
            shutil.copy(os.path.join(self.game, f), os.path.join(copy, f))
        return copy

    def same_pair(self, other):
        for f in ("audiohed.WL6", "audiot.WL6"):
            self.assertEqual(read(os.path.join(self.game, f)), read(os.path.join(other, f)), f)

    def wait(self, script, seconds=20, *args):
        end = time.time() + seconds
        while time.time() < end:
            value = self.driver.execute_script(script, *args)
            if value:
                return value
            time.sleep(0.05)
        shown = self.driver.execute_script("return document.getElementById('message').textContent")
        raise AssertionError("never came true: " + script + "\nthe page says: " + shown)

    def open_page(self):
        self.driver.get(self.address)
        self.assertEqual(self.driver.current_url, "http://127.0.0.1:%d/" % self.port)  # the token left the address
        self.wait("return document.body.dataset.ready === '1'")
        self.driver.execute_script("document.getElementById('message').textContent = ''")

    def choose(self, name):
        box = self.driver.find_element(By.ID, "filter")
        box.clear()
        box.send_keys(name)
        row = self.wait("return [...document.querySelectorAll('#list .row[data-chunk]')]"
                        ".find(r => r.children[1].textContent === arguments[0])", 20, name)
        row.click()
        self.wait("return document.getElementById('detail-title').textContent.startsWith(arguments[0])", 20, name)

    def set_editor(self, text):
        self.driver.execute_script("const e = document.getElementById('editor'); e.value = arguments[0];"
                                   "e.dispatchEvent(new Event('input'));", text)

    def message(self):
        return self.driver.find_element(By.ID, "message").text

    def edited_text(self, name):
        text = self.wait("const e = document.getElementById('editor'); return !e.closest('[hidden]') && e.value")
        lines = text.split("\n")
        samples = [i for i, line in enumerate(lines) if line.startswith("0x")]
        lines[samples[2]] = "0x11" + lines[samples[2]][4:]
        return "\n".join(lines)

    # ---- the tests ----
    def test_the_page_lists_every_chunk_with_its_name(self):
        self.open_page()
        listed = json.loads(run([os.path.join(BIN, "brennock"), "list", "WL6", "--dir", "game", "--json"], self.dir))
        prefixes = {1: "pc:", 2: "adlib:", 3: "digitized:", 4: ""}
        wanted = [(prefixes.get(c.get("section"), "") + c["name"]) if c["name"] else "" for c in listed["chunks"]]
        # The list holds only the rows in sight: scrolled from top to bottom, it shows each.
        seen = {}
        self.driver.execute_script("document.getElementById('list').scrollTop = 0")
        while True:
            rows = self.driver.execute_script(
                "return [...document.querySelectorAll('#list .row[data-chunk]')]"
                ".map(r => [Number(r.dataset.chunk), r.children[1].textContent])")
            for number, name in rows:
                seen[number] = name
            done = self.driver.execute_script(
                "const l = document.getElementById('list'); const before = l.scrollTop;"
                "l.scrollTop += l.clientHeight; l.dispatchEvent(new Event('scroll')); return l.scrollTop === before")
            if done:
                break
        self.assertEqual([seen.get(i) for i in range(len(wanted))], wanted)
        self.assertLess(self.driver.execute_script("return document.querySelectorAll('#list .row').length"), 120)

    def test_a_tune_plays_as_long_as_render_makes_it_and_the_play_head_moves(self):
        run([os.path.join(BIN, "brennock"), "render", "WL6:GETTHEM_MUS", "getthem.wav", "--dir", "game"], self.dir)
        wav = read(os.path.join(self.dir, "getthem.wav"))
        rendered_seconds = (len(wav) - 44) / 2 / 49716
        self.open_page()
        self.choose("GETTHEM_MUS")
        self.driver.find_element(By.ID, "play").click()
        duration = self.wait("const p = document.getElementById('player');"
                             "return p.currentTime > 0 && isFinite(p.duration) && p.duration")
        # render's samples, then silence up to the ring-out's bound (5 s at most), as the
        # stream's length goes before render knows when the voices have faded.
        self.assertGreaterEqual(duration, rendered_seconds - 0.002)
        self.assertLessEqual(duration, rendered_seconds + 5.002)
        first = self.wait("const h = document.getElementById('play-head');"
                          "return h.style.display === 'block' && parseFloat(h.style.left) > 0 && h.style.left")
        time.sleep(0.3)
        later = self.driver.execute_script("return document.getElementById('play-head').style.left")
        self.assertGreater(float(later.rstrip("px")), float(first.rstrip("px")))
        # Space stops it.
        self.driver.find_element(By.TAG_NAME, "body").send_keys(" ")
        self.wait("return document.getElementById('player').paused")

    def test_a_saved_text_writes_what_import_writes_and_undo_puts_the_pair_back(self):
        before = self.pair()
        self.open_page()
        self.choose("adlib:SELECTWPNSND")
        edited = self.edited_text("adlib:SELECTWPNSND")
        by_import = self.copy_pair("by-import")
        with open(os.path.join(self.dir, "edited.txt"), "w") as f:
            f.write(edited)
        run([os.path.join(BIN, "brennock"), "import", "edited.txt", "WL6", "--chunk", "adlib:SELECTWPNSND",
             "--dir", by_import], self.dir)
        # An error is shown at its line as it is typed.
        broken = edited.split("\n")
        bad_line = next(i for i, line in enumerate(broken) if line.startswith("0x")) + 1
        broken[bad_line - 1] = "0xZZ"
        self.set_editor("\n".join(broken))
        self.wait("const bad = document.querySelector('#editor-lines .bad');"
                  "return bad && bad.textContent.trim() === String(arguments[0])", 20, bad_line)
        self.set_editor(edited)
        self.wait("return document.querySelector('#editor-lines .bad') === null &&"
                  "document.getElementById('editor-errors').children.length === 0")
        self.driver.find_element(By.ID, "save").click()
        self.wait("return document.getElementById('message').textContent.startsWith('saved')")
        self.same_pair(by_import)
        self.driver.find_element(By.ID, "undo").click()
        self.wait("return document.getElementById('message').textContent.startsWith('undone')")
        self.assertEqual(self.pair(), before)

    def test_a_dropped_midi_file_replaces_the_tune_as_import_does(self):
        self.open_page()
        self.choose("GETTHEM_MUS")
        by_import = self.copy_pair("by-import")
        run([os.path.join(BIN, "brennock"), "import", "sample.mid", "WL6", "--chunk", "GETTHEM_MUS",
             "--dir", by_import], self.dir)
        midi = base64.b64encode(read(os.path.join(self.dir, "sample.mid"))).decode()
        self.driver.execute_script(
            "const bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));"
            "const files = new DataTransfer(); files.items.add(new File([bytes], 'sample.mid'));"
            "const row = document.querySelector('#list .row[data-chunk]');"
            "row.dispatchEvent(new DragEvent('drop', {bubbles: true, dataTransfer: files}));", midi)
        self.wait("return !document.getElementById('candidate-box').hidden")
        self.driver.find_element(By.ID, "candidate-hear").click()
        self.wait("const p = document.getElementById('player'); return p.currentTime > 0")
        self.driver.find_element(By.ID, "candidate-save").click()
        self.wait("return document.getElementById('message').textContent.startsWith('saved')")
        self.same_pair(by_import)

    def test_a_save_after_kestrum_rewrote_the_pair_is_refused_and_the_page_shows_the_new_pair(self):
        self.open_page()
        self.choose("adlib:HITWALLSND")
        edited = self.edited_text("adlib:HITWALLSND")
        self.set_editor(edited)
        with open(os.path.join(self.game, "new.bin"), "wb") as f:
            f.write(bytes([1, 0, 0, 0, 0, 0, 0x20, 0]))
        run([os.path.join(BIN, "kestrum"), "WL6", "-r", "new.bin", "1"], self.game, ok=(1,))  # 1: kestrum's success
        os.remove(os.path.join(self.game, "new.bin"))
        rewritten = self.pair()
        self.driver.find_element(By.ID, "save").click()
        self.wait("return document.getElementById('message').textContent.includes('changed on disk')")
        self.assertEqual(self.pair(), rewritten)
        self.wait("return studio.pair.chunks[1].size === 8")
        self.choose("pc:SELECTWPNSND")
        self.assertIn("8 bytes", self.driver.find_element(By.ID, "detail-title").text)

    def test_refusals_write_nothing(self):
        before = self.pair()
        cookie = "brennock_studio=" + self.token
        here = "127.0.0.1:%d" % self.port
        cases = [
            ("no token", "GET", "/api/pair", {"Host": here}, b"", 403),
            ("another Host", "GET", "/api/pair", {"Host": "evil.example:%d" % self.port, "Cookie": cookie}, b"", 421),
            ("a cross-origin POST", "POST", "/api/undo",
             {"Host": here, "Cookie": cookie, "Origin": "http://evil.example"}, b'{"fingerprint":"x"}', 403),
            ("an oversize upload", "POST", "/api/candidate?chunk=GETTHEM_MUS&format=mid",
             {"Host": here, "Cookie": cookie, "Origin": "http://" + here}, b"M" * ((1 << 20) + 1), 413),
            ("a path in a parameter", "GET", "/api/chunk/raw?chunk=../game/audiohed.WL6",
             {"Host": here, "Cookie": cookie}, b"", 404),
        ]
        for what, method, path, headers, body, status in cases:
            connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
            connection.request(method, path, body=body or None, headers=headers)
            answer = connection.getresponse()
            answer.read()
            self.assertEqual(answer.status, status, what)
            connection.close()
        # And from another origin's page in the browser: its POST gets no cookie and no answer.
        self.open_page()
        status = self.driver.execute_async_script(
            "const done = arguments[0];"
            "fetch('http://localhost:%d/api/undo', {method: 'POST', body: '{}', credentials: 'include'})"
            ".then(r => done(r.status)).catch(e => done('refused: ' + e.message));" % self.port)
        self.assertNotEqual(status, 200)
        self.assertEqual(self.pair(), before)

    def test_screenshot(self):
        self.open_page()
        self.choose("GETTHEM_MUS")
        self.driver.find_element(By.ID, "filter").clear()
        self.driver.execute_script("document.getElementById('filter').dispatchEvent(new Event('input'))")
        self.wait("return document.getElementById('picture').complete &&"
                  "document.getElementById('picture').naturalWidth > 0")
        path = SCREENSHOT or os.path.join(self.dir, "studio.png")
        self.assertTrue(self.driver.save_screenshot(path))
        self.assertGreater(os.path.getsize(path), 10000)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"] + [a for a in sys.argv[3:] if a.startswith("Studio.")])
