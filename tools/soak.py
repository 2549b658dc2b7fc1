#!/usr/bin/env python3
"""Long runs of the real player under a sanitizer build, driven through rx.

  tools/soak.py soak    --build build-test-address --files DIR [--minutes 20]
  tools/soak.py through --build build-test-address --list damaged.m3u

soak: a list of 300 short files of every format (taken in turn from the
good-* files of DIR, as tools/MakeDamagedFiles.py makes them), with a
track of DIR/covers/ (each beside a hostile "cover.jpg") after every
fifth, plays in a loop while a random command goes to the player every
50 ms, for the given time, after a warm-up that opens each kind of file once (NEXT). through: the player steps through a long list (NEXT, with queries
between), e.g. the damaged files, to its end. In both, when the folder
of the files (or of the list) has a skins/ folder, one command in fifty
is SKIN of one of its hostile skins.

The player runs headless with null audio and private folders. The run
fails on any sanitizer report (ASAN_OPTIONS log_path), on a command not
answered within --limit (10 s), on a player
that ends before it is told, and (soak) on resident memory growing by more
than --rss-mb (default 5) after the first minute. One summary line is
printed, with the answers slower than --slow (2 s; the time counts rx's
own start, about 0.3 s here), each also written to slow.txt, then the five
slowest and the machine's load. Every answer (time into the run, command,
seconds, output) goes to answers.txt; resident memory, the entry and the
load every 2 s to rss.txt; the player's output and reports stay in the
work folder.
Not part of the test suite: it runs for minutes.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

SOAK_COMMANDS = [
    "PLAY", "STOP", "PAUSE", "PAUSETOGGLE", "NEXT", "PREVIOUS", "FFWD", "REW", "STATUS", "GETTITLE",
    "GETTIME", "GETFILENAME", "GETARTIST", "GETALBUM", "GETBITRATE", "GETTRACKINFO", "GETTRACKNUMBER",
    "GETURL", "INCVOLUME", "DECVOLUME", "REPEAT", "REPEAT1", "SINGLE", "SHUFFLE", "ICONIFY", "UNICONIFY",
]


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Player:
    started = []

    def __init__(self, build, work, args, quarantine_mb=16, thread_quarantine_kb=-1, prefix=()):
        self.work = work
        for d in ("rt", "cfg/tarnvale", "tmp", "asan"):
            os.makedirs(os.path.join(work, d), exist_ok=True)
        os.chmod(os.path.join(work, "rt"), 0o700)
        # A saved configuration: no first-start welcome, no editor.
        with open(os.path.join(work, "cfg/tarnvale/Tarnvale.prefs"), "w") as f:
            f.write("[Tarnvale Config File]\n")
        self.env = dict(os.environ)
        self.env.update({
            "XDG_RUNTIME_DIR": os.path.join(work, "rt"),
            "XDG_CONFIG_HOME": os.path.join(work, "cfg"),
            "TMPDIR": os.path.join(work, "tmp"),
            "TARNVALE_DISPLAY": "headless",
            "TARNVALE_AHI": "null",
            # A small quarantine or none: the default keeps 256 MB of freed blocks
            # resident, which would hide or fake a growth.
            "ASAN_OPTIONS": "log_path=%s:detect_leaks=1:quarantine_size_mb=%d:thread_local_quarantine_size_kb=%d:"
                            "allocator_release_to_os_interval_ms=500"
                            % (os.path.join(work, "asan", "report"), quarantine_mb, thread_quarantine_kb),
            "UBSAN_OPTIONS": "print_stacktrace=1:log_path=%s" % os.path.join(work, "asan", "ubsan"),
        })
        self.rx_path = os.path.join(build, "bin", "rx")
        self.out = open(os.path.join(work, "player.out"), "w")
        self.proc = subprocess.Popen(list(prefix) + [os.path.join(build, "bin", "Tarnvale")] + args, cwd=work, env=self.env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT)
        Player.started.append(self)

    def rx(self, command, limit):
        """(answered, seconds, output)."""
        start = time.monotonic()
        try:
            done = subprocess.run([self.rx_path, "TARNVALE", command], env=self.env, cwd=self.work,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                                  timeout=limit)
            return True, time.monotonic() - start, done.stdout.strip()
        except subprocess.TimeoutExpired:
            return False, time.monotonic() - start, ""

    def wait_port(self, limit=60):
        end = time.monotonic() + limit
        while time.monotonic() < end and self.proc.poll() is None:
            if self.rx("STATUS", 10)[2] in ("PLAY", "STOP", "PAUSE"):
                return True
            time.sleep(0.2)
        return False

    def reports(self):
        d = os.path.join(self.work, "asan")
        return sorted(os.path.join(d, n) for n in os.listdir(d))


def player_pid(pid):
    """The player itself: pid, or under a --prefix the descendant running Tarnvale."""
    todo = [pid]
    while todo:
        p = todo.pop(0)
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % p)) == "Tarnvale":
                return p
            with open("/proc/%d/task/%d/children" % (p, p)) as f:
                todo += [int(c) for c in f.read().split()]
        except OSError:
            pass
    return pid


COVER_EVERY = 5


def soak_list(files_dir, work, count=300):
    good = sorted(n for n in os.listdir(files_dir) if n.startswith("good-") and not n.endswith((".m3u", ".pls", ".xspf")))
    if not good:
        sys.exit("no good-* files in %s (make them with tools/MakeDamagedFiles.py)" % files_dir)
    covered = []
    covers = os.path.join(files_dir, "covers")
    if os.path.isdir(covers):
        for kind in sorted(os.listdir(covers)):
            drawer = os.path.join(covers, kind)
            covered += [os.path.join(drawer, n) for n in sorted(os.listdir(drawer)) if n != "cover.jpg"]
    folder = os.path.join(work, "files")
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        name = good[i % len(good)]
        path = os.path.join(folder, "%03d-%s" % (i, name[5:]))
        shutil.copyfile(os.path.join(files_dir, name), path)
        paths.append(path)
        # The random NEXT and PREVIOUS stay near the start of the list: a
        # track beside a hostile cover every few entries, so that they play.
        if covered and i % COVER_EVERY == COVER_EVERY - 1:
            paths.append(covered[(i // COVER_EVERY) % len(covered)])
    listing = os.path.join(work, "soak.m3u")
    with open(listing, "w") as f:
        f.write("".join(p + "\n" for p in paths))
    return listing


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("mode", choices=["soak", "through"])
    parser.add_argument("--build", default="build-test-address")
    parser.add_argument("--files", help="soak: folder of good-* files")
    parser.add_argument("--list", help="through: the list to step through")
    parser.add_argument("--minutes", type=float, help="soak: its length (default 20); through: a bound (default none)")
    parser.add_argument("--interval", type=float, default=0.05)
    parser.add_argument("--limit", type=float, default=10, help="seconds before a command counts as a hang")
    parser.add_argument("--slow", type=float, default=2, help="answers slower than this are counted")
    parser.add_argument("--rss-mb", type=float, default=5)
    parser.add_argument("--seed", type=int, default=39)
    # The soak's memory figure would count a quarantine filling as growth
    # (README, "What grows in the soak"): none there; a through run keeps
    # a small one, for use after free.
    parser.add_argument("--quarantine-mb", type=int,
                        help="MB of freed blocks the sanitizer holds back (soak 0, through 1)")
    parser.add_argument("--thread-quarantine-kb", type=int,
                        help="KB of freed blocks each thread holds before the shared quarantine (soak 0, through 64)")
    parser.add_argument("--prefix", default="",
                        help="a command the player runs under, e.g. \"heaptrack -o FILE\" with a build without sanitizer")
    parser.add_argument("--work", help="folder for the run (default: a new one in /tmp)")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="tarnvale-soak-"))
    limit = args.limit
    slow_answers = 0
    rng = random.Random(args.seed)
    listing = soak_list(os.path.abspath(args.files), work) if args.mode == "soak" else os.path.abspath(args.list)
    with open(listing) as f:
        entries = sum(1 for line in f if line.strip())
    skins_dir = os.path.join(os.path.abspath(args.files) if args.mode == "soak" else os.path.dirname(listing), "skins")
    skins = sorted(os.path.join(skins_dir, n) for n in os.listdir(skins_dir)) if os.path.isdir(skins_dir) else []
    soaking = args.mode == "soak"
    quarantine_mb = args.quarantine_mb if args.quarantine_mb is not None else (0 if soaking else 1)
    thread_kb = args.thread_quarantine_kb if args.thread_quarantine_kb is not None else (0 if soaking else 64)
    player = Player(build, work, [listing], quarantine_mb, thread_kb, args.prefix.split())
    failures = []
    if not player.wait_port():
        failures.append("the player did not answer after its start")
    if args.mode == "soak" and not failures:
        # Warm-up: every kind of file opened once before the clock starts,
        # so that a first use (the MIDI renderer reads its patches then,
        # tens of MB) is not counted as growth.
        with open(listing) as f:
            kinds = len({os.path.basename(line.strip()).split("-", 1)[-1] for line in f if line.strip()})
        # The first MIDI open waits for the patch set, which takes many
        # seconds on a loaded machine: the warm-up is not timed.
        warm_limit = max(limit, 120)
        for _ in range(kinds + 1):
            answered, _, _ = player.rx("NEXT", warm_limit)
            if not answered:
                failures.append("NEXT not answered within %g s during the warm-up" % warm_limit)
                break
    start = time.monotonic()
    minutes = args.minutes if args.minutes is not None else (20 if args.mode == "soak" else None)
    end = start + minutes * 60 if minutes is not None else float("inf")
    commands = slowest = 0.0
    cover_answers = 0
    rss_after_minute = rss_max = rss_last = None
    last_sample = 0.0
    step = 0
    entry_now = "-"
    timings = []  # (seconds, command, entry)
    loads = []
    # Every answer: seconds into the run, command, its time, its output.
    answers = open(os.path.join(work, "answers.txt"), "w", buffering=1)

    def ask(command):
        nonlocal commands, slowest, slow_answers, cover_answers
        answered, took, output = player.rx(command, limit)
        commands += 1
        answers.write("%.2f %s %.3f %s [%s]\n" % (time.monotonic() - start, command.replace(" ", "_"), took,
                                                 "answered" if answered else "UNANSWERED", output.replace("\n", " | ")))
        slowest = max(slowest, took)
        timings.append((took, command, entry_now))
        if took > args.slow:
            slow_answers += 1
            with open(os.path.join(work, "slow.txt"), "a") as f:
                f.write("%.0f s: %s took %.2f s (entry %s)\n" % (time.monotonic() - start, command, took, entry_now))
        if not answered:
            failures.append("%s not answered within %g s" % (command, limit))
        if command == "GETFILENAME" and os.sep + "covers" + os.sep in output:
            cover_answers += 1
        return answered, output

    while not failures and time.monotonic() < end and player.proc.poll() is None:
        if args.mode == "soak":
            command = rng.choice(SOAK_COMMANDS)
            if command in ("SELECT",):
                command += " %d" % rng.randint(1, entries)
            if rng.random() < 0.05:
                command = "SEEK %d" % rng.randint(0, 3)
            if rng.random() < 0.05:
                command = "VOLUME %d" % rng.randint(0, 25)
        else:
            step += 1
            command = "NEXT" if step % 3 == 1 else rng.choice(["STATUS", "GETTIME", "GETTITLE", "GETTRACKINFO",
                                                                "SEEK 1", "PAUSETOGGLE", "PLAY"])
        if skins and command != "NEXT" and rng.random() < 0.02:
            command = "SKIN " + rng.choice(skins)
        answered, _ = ask(command)
        if not answered:
            break
        now = time.monotonic()
        if now - last_sample >= 2:
            last_sample = now
            with open("/proc/loadavg") as f:
                loads.append(float(f.read().split()[0]))
            rss_last = rss_kb(player_pid(player.proc.pid))
            if rss_last is not None:
                with open(os.path.join(work, "rss.txt"), "a") as f:
                    f.write("%.0f %d %s %.1f\n" % (now - start, rss_last, entry_now, loads[-1]))
                if now - start >= 60 and rss_after_minute is None:
                    rss_after_minute = rss_last
                if rss_after_minute is not None:
                    rss_max = max(rss_max or 0, rss_last)
        if args.mode == "through" and step % 3 == 1:
            answered, number = ask("GETTRACKNUMBER")
            if not answered:
                break
            if number.isdigit():
                entry_now = number
                if int(number) >= entries:
                    break
        time.sleep(args.interval)
    duration = time.monotonic() - start
    if player.proc.poll() is not None:
        failures.append("the player ended by itself (status %s)" % player.proc.returncode)
    else:
        answered, _, _ = player.rx("QUIT", 10)
        try:
            code = player.proc.wait(timeout=60)
            if code != 0:
                failures.append("QUIT ended with status %d" % code)
        except subprocess.TimeoutExpired:
            failures.append("QUIT did not end the player within 60 s")
            player.proc.kill()
            player.proc.wait()
    reports = player.reports()
    if reports:
        failures.append("%d sanitizer report(s): %s" % (len(reports), ", ".join(reports)))
    growth = None
    if rss_after_minute is not None and rss_max is not None:
        growth = (rss_max - rss_after_minute) / 1024.0
        if args.mode == "soak" and growth > args.rss_mb:
            failures.append("resident memory grew %.1f MB after the first minute" % growth)
    print("%s: %.0f s, %d commands, %d slower than %g s, slowest answer %.2f s, RSS after 1 min %s MB, max %s MB, growth %s MB, "
          "sanitizer reports %d, %s" % (
              args.mode, duration, commands, slow_answers, args.slow, slowest,
              "%.1f" % (rss_after_minute / 1024.0) if rss_after_minute else "-",
              "%.1f" % (rss_max / 1024.0) if rss_max else "-",
              "%.1f" % growth if growth is not None else "-", len(reports),
              "FAILED: " + "; ".join(failures) if failures else "passed"))
    timings.sort(reverse=True)
    print("GETFILENAME named a track beside a hostile cover %d times" % cover_answers)
    print("slowest answers: %s; machine load (1 min) %s" % (
        ", ".join("%s %.2f s (entry %s)" % (c, t, e) for t, c, e in timings[:5]) or "-",
        "%.1f to %.1f" % (min(loads), max(loads)) if loads else "-"))
    print("work folder: %s" % work)
    return 1 if failures else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    finally:
        # A driver that fails (an exception, ^C) leaves no player behind.
        for player in Player.started:
            if player.proc.poll() is None:
                player.proc.kill()
                player.proc.wait()
