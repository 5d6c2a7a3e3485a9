"""Packed register dumps of AY-3-8910 and YM2149 sound chips, over libregthaw, and every tune
file that regfreeze reads.

decode(data) -> Frames          a whole dump's frames, an (N, 14) uint8 buffer
encode(frames) -> bytes         the dump of (N, 14) frames, in the fewest bits
to_ym2(frames) -> bytes         the raw YM2 file of the frames, as regthaw writes it
Decoder()                       a streaming decoder: feed(chunk), end(), a block at a time
read(source, clock, rate) -> Tune
                                a YM, VTX, PSG or VGM/VGZ tune, raw or in an LHA archive
render(frames_or_tune, ...) -> Audio
                                the chip's sound: an (n, channels) float32 buffer
Synth(...)                      the renderer streamed: write(frame), render(n), end()
trace(frames, ...) -> memoryview
                                each voice's 5-bit level at every clock/8 tick
Error, TruncatedError           a library status (.status); a cut dump (.frames)
"""
import os as _os

from ._regthaw import (Audio, Decoder, Error, Frames, TruncatedError, _read, _render, _Synth, _trace,
                       decode, encode, library_version, to_ym2)

__all__ = ["Audio", "Decoder", "Dropped", "Error", "Frames", "Synth", "Tune", "TruncatedError",
           "decode", "encode", "read", "render", "to_ym2", "trace", "library_version"]
__version__ = library_version

# The most bytes of a tune's file that are read, as regfreeze reads no more.
_LARGEST_TUNE_FILE = 64 << 20


# The two records are plain classes: dataclasses and typing would take longer to import
# than the rest of the package.


class Dropped(tuple):
    """What regfreeze would say it dropped of a tune: the kind, how much, and its line; a
    tuple (kind, count, line) with those names."""
    __slots__ = ()
    _fields = ("kind", "count", "line")

    def __new__(cls, kind, count, line):
        return tuple.__new__(cls, (kind, count, line))

    kind = property(lambda self: self[0], doc="What kind of thing was dropped.")
    count = property(lambda self: self[1], doc="How many of them.")
    line = property(lambda self: self[2], doc="regfreeze's line about them.")

    def __getnewargs__(self):
        return tuple(self)

    def __repr__(self):
        return f"Dropped(kind={self[0]!r}, count={self[1]!r}, line={self[2]!r})"


class Tune:
    """A tune as regfreeze packs it: its frames cut to what a dump keeps, how it plays, its
    text as (field, value) pairs, and what a dump drops of it. Read-only."""
    __slots__ = ("frames", "format", "clock", "rate", "loop_frame", "chip", "text", "dropped")

    def __init__(self, *, frames, format, clock, rate, loop_frame, chip, text, dropped):
        for name, value in (("frames", frames), ("format", format), ("clock", clock),
                            ("rate", rate), ("loop_frame", loop_frame), ("chip", chip),
                            ("text", text), ("dropped", dropped)):
            object.__setattr__(self, name, value)

    def __setattr__(self, name, value):
        raise AttributeError(f"Tune is read-only: cannot set {name}")

    def __delattr__(self, name):
        raise AttributeError(f"Tune is read-only: cannot delete {name}")

    def __copy__(self):
        return Tune(**{name: getattr(self, name) for name in Tune.__slots__})

    def __deepcopy__(self, memo):
        import copy
        # The frames are read-only and shared; the lists are copied.
        return Tune(**{name: getattr(self, name) if name == "frames"
                       else copy.deepcopy(getattr(self, name), memo) for name in Tune.__slots__})

    def __repr__(self):
        return (f"Tune(format={self.format!r}, frames={len(self.frames)}, clock={self.clock}, "
                f"rate={self.rate}, loop_frame={self.loop_frame}, chip={self.chip!r})")


