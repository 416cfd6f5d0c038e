#!/usr/bin/env python3
"""The player soak: the real program opens and closes lessons, over and over, and every end of
the program by a signal (or a hang) counts as a crash.

  player_soak.py ROOT BUILD

The program runs as in player_bench.py (the end-to-end driver and the bench probe loaded,
against the stand-in). Lessons go round the three native routes: the online MP4 and the HLS
stream from the stand-in, and a download played through the loopback server; the online ones
also from a host that stops sending partway (the MP4 after some of its bytes, the stream in its
third segment) while keeping the connection open. Each lesson is closed at one of these
moments, in turn: while it loads (before its first picture), while it plays, or, from the
stalling host, while it waits for bytes. The next lesson follows after 0 to 1.5 s, so some open
before the freed pages are handed back and some after.

A program that ends by a signal, or stops answering, is counted as a crash, its core (the process runs
with core dumps on, in a folder of the soak's own) and its log are kept in the work folder, and
a fresh program signs in and goes on until $BENCH_SOAK_LESSONS (500) lessons were opened.

With BENCH_SOAK_PACE=student the lessons go at a student's pace instead: each of the three
routes in turn plays for 3 to 5 s and is closed, and the next opens 2 to 4 s later.

A lesson that does not open or show its picture in time while the program still answers is
counted apart; the program is then started anew too.

Prints "bench player-soak-crashes N goal =0" and "bench player-soak-failed-lessons N goal =0";
progress goes to stderr. Must run with a display
(scripts/bench.d runs it under xvfb-run). Not a test.
"""
import http.server
import os
import random
import re
import resource
import select
import shutil
import signal
import socketserver
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import player_bench as bench  # noqa: E402

LESSONS = int(os.environ.get("BENCH_SOAK_LESSONS", "500"))
# The stalling host's lessons take the hosted page's row (not played here) and the one after
# the download, so that every row the soak clicks fits in the window.
STALL_HLS, STALL_MP4 = bench.PAGE, f"{bench.COURSE}_q4"
MP4_STALL_BYTES = 700 * 1024  # the index and a few seconds of pictures
SEGMENT_STALL_BYTES = 60 * 1024
HOLD_SECONDS = 120  # how long a stalled answer keeps its connection at most


