#!/usr/bin/env python3
"""The player benchmarks, driving the real program against the stand-in.

  player_bench.py first-picture ROOT BUILD BARE   lesson-first-picture figures
  player_bench.py cycles ROOT BUILD               player-cycle-rss-growth figures

The program runs with the end-to-end driver (tests/e2e/driver) and the bench probe
(tests/bench/probe) loaded; a student signs in and opens the catalogue, where one course holds
an MP4 lesson, an HLS lesson, a hosted-player page and a second MP4 lesson that the program
downloads first and then plays through the loopback server.

first-picture: the time from the click that asks for a lesson to its first video frame on the
screen, for each of the three native routes, against BARE (tests/bench/bare_playbin.c: a bare
playbin, time to the first frame handed to its sink) playing the same file: the online ones
from the same stand-in address, the download from nginx serving the program's downloads folder.
The two take turns; after one warm-up round the medians are compared. Then the same at a
student's pace (lesson-first-picture-paced-*): each lesson, ours or the bare playbin's, plays
PACE_PLAY s after its first picture and is closed, and the next one opens PACE_GAP s later;
after one warm-up round, the medians of $BENCH_PLAYER_PACED_ROUNDS (5) of each are compared.
Meanwhile the program's longest frame from each close to the next opening is measured (it
draws without a pause through that time, in which any handing back of free pages falls); the
steps and page faults of each lesson, and the bare playbin's faults, go to stderr. Then the
first lesson of a session: a freshly started program signs in and opens the online MP4 as its
first lesson (from the click to its first frame on the screen), against a fresh BARE process
that initialises GStreamer and plays the same address (from its start to its first frame); the
two take turns, and the medians of $BENCH_PLAYER_FIRST_ROUNDS (5) of each are compared.
$BENCH_PLAYER_PARTS chooses among "quick,paced,first" (all by default).

cycles: resident memory of the program after 3 warm-up open/close cycles of a route and after
20 more, for the native player (online MP4), the web page and the loopback server in turn
($BENCH_PLAYER_ROUTES lists others, e.g. "native,native").

Prints "bench <figure> <value> goal <goal>" lines; progress and raw figures go to stderr.
Must run with a display (scripts/bench.d runs it under xvfb-run). Not a test.
"""
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import time

COURSE = "course-bench"
TITLE = "قياس أداء المشغل"
MP4, HLS, PAGE, DOWNLOAD = (f"{COURSE}_q{i}" for i in range(4))
ROUNDS = int(os.environ.get("BENCH_PLAYER_ROUNDS", "9"))  # first-picture rounds after warm-up
FIRST_ROUNDS = int(os.environ.get("BENCH_PLAYER_FIRST_ROUNDS", "5"))  # fresh processes of each
PACED_ROUNDS = int(os.environ.get("BENCH_PLAYER_PACED_ROUNDS", "5"))  # paced rounds after warm-up
PACE_PLAY, PACE_GAP = 2.0, 5.0  # seconds a paced lesson plays, and between a close and the next
WARM_CYCLES, CYCLES = 3, 20


def log(*args):
    print("player bench:", *args, file=sys.stderr, flush=True)


def fail(message):
    log(message)
    sys.exit(1)


def ff(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", *args],
                   check=True)