def _read_to_the_end(f):
    """The bytes of a binary file to its end, or one past the most that a tune's file has:
    a pipe or a raw stream may give fewer than asked at each read."""
    parts = []
    size = 0
    while size <= _LARGEST_TUNE_FILE:
        chunk = f.read(_LARGEST_TUNE_FILE + 1 - size)
        if not chunk:
            break
        parts.append(chunk)
        size += len(chunk)
    return b"".join(parts)


def read(source, clock=None, rate=None):
    """read(source, clock=None, rate=None) -> Tune

    source is a path, a bytes-like object or a binary file. clock and rate (Hz), where given,
    retune the tune as regfreeze's --clock and --rate do."""
    if isinstance(source, (str, _os.PathLike)):
        with open(source, "rb") as f:
            data = _read_to_the_end(f)
    elif hasattr(source, "read"):
        data = _read_to_the_end(source)
    else:
        data = source
    for name, value in (("clock", clock), ("rate", rate)):
        if value is not None and (not isinstance(value, int) or not 1 <= value <= 0xFFFFFFFF):
            raise ValueError(f"{name} must be a whole number of Hz from 1 up, not {value!r}")
    parts = _read(data, clock or 0, rate or 0)
    parts["dropped"] = [Dropped(*record) for record in parts["dropped"]]
    return Tune(**parts)


# What render's choices are called, as the library numbers them.
_CHIPS = {"ym": 0, "ay": 1}
_STEREO = {"mono": 0, "abc": 1, "acb": 2}
_VOICES = 3
# What YM players and packed dumps play on; the chip of the other tunes.
_ST_CLOCK, _ST_RATE = 2000000, 50
_YM_FORMATS = ("YM2!", "YM3!", "YM3b", "YM5!", "YM6!")


def _checked_hz(name, value):
    if not isinstance(value, int) or not 1 <= value <= 0xFFFFFFFF:
        raise ValueError(f"{name} must be a whole number of Hz from 1 up, not {value!r}")
    return value


def _chip_number(chip):
    if chip not in _CHIPS:
        raise ValueError(f"chip must be 'ym' or 'ay', not {chip!r}")
    return _CHIPS[chip]


def _output_number(stereo, voices):
    if stereo not in _STEREO:
        raise ValueError(f"stereo must be 'abc', 'acb' or 'mono', not {stereo!r}")
    return _VOICES if voices else _STEREO[stereo]


def _how_it_plays(frames_or_tune, clock, rate, chip):
    """The frames, clock, rate and chip (as the library numbers it) that frames or a Tune
    play at: what is given, else the tune's (the YM for YM files, the AY for the others), else
    a packed dump's (2 MHz, 50 Hz, the YM)."""
    tune = frames_or_tune if isinstance(frames_or_tune, Tune) else None
    if chip is None:
        chip = "ym" if tune is None or tune.format in _YM_FORMATS else "ay"
    if clock is None:
        clock = tune.clock if tune is not None else _ST_CLOCK
    if rate is None:
        rate = tune.rate if tune is not None else _ST_RATE
    frames = tune.frames if tune is not None else frames_or_tune
    return frames, _checked_hz("clock", clock), _checked_hz("rate", rate), _chip_number(chip)


def render(frames_or_tune, sample_rate=48000, clock=None, rate=None, chip=None, stereo="abc",
           voices=False):
    """render(frames_or_tune, sample_rate=48000, clock=None, rate=None, chip=None, stereo='abc',
    voices=False) -> Audio

    The chip's sound of a Tune (as read() gives it) or of frames ((N, 14) bytes, as a packed
    dump plays them): clock and rate (Hz) default to the tune's, or the Atari ST's 2 MHz and
    50 frames a second; chip is 'ym' (32 envelope steps, for YM files and dumps) or 'ay' (for
    the others); stereo 'abc', 'acb' or 'mono'; voices=True gives one channel per voice."""
    output = _output_number(stereo, voices)
    frames, clock, rate, chip_number = _how_it_plays(frames_or_tune, clock, rate, chip)
    _checked_hz("sample_rate", sample_rate)
    return _render(frames, clock, rate, sample_rate, chip_number, output)


