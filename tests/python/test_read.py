"""regthaw.read(): every kind of tune that regfreeze reads, as the frames it packs and the
lines it says, from a path, bytes or a binary file, retuned on request."""
import gzip
import io
import os
import shutil
import struct
import subprocess

import pytest

import regthaw

REGFREEZE = os.environ.get("REGFREEZE_BINARY")


def planes_of(frames):
    return bytes(frames[f][r] for r in range(14) for f in range(len(frames)))


def tune_frames(count=300):
    """Frames that change as music does, each value within its register, 13 at 0xFF where
    no envelope starts."""
    frames = []
    for f in range(count):
        row = [(f * 7 + r * 13) % 256 for r in range(14)]
        row[1], row[3], row[5] = f % 16, (f // 3) % 16, 2
        row[6], row[8], row[9], row[10] = f % 32, 15, (f // 5) % 16, 16
        row[13] = 8 if f % 50 == 0 else 0xFF
        frames.append(row)
    return frames


def ym3(frames):
    return b"YM3!" + planes_of(frames)


def psg(frames):
    log = bytearray(b"PSG\x1a" + bytes(12))
    for row in frames:
        log.append(0xFF)
        for r, v in enumerate(row):
            if r != 13 or v != 0xFF:
                log += bytes([r, v])
    return bytes(log)


def vgm(frames):
    commands = bytearray()
    for row in frames:
        for r, v in enumerate(row):
            if r != 13 or v != 0xFF:
                commands += bytes([0xA0, r, v])
        commands.append(0x63)
    header = bytearray(0x100)
    header[0:4] = b"Vgm "
    struct.pack_into("<I", header, 0x08, 0x171)
    struct.pack_into("<I", header, 0x24, 50)
    struct.pack_into("<I", header, 0x34, 0x100 - 0x34)
    struct.pack_into("<I", header, 0x74, 1773400)
    file = header + commands + b"\x66"
    struct.pack_into("<I", file, 0x04, len(file) - 4)
    return bytes(file)


def vtx(frames, folder):
    planes = planes_of(frames)
    (folder / "planes.bin").write_bytes(planes)
    subprocess.run(["lha", "a0", "planes.lha", "planes.bin"], cwd=folder, check=True,
                   stdout=subprocess.DEVNULL)
    archive = (folder / "planes.lha").read_bytes()
    start, packed = 2 + archive[0], struct.unpack_from("<I", archive, 7)[0]
    assert archive[2:7] == b"-lh5-"
    header = b"ay" + bytes([1]) + struct.pack("<HIBHI", 0, 1773400, 50, 2026, len(planes))
    return header + b"Tune\0Composer\0\0\0\0" + archive[start:start + packed]


KINDS = ["ym3", "psg", "vgm", "vgz", "vtx"]


def make(kind, frames, folder):
    if kind == "vtx":
        if shutil.which("lha") is None:
            pytest.skip("lha is missing; CI installs it (jlha-utils)")
        return vtx(frames, folder)
    return {"ym3": ym3, "psg": psg, "vgm": vgm, "vgz": lambda f: gzip.compress(vgm(f))}[kind](frames)


@pytest.mark.skipif(REGFREEZE is None, reason="REGFREEZE_BINARY is not set")
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("options", [[], ["--clock", "2000000", "--rate", "60"]], ids=["as_is", "retuned"])
def test_read_gives_the_frames_that_regfreeze_packs_and_its_lines(kind, options, tmp_path):
    file = tmp_path / f"tune.{kind}"
    file.write_bytes(make(kind, tune_frames(), tmp_path))
    frozen = subprocess.run([REGFREEZE] + options + [str(file), str(tmp_path / "tune.prd")],
                            capture_output=True, text=True)
    assert frozen.returncode == 0, frozen.stdout
    clock = int(options[1]) if options else None
    rate = int(options[3]) if options else None
    for source in (file, file.read_bytes(), io.BytesIO(file.read_bytes())):
        tune = regthaw.read(source, clock=clock, rate=rate)
        assert regthaw.encode(tune.frames) == (tmp_path / "tune.prd").read_bytes()
        assert [d.line + "\n" for d in tune.dropped] == frozen.stdout.splitlines(keepends=True)


def test_read_says_how_the_tune_plays_and_its_text(tmp_path):
    tune = regthaw.read(vgm(tune_frames(100)))
    assert (tune.format, tune.clock, tune.rate, tune.loop_frame, tune.chip) == ("VGM", 1773400, 50, 0, "AY8910")
    assert len(tune.frames) == 100
    assert ("clock", 1773400) in [(d.kind, d.count) for d in tune.dropped]
    kind, count, line = tune.dropped[0]  # each record is a tuple of its three fields too
    assert (kind, count, line) == (tune.dropped[0].kind, tune.dropped[0].count, tune.dropped[0].line)
    assert repr(tune).startswith("Tune(format='VGM', frames=100,")
    for change in (lambda: setattr(tune, "clock", 1), lambda: delattr(tune, "rate")):
        with pytest.raises(AttributeError, match="read-only"):
            change()
    if shutil.which("lha"):
        tune = regthaw.read(vtx(tune_frames(), tmp_path))
        assert tune.text == [("title", "Tune"), ("author", "Composer"), ("year", "2026")]


@pytest.mark.parametrize(
    "source, options, error, says",
    [
        (b"MIX1" + bytes(20), {}, regthaw.Error, "unknown kind"),
        (b"PSG\x1a\x00", {}, regthaw.Error, "truncated"),
        (b"Vgm " + bytes(200), {}, regthaw.Error, "no AY chip"),
        (vgm(tune_frames(10))[:300], {}, regthaw.Error, "truncated"),
        (b"YM3!", {"clock": 0}, ValueError, "clock must be"),
        (b"YM3!", {"rate": "60"}, ValueError, "rate must be"),
    ],
    ids=["unknown", "cut_psg", "vgm_of_no_ay", "cut_vgm", "zero_clock", "rate_not_a_number"],
)
def test_read_errors(source, options, error, says):
    with pytest.raises(error) as raised:
        regthaw.read(source, **options)
    assert says in str(raised.value)


class Trickle(io.RawIOBase):
    """A raw stream that gives at most a few bytes at each read, as a pipe may."""

    def __init__(self, data, most=100):
        self.data, self.at, self.most = data, 0, most

    def readable(self):
        return True

    def readinto(self, buffer):
        n = min(len(buffer), self.most, len(self.data) - self.at)
        buffer[:n] = self.data[self.at:self.at + n]
        self.at += n
        return n


def test_read_of_a_stream_that_gives_little_at_a_time_reads_to_its_end():
    frames = tune_frames(1000)
    assert len(regthaw.read(Trickle(ym3(frames))).frames) == 1000
    reader, writer = os.pipe()
    with os.fdopen(reader, "rb", buffering=0) as pipe:
        with os.fdopen(writer, "wb", buffering=0) as sink:
            import threading
            feeding = threading.Thread(target=lambda: [sink.write(ym3(frames)[at:at + 999])
                                                       for at in range(0, 14004, 999)])
            feeding.start()
            feeding.join()
        assert regthaw.read(pipe).frames.tobytes() == bytes(v for row in frames for v in row)


def test_read_of_a_stream_stops_one_byte_past_the_most_a_tune_has():
    endless = Trickle(b"YM3!" + bytes((64 << 20) + 100), most=1 << 20)
    with pytest.raises(regthaw.Error, match="too large"):
        regthaw.read(endless)
    assert endless.at == (64 << 20) + 1


def ym6(frames, rate):
    header = b"YM6!LeOnArD!" + struct.pack(">IIHIHIH", len(frames), 1, 0, 2000000, rate, 0, 0)
    planes = bytes(frames[f][r] if r < 14 else 0 for r in range(16) for f in range(len(frames)))
    return header + b"\0\0\0" + planes


@pytest.mark.parametrize("rate, frames", [(None, 10), (60, 12), (25, 5)])
def test_a_header_rate_of_zero_is_taken_for_fifty_hz_and_said(rate, frames):
    tune = regthaw.read(ym6(tune_frames(10), 0), rate=rate)
    assert (tune.rate, len(tune.frames)) == (rate or 50, frames)
    assert "Took the frames at 50 Hz: the file gives a rate of 0 Hz." in [d.line for d in tune.dropped]


def test_a_tune_copies_and_deep_copies_as_the_same_tune():
    import copy
    tune = regthaw.read(vgm(tune_frames(20)))
    for copied in (copy.copy(tune), copy.deepcopy(tune)):
        assert isinstance(copied, regthaw.Tune) and copied is not tune
        assert copied.frames.tobytes() == tune.frames.tobytes()
        assert (copied.format, copied.clock, copied.rate, copied.text, copied.dropped) == \
            (tune.format, tune.clock, tune.rate, tune.text, tune.dropped)
    assert copy.deepcopy(tune).dropped is not tune.dropped


def test_the_packages_public_names_are_its_own():
    public = {name for name in dir(regthaw) if not name.startswith("_")}
    assert public == set(regthaw.__all__)