def make_media(media):
    """A 720p lesson of two minutes with sound (key frame every 2 s), its HLS cut (4 s
    segments) and a hosted-player page playing it; kept between runs."""
    lessons = os.path.join(media, "lessons")
    os.makedirs(lessons, exist_ok=True)
    mp4 = os.path.join(lessons, "bench.mp4")
    if not os.path.exists(mp4):
        ff("-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=24:duration=120",
           "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=120",
           "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", "48",
           "-keyint_min", "48", "-sc_threshold", "0", "-c:a", "aac", "-b:a", "96k", "-shortest",
           "-movflags", "+faststart", mp4 + ".part.mp4")
        os.replace(mp4 + ".part.mp4", mp4)
    hls = os.path.join(lessons, "bench")
    if not os.path.exists(os.path.join(hls, "index.m3u8")):
        shutil.rmtree(hls + ".part", ignore_errors=True)
        os.makedirs(hls + ".part")
        ff("-i", mp4, "-c", "copy", "-f", "hls", "-hls_time", "4", "-hls_list_size", "0",
           "-hls_playlist_type", "vod", "-hls_segment_filename",
           os.path.join(hls + ".part", "segment-%03d.ts"), os.path.join(hls + ".part", "index.m3u8"))
        shutil.rmtree(hls, ignore_errors=True)
        os.replace(hls + ".part", hls)
    page_dir = os.path.join(media, "play.gumlet.io", "embed")
    os.makedirs(page_dir, exist_ok=True)
    with open(os.path.join(page_dir, "bench.html"), "w") as f:
        f.write("""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>bench</title>
<style>html,body{margin:0;background:#000;height:100%}video{width:100%;height:100%}</style>
</head><body><div class="player"><video src="/media/lessons/bench.mp4" autoplay playsinline>
</video></div></body></html>
""")


def make_seed(root, path):
    """The demo platform with one more free course of the demo student's category."""
    with open(os.path.join(root, "standin", "demo", "seed.json")) as f:
        seed = json.load(f)
    stamp = {"$timestamp": "2025-09-01T08:00:00Z"}
    seed["collections"]["courses"][COURSE] = {
        "title": TITLE, "description": "دروس لقياس المشغل.",
        "categoryId": "توجيهي علمي فصل اول", "hlsUrl": "", "mp4Url": "",
        "thumbnailUrl": "{{BASE}}/media/images/thumb-2.png", "isFree": True, "order": 0,
        "isActive": True, "createdAt": stamp, "updatedAt": stamp,
        "qualities": [
            {"qualityName": "MP4", "hlsUrl": "", "mp4Url": "{{BASE}}/media/lessons/bench.mp4"},
            {"qualityName": "HLS", "hlsUrl": "{{BASE}}/media/lessons/bench/index.m3u8",
             "mp4Url": ""},
            {"qualityName": "page", "mp4Url": "",
             "hlsUrl": "{{BASE}}/media/play.gumlet.io/embed/bench.html"},
            {"qualityName": "download", "hlsUrl": "",
             "mp4Url": "{{BASE}}/media/lessons/bench.mp4"},
        ],
    }
    with open(path, "w") as f:
        json.dump(seed, f, ensure_ascii=False)