class StallingHost:
    """Serves the bench's lesson from 127.0.0.1, stopping partway with the connection open:
    /mp4 after MP4_STALL_BYTES of the file, /hls/index.m3u8 whole and its third segment after
    SEGMENT_STALL_BYTES. Ranges are honoured, as the player asks for them."""

    def __init__(self, media):
        lessons = os.path.join(media, "lessons")

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                if path == "/mp4":
                    self.send_file(os.path.join(lessons, "bench.mp4"), MP4_STALL_BYTES)
                elif path.startswith("/hls/"):
                    name = os.path.basename(path)
                    file = os.path.join(lessons, "bench", name)
                    if not re.fullmatch(r"(index\.m3u8|segment-\d{3}\.ts)", name) or \
                            not os.path.exists(file):
                        self.send_error(404)
                        return
                    self.send_file(file, SEGMENT_STALL_BYTES if name == "segment-002.ts"
                                   else None)
                else:
                    self.send_error(404)

            def send_file(self, file, stall_after):
                size = os.path.getsize(file)
                start, end = 0, size - 1
                ranged = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
                if ranged:
                    start = int(ranged.group(1))
                    end = min(int(ranged.group(2)), size - 1) if ranged.group(2) else size - 1
                    if start >= size:
                        self.send_response(416)
                        self.send_header("Content-Range", f"bytes */{size}")
                        self.send_header("Content-Length", "0")
                        self.end_headers()
                        return
                self.send_response(206 if ranged else 200)
                kind = "application/vnd.apple.mpegurl" if file.endswith(".m3u8") else \
                    "video/mp2t" if file.endswith(".ts") else "video/mp4"
                self.send_header("Content-Type", kind)
                self.send_header("Accept-Ranges", "bytes")
                self.send_header("Content-Length", str(end - start + 1))
                if ranged:
                    self.send_header("Content-Range", f"bytes {start}-{end}/{size}")
                self.end_headers()
                with open(file, "rb") as f:
                    f.seek(start)
                    left = end - start + 1
                    if stall_after is not None:
                        left = max(0, min(left, stall_after - start))
                    try:
                        while left > 0:
                            chunk = f.read(min(left, 64 * 1024))
                            if not chunk:
                                break
                            self.wfile.write(chunk)
                            left -= len(chunk)
                        self.wfile.flush()
                        if stall_after is not None:
                            self.hold()
                    except OSError:
                        pass

            def hold(self):
                # Nothing more is sent; the connection stays until the player lets it go.
                deadline = time.monotonic() + HOLD_SECONDS
                while time.monotonic() < deadline:
                    readable, _, _ = select.select([self.connection], [], [], 0.5)
                    if readable and not self.connection.recv(4096):
                        break
                self.close_connection = True

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

            def handle_error(self, request, client_address):
                pass  # a player that lets go of its connection is the usual case here

        self.server = Server(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


def seed_with_stalls(host):
    """The bench's seed, with the two lessons from the stalling host."""
    plain = bench.make_seed

    def make_seed(root, path):
        plain(root, path)
        with open(path) as f:
            seed = bench.json.load(f)
        qualities = seed["collections"]["courses"][bench.COURSE]["qualities"]
        qualities[2] = {"qualityName": "HLS stalling", "hlsUrl": f"{host.base}/hls/index.m3u8",
                        "mp4Url": ""}
        qualities.append({"qualityName": "MP4 stalling", "hlsUrl": "",
                          "mp4Url": f"{host.base}/mp4"})
        with open(path, "w") as f:
            bench.json.dump(seed, f, ensure_ascii=False)
    bench.make_seed = make_seed


# (lesson, moment): every route closed while loading and while playing, the stalling host's
# lessons also while they wait.
PLAN = [(lesson, moment)
        for lesson in (bench.MP4, bench.HLS, bench.DOWNLOAD, STALL_MP4, STALL_HLS)
        for moment in ("loading", "playing") + (("stalled",) if lesson in (STALL_MP4, STALL_HLS)
                                                else ())]


# How long a lesson plays after its first picture before it is closed, in s.
PLAYS = {"playing": (0.2, 1.0), "stalled": (1.5, 3.0), "played": (3.0, 5.0)}

# A student's pace: a lesson played a while, closed, the next a few seconds later.
STUDENT_PLAN = [(lesson, "played") for lesson in (bench.MP4, bench.HLS, bench.DOWNLOAD)]
STUDENT = os.environ.get("BENCH_SOAK_PACE") == "student"


class Ended(Exception):
    """The lesson did not go as it should: the program ended, stopped answering or did not
    show the lesson."""


def answers(program):
    """Whether the program still runs and answers its driver within a few seconds."""
    if program.process.poll() is not None:
        return False
    try:
        program.driver.sock.settimeout(10)
        program.driver.sock.sendall(b'{"op": "find", "name": "mainShell"}\n')
        while b"\n" not in program.driver.buffer:
            chunk = program.driver.sock.recv(65536)
            if not chunk:
                return False
            program.driver.buffer += chunk
        program.driver.buffer = program.driver.buffer.split(b"\n", 1)[1]
        return True
    except OSError:
        return False


def lesson(program, rng, name, moment):
    if moment == "loading":
        program.open(name)
        time.sleep(rng.uniform(0, 0.15))
    else:
        program.first_picture(name)
        time.sleep(rng.uniform(*PLAYS[moment]))
    program.close()


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    bench.ROOT = root = os.path.abspath(sys.argv[1])
    build = os.path.abspath(sys.argv[2])
    work = os.environ.get("BENCH_PLAYER_WORK", os.path.join(build, "bench-player-soak"))
    media = os.path.join(work, "media")
    cores = os.path.join(work, "cores")
    os.makedirs(cores, exist_ok=True)
    bench.make_media(media)
    # The program's cores land in its working folder (a core_pattern without a path) or where
    # the machine's core_pattern says.
    resource.setrlimit(resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    os.chdir(cores)
    rng = random.Random(int(os.environ.get("BENCH_SOAK_SEED", "44")))

    host = StallingHost(media)
    seed_with_stalls(host)
    standin = bench.Standin(build, work, media)
    program = None
    opened, crashes, failed, turn = 0, 0, 0, 0
    started = time.monotonic()
    try:
        while opened < LESSONS:
            if program is None:
                program = bench.Program(build, work, standin.config)
                program.sign_in_and_open_course()
                program.download(bench.DOWNLOAD)
            plan = STUDENT_PLAN if STUDENT else PLAN
            name, moment = plan[turn % len(plan)]
            turn += 1
            opened += 1
            try:
                try:
                    lesson(program, rng, name, moment)
                except SystemExit as e:  # the helpers end the bench on anything unexpected
                    raise Ended() from e
                time.sleep(rng.uniform(*((2.0, 4.0) if STUDENT else (0, 1.5))))
                if program.process.poll() is not None:
                    raise Ended()
            except Ended:
                code = program.process.poll()
                if code is None and answers(program):
                    failed += 1
                    how = "did not show the lesson as it should"
                    program.stop()
                else:
                    crashes += 1
                    if code is None:  # it stopped answering: its core shows where
                        program.process.send_signal(signal.SIGABRT)
                        try:
                            code = program.process.wait(60)
                        except bench.subprocess.TimeoutExpired:
                            program.process.kill()
                            code = program.process.wait()
                        how = f"stopped answering, ended with {code}"
                    else:
                        how = f"ended with {code}"
                    program.out.close()
                    for core in os.listdir(cores):
                        if core == "core" or re.fullmatch(r"core\.\d+", core):
                            os.replace(os.path.join(cores, core),
                                       os.path.join(cores, f"crash-{crashes}.{core}"))
                kept = os.path.join(work, f"lesson-{opened}.log")
                shutil.copy(program.out.name, kept)
                bench.log(f"soak: lesson {opened} ({name}, closed {moment}): the program {how};"
                          f" its log is {kept}, its core (if any) in {cores}")
                program = None
            if opened % 25 == 0:
                bench.log(f"soak: {opened} lessons, {crashes} crashes, {failed} failed, "
                          f"{time.monotonic() - started:.0f} s")
    finally:
        if program is not None:
            program.stop()
        standin.stop()
        host.stop()
    bench.log(f"soak: {opened} lessons over {len(STUDENT_PLAN if STUDENT else PLAN)} kinds, "
              f"{crashes} crashes, "
              f"{failed} lessons not shown as they should, "
              f"{time.monotonic() - started:.0f} s")
    print(f"bench player-soak-crashes {crashes} goal =0", flush=True)
    print(f"bench player-soak-failed-lessons {failed} goal =0", flush=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()
