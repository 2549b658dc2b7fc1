#!/usr/bin/env python3
"""Makes a long list of damaged files of every kind the player opens.

Usage: tools/MakeDamagedFiles.py OUTDIR [--rounds N] [--seed S]

Sound sources are made with sox, lame, twolame, flac, oggenc, opusenc and
ffmpeg (tools/install-deps.sh installs them); modules, MIDI songs, packed
modules and playlists are written here. Each good file is then copied N
times (default 100) damaged: cut at fixed fractions and near the start,
bytes changed at random (mostly in the first 512 bytes, where the headers
and tables are), runs of 0xFF as in a broken length. Some damages are made
by hand because they once hung or crashed the player: MP4 atoms whose size
runs past their parent (minf of -1, dinf of a huge 64-bit size), MIDI songs
with every program, extreme pitch bends, RMID wrappers, an XSPF list of
unclosed tracks, and a FIFO (which must be passed over, not read).

Files beside the list that the player opens on its own, each of a kind
that once held it for good or filled its memory: OUTDIR/covers/<kind>/
holds a track with a "cover.jpg" that is a FIFO, a 2 GB sparse file, a
link to /dev/zero or a drawer; OUTDIR/skins/ holds skins for SKIN: a FIFO
".wsz", a 2 GB sparse ".wsz", and folders whose main.bmp or viscolor.txt is
a FIFO, whose main.bmp links to /dev/zero or is a 2 GB sparse file.

Writes OUTDIR/damaged.m3u listing every file (FIFO and cover tracks
included) and prints the count. Fixed seeds: the same command makes the same files.

With --seeds CORPUS (tests/fuzz/corpus), a few of them, cut to a few KB,
are also written as damaged-* seeds of the fuzz entries that read them.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def midi_file(events):
    track = b"".join(var_length(delta) + bytes(data) for delta, data in events)
    track += b"\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) + b"MTrk" + struct.pack(">I", len(track)) + track)


def midi_every_program():
    events = []
    for program in range(128):
        for ch in range(16):
            events.append((0, [0xB0 | ch, 0, program]))
            events.append((0, [0xC0 | ch, (program + ch) & 0x7F]))
            events.append((0, [0x90 | ch, 24 + (program + ch * 7) % 96, 127]))
        events.append((12, [0x80, 60, 0]))
        for ch in range(16):
            events.append((0, [0x80 | ch, 24 + (program + ch * 7) % 96, 0]))
    return midi_file(events)


def midi_pitch_bends():
    events = []
    for ch in range(16):
        events += [(0, [0xB0 | ch, 101, 0]), (0, [0xB0 | ch, 100, 0]), (0, [0xB0 | ch, 6, 127]),
                   (0, [0xB0 | ch, 38, 127]), (0, [0xC0 | ch, ch * 8]), (0, [0x90 | ch, 0 if ch % 2 == 0 else 127, 127])]
    for step in range(400):
        high = (step // 16) % 2 == 0
        events.append((step % 3, [0xE0 | (step % 16), 0x7F if high else 0, 0x7F if high else 0]))
    return midi_file(events)


def midi_scale():
    events = [(0, [0xC0, 0])]
    for i, key in enumerate([60, 62, 64, 65, 67, 69, 71, 72]):
        events += [(0, [0x90, key, 100]), (48, [0x80, key, 0])]
    events += [(0, [0x99, 38, 127]), (48, [0x89, 38, 0])]
    return midi_file(events)


def rmid(song):
    data = b"data" + struct.pack("<I", len(song)) + song + (b"\0" if len(song) % 2 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(data)) + b"RMID" + data


def protracker():
    m = bytearray(1084)
    m[0:7] = b"damaged"
    sample = 20
    m[sample:sample + 6] = b"square"
    struct.pack_into(">H", m, sample + 22, 1024)
    m[sample + 25] = 64
    struct.pack_into(">H", m, sample + 28, 1024)
    m[950] = 1
    m[951] = 127
    m[1080:1084] = b"M.K."
    pattern = bytearray(1024)
    for row in range(0, 64, 4):
        for ch in range(4):
            at = (row * 4 + ch) * 4
            period = [428, 381, 339, 320][ch]
            pattern[at] = 0x00 | (period >> 8)
            pattern[at + 1] = period & 0xFF
            pattern[at + 2] = 0x10
    body = bytes(b & 0xFF for b in [((i // 16) % 2) * 100 - 50 for i in range(2048)])
    return bytes(m) + bytes(pattern) + body


def powerpacker(data):
    # A stored (uncrunched) block is not a PowerPacker file; the header with
    # efficiency bytes and a bad stream is what a damaged one looks like.
    return b"PP20" + bytes([9, 10, 12, 12]) + data[: len(data) // 2] + struct.pack(">I", len(data) << 8)


def xpk(data):
    return b"XPKF" + struct.pack(">I", len(data) + 32) + b"NUKE" + struct.pack(">I", len(data)) + data[:16] + bytes(8) + data


def xspf_unclosed(tracks):
    head = '<?xml version="1.0"?><playlist xmlns="http://xspf.org/ns/0/"><trackList>'
    return (head + "".join("<track><title>t</title><location>%d.mp3</location>" % i for i in range(tracks))).encode()


def patch_atom(data, kind, header):
    at = data.find(kind)
    if at < 4:
        return None
    out = bytearray(data)
    out[at - 4:at - 4 + len(header)] = header
    return bytes(out)


def damaged_copies(name, data, rounds, rng):
    cuts = sorted({0, 1, 4, 11, 40, 100, len(data) // 8, len(data) // 3, len(data) // 2, len(data) - 1})
    for cut in cuts:
        if 0 <= cut < len(data):
            yield "cut%d-%s" % (cut, name), data[:cut]
    for r in range(rounds):
        b = bytearray(data)
        span = min(len(b), 512) if r % 2 == 0 else len(b)
        if span == 0:
            break
        for _ in range(1 + rng.randrange(8)):
            b[rng.randrange(span)] = rng.randrange(256)
        if r % 5 == 0:
            at = rng.randrange(span)
            b[at:at + 4] = b"\xff" * len(b[at:at + 4])
        yield "r%02d-%s" % (r, name), bytes(b)


# The fuzz entries' seeds: corpus folder, then (file, bytes kept) pairs.
FUZZ_SEEDS = {
    "aac": [("minf-minus-one.m4a", 0), ("dinf-huge.m4a", 0), ("moov-huge.m4a", 0), ("stsd-minus-one.m4a", 0),
            ("r01-a.m4a", 8192), ("cut2315-a.aac", 0)],
    "mpeg": [("r00-a.mp3", 2048), ("r01-a.mp3", 2048), ("r00-vbr.mp3", 2048), ("r01-a.mp2", 2048),
             ("cut686-vbr.mp3", 0)],
    "soundfile": [("r00-a.wav", 4096), ("r01-a.aiff", 4096), ("r00-a.au", 4096), ("r02-a.8svx", 4096),
                  ("cut5518-m.wav", 0), ("r00-a.flac", 4096), ("r00-a.ogg", 4096)],
    "iff": [("r00-a.8svx", 4096), ("r02-a.aiff", 4096)],
    "midi": [("r00-scale.mid", 0), ("r01-pitch-bends.mid", 0), ("r02-pitch-bends.rmi", 0),
             ("cut3907-every-program.mid", 0), ("r03-every-program.rmi", 4096)],
    "packed": [("r00-pp.mod", 0), ("r01-xpk.mod", 0), ("cut261-pp.mod", 0), ("r02-a.mod", 0)],
    "playlist": [("r00-a.m3u", 0), ("r00-a.pls", 0), ("r01-a.xspf", 0), ("cut687-a.xspf", 0),
                 ("unclosed-64k.xspf", 8192)],
}


def write_seeds(out, corpus):
    count = 0
    for folder, picks in sorted(FUZZ_SEEDS.items()):
        os.makedirs(os.path.join(corpus, folder), exist_ok=True)
        for name, keep in picks:
            source = os.path.join(out, name)
            if not os.path.isfile(source):
                continue
            with open(source, "rb") as f:
                data = f.read()
            with open(os.path.join(corpus, folder, "damaged-" + name), "wb") as f:
                f.write(data[:keep] if keep else data)
            count += 1
    print("%d seeds in %s" % (count, corpus))


def bmp(width, height):
    """A 24-bit BMP of one grey."""
    row = (width * 3 + 3) & ~3
    pixels = b"\x80" * (row * height)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def fifo(path):
    if not os.path.exists(path):
        os.mkfifo(path, 0o600)


def sparse(path, size):
    with open(path, "wb") as f:
        f.write(b"\xff\xd8" if path.endswith(".jpg") else b"BM")
        f.truncate(size)


def replace_link(target, path):
    if os.path.lexists(path):
        os.remove(path)
    os.symlink(target, path)


# A skin's pictures at their classic sizes: enough for the loader to reach
# every member.
SKIN_PICTURES = [("cbuttons", 136, 36), ("main", 275, 116), ("monoster", 58, 24), ("nums_ex", 108, 13),
                 ("playpaus", 42, 9), ("posbar", 307, 10), ("shufrep", 92, 85), ("text", 155, 18),
                 ("titlebar", 344, 87), ("volume", 68, 433), ("eqmain", 275, 315), ("pledit", 280, 186)]


def hostile_kinds(out, track):
    """Covers beside tracks and skins that are no plain files of a sane size.
    Returns the tracks, for the list."""
    tracks = []
    makers = {
        "fifo": fifo,
        "huge": lambda p: sparse(p, 2 << 30),
        "zero": lambda p: replace_link("/dev/zero", p),
        "drawer": lambda p: os.makedirs(p, exist_ok=True),
    }
    for kind, make in sorted(makers.items()):
        folder = os.path.join(out, "covers", kind)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "good-a.wav")
        with open(path, "wb") as f:
            f.write(track)
        make(os.path.join(folder, "cover.jpg"))
        tracks.append(path)
    skins = os.path.join(out, "skins")
    os.makedirs(skins, exist_ok=True)
    fifo(os.path.join(skins, "fifo.wsz"))
    sparse(os.path.join(skins, "huge.wsz"), 2 << 30)
    members = {
        "fifo-main": ("main.bmp", fifo),
        "fifo-viscolor": ("viscolor.txt", fifo),
        "zero-main": ("main.bmp", lambda p: replace_link("/dev/zero", p)),
        "huge-main": ("main.bmp", lambda p: sparse(p, 2 << 30)),
    }
    for name, (member, make) in sorted(members.items()):
        folder = os.path.join(skins, name)
        os.makedirs(folder, exist_ok=True)
        for picture, width, height in SKIN_PICTURES:
            path = os.path.join(folder, picture + ".bmp")
            if picture + ".bmp" != member and not os.path.lexists(path):
                with open(path, "wb") as f:
                    f.write(bmp(width, height))
        make(os.path.join(folder, member))
    return tracks


def make_sources(work):
    """The good files, made by the encoders; those whose tool is missing are left out."""
    made = {}
    os.makedirs(work, exist_ok=True)
    wav = os.path.join(work, "src.wav")
    run("sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "1.5", "sine", "440", "sine", "660", "gain", "-3")
    mono = os.path.join(work, "mono.wav")
    run("sox", "-q", "-n", "-r", "22050", "-b", "16", "-c", "1", mono, "synth", "1", "sine", "880", "gain", "-3")
    steps = [
        ("a.wav", ["cp", wav, "{out}"]),
        ("m.wav", ["cp", mono, "{out}"]),
        ("a.aiff", ["sox", wav, "{out}"]),
        ("a.8svx", ["sox", mono, "-b", "8", "{out}"]),
        ("a.au", ["sox", wav, "{out}"]),
        ("a.mp3", ["lame", "--quiet", "-b", "128", "--tt", "Title", wav, "{out}"]),
        ("vbr.mp3", ["lame", "--quiet", "-V", "4", mono, "{out}"]),
        ("a.mp2", ["twolame", "--quiet", wav, "{out}"]),
        ("a.flac", ["flac", "-s", "-f", "-o", "{out}", wav]),
        ("a.ogg", ["oggenc", "-Q", "-s", "7", "-o", "{out}", wav]),
        ("a.opus", ["opusenc", "--quiet", wav, "{out}"]),
        ("a.aac", ["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "96k", "{out}"]),
        ("a.m4a", ["ffmpeg", "-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", "-b:a", "96k",
                   "-metadata", "title=T", "{out}"]),
    ]
    for name, command in steps:
        out = os.path.join(work, name)
        try:
            run(*[out if a == "{out}" else a for a in command])
            with open(out, "rb") as f:
                made[name] = f.read()
        except (OSError, subprocess.CalledProcessError):
            print("skipped %s: its encoder is missing or failed" % name, file=sys.stderr)
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("outdir")
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--seed", type=int, default=39)
    parser.add_argument("--seeds", metavar="CORPUS", help="also write fuzz seeds there")
    args = parser.parse_args()
    out = os.path.abspath(args.outdir)
    os.makedirs(out, exist_ok=True)
    rng = random.Random(args.seed)
    sources = make_sources(os.path.join(out, "sources"))
    module = protracker()
    sources.update({
        "a.mod": module,
        "pp.mod": powerpacker(module),
        "xpk.mod": xpk(module),
        "every-program.mid": midi_every_program(),
        "pitch-bends.mid": midi_pitch_bends(),
        "scale.mid": midi_scale(),
        "every-program.rmi": rmid(midi_every_program()),
        "pitch-bends.rmi": rmid(midi_pitch_bends()),
        "a.m3u": b"#EXTM3U\n#EXTINF:2,Tone\na.mp3\nb.ogg\n",
        "a.pls": b"[playlist]\nNumberOfEntries=2\nFile1=a.mp3\nTitle1=T\nLength1=2\nFile2=b.flac\nVersion=2\n",
        "a.xspf": xspf_unclosed(40),
    })
    files = []

    def put(name, data):
        path = os.path.join(out, name)
        with open(path, "wb") as f:
            f.write(data)
        files.append(path)

    for name, data in sorted(sources.items()):
        put("good-" + name, data)
        for damaged_name, damaged in damaged_copies(name, data, args.rounds, rng):
            put(damaged_name, damaged)
    if "a.m4a" in sources:
        m4a = sources["a.m4a"]
        for name, kind, header in [
            ("minf-minus-one.m4a", b"minf", b"\xff\xff\xff\xffminf"),
            ("dinf-huge.m4a", b"dinf", b"\x00\x00\x00\x01dinf\xff\xff\xff\xff\xff\xff\xff\xf0"),
            ("moov-huge.m4a", b"moov", b"\x00\x00\x00\x01moov\xff\xff\xff\xff\xff\xff\xff\xf8"),
            ("stsd-minus-one.m4a", b"stsd", b"\xff\xff\xff\xffstsd"),
        ]:
            patched = patch_atom(m4a, kind, header)
            if patched is not None:
                put(name, patched)
    put("unclosed-64k.xspf", xspf_unclosed(1400))
    fifo(os.path.join(out, "fifo.mp3"))
    files.append(os.path.join(out, "fifo.mp3"))
    if "a.wav" in sources:
        files += hostile_kinds(out, sources["a.wav"])
    shutil.rmtree(os.path.join(out, "sources"), ignore_errors=True)
    with open(os.path.join(out, "damaged.m3u"), "w") as f:
        f.write("".join(p + "\n" for p in files))
    print("%d files in %s" % (len(files), os.path.join(out, "damaged.m3u")))
    if args.seeds:
        write_seeds(out, os.path.abspath(args.seeds))


if __name__ == "__main__":
    main()