class Lines:
    """One JSON request per line over a local socket, one answer line each."""

    def __init__(self, path, process, timeout=60):
        deadline = time.monotonic() + timeout
        while True:
            if process.poll() is not None:
                fail(f"the program ended ({process.returncode}) before {path} answered")
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    fail(f"nothing listens on {path}")
                time.sleep(0.1)
        self.buffer = b""

    def ask(self, request, timeout=120):
        self.sock.settimeout(timeout)
        self.sock.sendall(json.dumps(request).encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                fail("the program closed its socket")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            fail(f"timed out waiting for {what}")
        time.sleep(0.05)


class Program:
    def __init__(self, build, work, config):
        home = os.path.join(work, "home")
        shutil.rmtree(home, ignore_errors=True)
        for d in ("data", "config", "run"):
            os.makedirs(os.path.join(home, d))
        os.chmod(os.path.join(home, "run"), 0o700)
        self.data = os.path.join(home, "data")
        driver, probe = os.path.join(work, "driver.sock"), os.path.join(work, "probe.sock")
        env = dict(os.environ,
                   XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_RUNTIME_DIR=os.path.join(home, "run"), QUORVEL_CONFIG=config,
                   QTWEBENGINE_DISABLE_SANDBOX="1", QT_QUICK_CONTROLS_STYLE="Basic",
                   QT_QPA_GENERIC_PLUGINS="quorvel-e2e-driver,quorvel-bench-probe",
                   QT_PLUGIN_PATH=os.path.join(build, "tests", "e2e-plugins") + ":" +
                   os.path.join(build, "tests", "bench-plugins"),
                   QUORVEL_E2E_DRIVER=driver, QUORVEL_BENCH_PROBE=probe)
        self.out = open(os.path.join(work, "program.log"), "w")
        self.process = subprocess.Popen([os.path.join(build, "src", "quorvel")], env=env,
                                        stdout=self.out, stderr=subprocess.STDOUT)
        self.phases = {}  # lesson: [(video output there, frame held)] in ms from the click
        self.driver = Lines(driver, self.process)
        self.probe = Lines(probe, self.process)
        # The machine's network state is not the bench's: the monitor is held connected.
        wait_for(lambda: self.ask({"op": "call", "singleton": "NetworkMonitor",
                                   "method": "replacePlatformReports", "args": [True]})["ok"],
                 60, "the program's window")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.driver.ask({"op": "quit"}, timeout=10)
                self.process.wait(30)
            except Exception:
                self.process.kill()
                self.process.wait()
        self.out.close()

    def ask(self, request, timeout=120):
        return self.driver.ask(request, timeout)

    def shown(self, name):
        a = self.ask({"op": "find", "name": name})
        return a.get("found") and a.get("visible")

    def get(self, name, path):
        return self.ask({"op": "get", "name": name, "path": path}).get("value")

    def click(self, name):
        a = self.ask({"op": "click", "name": name})
        if not a.get("ok"):
            fail(f"click on {name}: {a.get('error')}")

    def enter(self, field, text):
        def typed():
            if self.get(field, "text") == text:
                return True
            self.ask({"op": "set", "name": field, "path": "text", "value": ""})
            self.ask({"op": "type", "name": field, "text": text})
            return self.get(field, "text") == text
        wait_for(typed, 30, f"{field} to take the text")

    def sign_in_and_open_course(self):
        wait_for(lambda: self.shown("loginView"), 60, "the sign-in screen")
        self.enter("emailField", "demo@quorvel.test")
        self.enter("passwordField", "demo1234")
        self.click("loginButton")
        wait_for(lambda: self.shown("mainShell"), 60, "the shell")
        self.click("sidebarRow1")
        wait_for(lambda: self.shown("studentCoursesView"), 30, "the catalogue")
        self.ask({"op": "set", "name": "searchField", "path": "text", "value": TITLE})
        wait_for(lambda: self.shown(f"lessonRow_{DOWNLOAD}"), 60, "the bench course")

    def download(self, lesson):
        row = f"lessonRow_{lesson}"
        if not self.shown(f"{row}/downloadedControls"):
            self.click(f"{row}/downloadButton")
            wait_for(lambda: self.shown(f"{row}/downloadedControls"), 600, "the download")

    def play_button(self, lesson):
        row = f"lessonRow_{lesson}"
        return f"{row}/offlinePlayButton" if lesson == DOWNLOAD else f"{row}/watchButton"

    def open(self, lesson):
        self.click(self.play_button(lesson))
        wait_for(lambda: self.shown("videoPlayerView"), 30, "the player")

    def first_picture(self, lesson):
        """Opens the lesson; milliseconds from the click to its first frame on the screen."""
        if not self.probe.ask({"op": "arm"}).get("ok"):
            fail("the probe did not arm")
        faults = self.minor_faults()
        self.click(self.play_button(lesson))
        a = self.probe.ask({"op": "result", "timeout": 60000})
        if not a.get("ok"):
            fail(f"{lesson}: {a.get('error')}")
        steps = dict(a.get("steps", {}), output=a["outputMs"], frame=a["frameMs"], shown=a["ms"],
                     faults=self.minor_faults() - faults)
        self.phases.setdefault(lesson, []).append(steps)
        return a["ms"]

    def close(self):
        """With the close button, as the student does; a click first brings back hidden
        controls."""
        def closed():
            if not self.shown("videoPlayerView"):
                return True
            # The controls may hide between the look and the click: then the click is refused
            # and the next turn brings them back.
            self.ask({"op": "click", "name": "playerCloseButton" if
                      self.shown("playerCloseButton") else "videoPlayerView"})
            time.sleep(0.2)
            return not self.shown("videoPlayerView")
        wait_for(closed, 30, "the player to close")

    def minor_faults(self):
        """The program's page faults so far that read nothing from disk (pages handed out anew,
        and zeroed, or found in the page cache)."""
        with open(f"/proc/{self.process.pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[7])

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def tree_rss_kib(self):
        """The program and every process below it (the web engine's)."""
        children = {}
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(ppid, []).append(int(pid))
            except (OSError, IndexError, ValueError):
                pass
        total, todo = 0, [self.process.pid]
        while todo:
            pid = todo.pop()
            todo += children.get(pid, [])
            try:
                with open(f"/proc/{pid}/status") as f:
                    total += next(int(l.split()[1]) for l in f if l.startswith("VmRSS:"))
            except (OSError, StopIteration):
                pass
        return total


class Standin:
    def __init__(self, build, work, media):
        seed = os.path.join(work, "seed.json")
        make_seed(ROOT, seed)
        self.config = os.path.join(work, "config.json")
        self.out = open(os.path.join(work, "standin.log"), "w")
        self.process = subprocess.Popen(
            [os.path.join(build, "standin", "quorvel-standin"), "--seed", seed, "--media", media,
             "--write-config", self.config], stdout=self.out, stderr=subprocess.STDOUT)
        self.base = ""

        def listening():
            if self.process.poll() is not None:
                fail("the stand-in ended at start")
            with open(self.out.name) as f:
                for line in f:
                    if line.startswith("listening on "):
                        self.base = line.split()[-1]
            return bool(self.base)
        wait_for(listening, 30, "the stand-in")

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.out.close()


class Nginx:
    """nginx serving a folder on a free port of 127.0.0.1."""

    def __init__(self, work, root):
        conf_dir = os.path.join(work, "nginx")
        os.makedirs(conf_dir, exist_ok=True)
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        self.port = s.getsockname()[1]
        s.close()
        user = "user root;" if os.getuid() == 0 else ""
        temp = " ".join(f"{k}_temp_path {conf_dir}/{k};"
                        for k in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(conf_dir, "nginx.conf"), "w") as f:
            f.write(f"""{user}
daemon off; worker_processes 1; pid {conf_dir}/nginx.pid; error_log {conf_dir}/error.log;
events {{ worker_connections 256; }}
http {{ access_log off; sendfile on; tcp_nopush on; default_type video/mp4; {temp}
  server {{ listen 127.0.0.1:{self.port}; root {root}; }} }}
""")
        self.process = subprocess.Popen(["nginx", "-e", f"{conf_dir}/error.log", "-c",
                                         f"{conf_dir}/nginx.conf", "-p", conf_dir])
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    fail("nginx did not start")
                time.sleep(0.1)

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Bare:
    def __init__(self, exe, work):
        self.err = open(os.path.join(work, "bare.log"), "w")
        self.process = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self.err, text=True, bufsize=1)

    def first_picture(self, url, hold_ms=0):
        """Milliseconds to the first frame of url; the pipeline plays on for hold_ms after it
        before the answer comes."""
        self.process.stdin.write(f"{url} {hold_ms}\n" if hold_ms else url + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if len(answer) < 2 or answer[0] != "ms":
            fail(f"bare playbin, {url}: {' '.join(answer) or 'no answer'}")
        self.faults = int(answer[3]) if len(answer) >= 4 and answer[2] == "faults" else -1
        return float(answer[1])

    def stop(self):
        self.process.stdin.close()
        self.process.wait()
        self.err.close()


def fresh_bare_picture(exe, work, url):
    """Milliseconds from the start of a new bare process to its first frame of url."""
    start = time.perf_counter()
    bare = Bare(exe, work)
    try:
        bare.first_picture(url)
        return (time.perf_counter() - start) * 1000
    finally:
        bare.stop()


def first_lesson(build, work, standin, exe):
    """The first lesson of a session in a fresh program against a fresh bare playbin."""
    url = f"{standin.base}/media/lessons/bench.mp4"
    ours, theirs = [], []
    for turn in range(FIRST_ROUNDS):
        for who in (("ours", "bare") if turn % 2 else ("bare", "ours")):
            if who == "bare":
                theirs.append(fresh_bare_picture(exe, work, url))
                continue
            program = Program(build, work, standin.config)
            try:
                program.sign_in_and_open_course()
                ours.append(program.first_picture(MP4))
                log(f"first lesson steps: {step_medians(program.phases[MP4])}")
            finally:
                program.stop()
    a, b = statistics.median(ours), statistics.median(theirs)
    log(f"first: program median {a:.0f} ms {sorted(round(x) for x in ours)}, "
        f"fresh bare playbin median {b:.0f} ms {sorted(round(x) for x in theirs)}")
    print(f"bench lesson-first-picture-first {a / b:.2f} goal <=1.5", flush=True)


# The probe's steps from the click to the first frame on the screen, in their usual order, then
# the program's minor page faults from the click to that frame.
STEPS = ("player", "playerMade", "source", "attached", "output", "loaded", "playing",
         "sinkFrame", "frame", "shown", "faults")


def step_medians(phases):
    parts = []
    for step in STEPS:
        seen = [p[step] for p in phases if p.get(step, -1) >= 0]
        parts.append(f"{step} {statistics.median(seen):.0f}" if seen else f"{step} -")
    return ", ".join(parts)


def first_picture(program, bare, standin, nginx):
    urls = {MP4: f"{standin.base}/media/lessons/bench.mp4",
            HLS: f"{standin.base}/media/lessons/bench/index.m3u8",
            DOWNLOAD: f"http://127.0.0.1:{nginx.port}/{DOWNLOAD}/video.mp4"}
    ours = {lesson: [] for lesson in urls}
    theirs = {lesson: [] for lesson in urls}
    for turn in range(1 + ROUNDS):
        for lesson, url in urls.items():
            # Who goes first changes every round, so that neither always follows the other.
            for who in (("ours", "bare") if turn % 2 else ("bare", "ours")):
                if who == "bare":
                    ms = bare.first_picture(url)
                else:
                    ms = program.first_picture(lesson)
                    program.close()
                    time.sleep(0.3)
                if turn:
                    (ours if who == "ours" else theirs)[lesson].append(ms)
                else:
                    log(f"warm-up {lesson} {who}: {ms:.0f} ms")
                    if who == "ours":
                        log(f"warm-up {lesson} steps: {step_medians(program.phases[lesson][-1:])}")
    report(program, urls, ours, theirs, ROUNDS, "")


NAMES = {MP4: "mp4", HLS: "hls", DOWNLOAD: "download"}


def report(program, urls, ours, theirs, rounds, kind):
    names, goal = NAMES, "<=1.2" if kind else "<=1.5"
    for lesson in urls:
        a, b = statistics.median(ours[lesson]), statistics.median(theirs[lesson])
        log(f"{kind}{names[lesson]}: steps from the click (medians, ms): "
            + step_medians(program.phases[lesson][-rounds:]))
        log(f"{kind}{names[lesson]}: program median {a:.0f} ms {sorted(round(x) for x in ours[lesson])}, "
            f"bare playbin median {b:.0f} ms {sorted(round(x) for x in theirs[lesson])}")
        print(f"bench lesson-first-picture-{kind}{names[lesson]} {a / b:.2f} goal {goal}",
              flush=True)


def paced(program, bare, standin, nginx):
    """The first pictures at a student's pace: a lesson plays PACE_PLAY s, closes, and the
    next (ours or the bare playbin's) opens PACE_GAP s later."""
    urls = {MP4: f"{standin.base}/media/lessons/bench.mp4",
            HLS: f"{standin.base}/media/lessons/bench/index.m3u8",
            DOWNLOAD: f"http://127.0.0.1:{nginx.port}/{DOWNLOAD}/video.mp4"}
    ours = {lesson: [] for lesson in urls}
    theirs = {lesson: [] for lesson in urls}
    longest, usual = [], []  # the program's longest and median frames in each gap, ms
    bare_faults = {lesson: [] for lesson in urls}  # the bare playbin's page faults to the frame
    for turn in range(1 + PACED_ROUNDS):
        for lesson, url in urls.items():
            for who in (("ours", "bare") if turn % 2 else ("bare", "ours")):
                if who == "bare":
                    ms = bare.first_picture(url, int(PACE_PLAY * 1000))
                    if turn:
                        bare_faults[lesson].append(bare.faults)
                    time.sleep(PACE_GAP)
                else:
                    rss = program.rss_kib()
                    ms = program.first_picture(lesson)
                    log(f"paced {NAMES[lesson]}: {ms:.0f} ms, "
                        f"{program.phases[lesson][-1]['faults']} page faults, "
                        f"{rss // 1024} MiB resident before")
                    time.sleep(PACE_PLAY)
                    program.close()
                    frames = program.probe.ask({"op": "frames", "ms": int(PACE_GAP * 1000)},
                                               timeout=PACE_GAP + 60)
                    if not frames.get("ok"):
                        fail(f"frames: {frames.get('error')}")
                    if turn:
                        longest.append(frames["longestMs"])
                        usual.append(frames["medianMs"])
                if turn:
                    (ours if who == "ours" else theirs)[lesson].append(ms)
                else:
                    log(f"paced warm-up {lesson} {who}: {ms:.0f} ms")
    report(program, urls, ours, theirs, PACED_ROUNDS, "paced-")
    for lesson in urls:
        log(f"paced-{NAMES[lesson]}: the bare playbin's page faults to its first frame: median "
            f"{statistics.median(bare_faults[lesson]):.0f}")
    log(f"paced: the program's longest frame between a close and the next opening: median "
        f"{statistics.median(longest):.1f} ms, at most {max(longest):.1f} ms "
        f"{sorted(round(x, 1) for x in longest)} (a median frame: "
        f"{statistics.median(usual):.1f} ms)")


def cycles(program):
    def settle():
        time.sleep(2)

    def cycle(lesson):
        if lesson == PAGE:
            program.open(lesson)
            wait_for(lambda: program.get("webSurface", "pageLoaded") is True, 60, "the page")
        else:
            program.first_picture(lesson)
        time.sleep(1)  # a moment of playing
        program.close()

    routes = {"native": MP4, "web": PAGE, "loopback": DOWNLOAD}
    chosen = os.environ.get("BENCH_PLAYER_ROUTES", "native,web,loopback").split(",")
    for name in chosen:
        lesson = routes[name]
        for _ in range(WARM_CYCLES):
            cycle(lesson)
        settle()
        before, tree_before = program.rss_kib(), program.tree_rss_kib()
        for _ in range(CYCLES):
            cycle(lesson)
        settle()
        after, tree_after = program.rss_kib(), program.tree_rss_kib()
        log(f"{name}: program {before // 1024} -> {after // 1024} MiB, with its children "
            f"{tree_before // 1024} -> {tree_after // 1024} MiB")
        print(f"bench player-cycle-rss-growth-{name} {(after - before) / 1024:.1f} goal <=16",
              flush=True)


def main():
    global ROOT
    if len(sys.argv) < 4 or sys.argv[1] not in ("first-picture", "cycles"):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    mode, ROOT, build = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    work = os.environ.get("BENCH_PLAYER_WORK", os.path.join(build, "bench-player"))
    media = os.path.join(work, "media")
    os.makedirs(work, exist_ok=True)
    make_media(media)
    stops = []
    try:
        standin = Standin(build, work, media)
        stops.append(standin.stop)
        program = Program(build, work, standin.config)
        stops.append(program.stop)
        program.sign_in_and_open_course()
        program.download(DOWNLOAD)
        if mode == "first-picture":
            nginx = Nginx(work, os.path.join(program.data, "QuorvelMac", "downloads"))
            stops.append(nginx.stop)
            bare = Bare(os.path.abspath(sys.argv[4]), work)
            stops.append(bare.stop)
            parts = os.environ.get("BENCH_PLAYER_PARTS", "quick,paced,first").split(",")
            if "quick" in parts:
                first_picture(program, bare, standin, nginx)
            if "paced" in parts:
                paced(program, bare, standin, nginx)
            for stop in reversed(stops[1:]):
                stop()
            del stops[1:]
            if "first" in parts:
                first_lesson(build, work, standin, os.path.abspath(sys.argv[4]))
        else:
            cycles(program)
    finally:
        for stop in reversed(stops):
            stop()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