class Synth:
    """Synth(sample_rate=48000, clock=2000000, rate=50, chip='ym', stereo='abc', voices=False)

    The renderer, streamed: write(frame) the frames one at a time (14 register values each;
    register 13 at 0xFF is not written), render(n) the samples that they settle, end() after
    the last frame. The samples are render()'s, bit for bit, however they are asked for."""
    __slots__ = ("_synth", "sample_rate", "_checkpoints", "_sought")

    def __init__(self, sample_rate=48000, clock=_ST_CLOCK, rate=_ST_RATE, chip="ym", stereo="abc",
                 voices=False):
        output = _output_number(stereo, voices)
        chip_number = _chip_number(chip)
        for name, value in (("sample_rate", sample_rate), ("clock", clock), ("rate", rate)):
            _checked_hz(name, value)
        self._synth = _Synth(clock, rate, sample_rate, chip_number, output)
        self.sample_rate = sample_rate
        self._checkpoints = bytearray()
        self._sought = None

    def write(self, frame):
        """Queues the next frame; False, taking nothing, while 16 frames wait (render first)."""
        return self._synth.write(bytes(frame))

    def end(self):
        """No frame comes after those written: the last plays its frame's time out."""
        self._synth.end()

    def available(self):
        """The samples that the frames written settle, not yet rendered."""
        return self._synth.available()

    def render(self, n):
        """Up to n samples, as many as are settled, as Audio."""
        return self._synth.render(n, self.sample_rate)

    def seek(self, frames_or_tune, frame):
        """Puts the synth at frame of the tune (a Tune or frames) that it plays: once the
        frames from frame on are written, render() gives the samples that rendering the tune
        from its start (with the voices muted now muted from the start) gives from frame's
        time on, bit for bit. Checkpoints kept on the way (one every 128 frames) make later
        seeks in the same tune short."""
        frames = frames_or_tune.frames if isinstance(frames_or_tune, Tune) else frames_or_tune
        if self._sought is not frames:
            self._checkpoints = bytearray()
            self._sought = frames
        if not isinstance(frame, int):
            raise TypeError(f"frame must be a whole number, not {type(frame).__name__}")
        self._synth.seek(frames, frame, self._checkpoints)

    def levels(self, frame):
        """((peak A, B, C), (rms A, B, C)): frame's voice levels, 0 to 1, as the chip plays
        them, for meters; None unless it is one of the last 32 frames that the chip played."""
        return self._synth.levels(frame)

    def mute(self, *voices):
        """Mutes the voices named ('a', 'b', 'c') and unmutes the others: before the first frame
        at once, else each fading out or in over about 10 ms, with no click."""
        mask = 0
        for voice in voices:
            if voice not in ("a", "b", "c"):
                raise ValueError(f"a voice is 'a', 'b' or 'c', not {voice!r}")
            mask |= 1 << "abc".index(voice)
        self._synth.mute(mask)


def trace(frames_or_tune, ticks, first_tick=0, clock=None, rate=None, chip=None):
    """trace(frames_or_tune, ticks, first_tick=0, clock=None, rate=None, chip=None) -> memoryview

    The chip tick by tick: a (ticks, 3) view of bytes, each voice's 5-bit output level (0 to
    31; a fixed level l is 2l + 1; 0 where its gate is closed) at every tick of clock/8 from
    first_tick, as render() plays the frames."""
    frames, clock, rate, chip_number = _how_it_plays(frames_or_tune, clock, rate, chip)
    if not isinstance(ticks, int) or not isinstance(first_tick, int) or ticks < 0 or first_tick < 0:
        raise ValueError("ticks and first_tick must be whole numbers from 0 up")
    return memoryview(_trace(frames, clock, rate, chip_number, first_tick, ticks)).cast("B", (ticks, 3))
