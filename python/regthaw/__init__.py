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
Error, TruncatedError           a library status (.status); a cut dump (.frames)
"""
import os as _os

from ._regthaw import (Audio, Decoder, Error, Frames, TruncatedError, _read, _render, decode, encode,
                       library_version, to_ym2)

__all__ = ["Audio", "Decoder", "Dropped", "Error", "Frames", "Tune", "TruncatedError", "decode",
           "encode", "read", "render", "to_ym2", "library_version"]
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


def render(frames_or_tune, sample_rate=48000, clock=None, rate=None, chip=None, stereo="abc",
           voices=False):
    """render(frames_or_tune, sample_rate=48000, clock=None, rate=None, chip=None, stereo='abc',
    voices=False) -> Audio

    The chip's sound of a Tune (as read() gives it) or of frames ((N, 14) bytes, as a packed
    dump plays them): clock and rate (Hz) default to the tune's, or the Atari ST's 2 MHz and
    50 frames a second; chip is 'ym' (32 envelope steps, for YM files and dumps) or 'ay' (for
    the others); stereo 'abc', 'acb' or 'mono'; voices=True gives one channel per voice."""
    tune = frames_or_tune if isinstance(frames_or_tune, Tune) else None
    frames = tune.frames if tune is not None else frames_or_tune
    if chip is None:
        chip = "ym" if tune is None or tune.format in _YM_FORMATS else "ay"
    if chip not in _CHIPS:
        raise ValueError(f"chip must be 'ym' or 'ay', not {chip!r}")
    if stereo not in _STEREO:
        raise ValueError(f"stereo must be 'abc', 'acb' or 'mono', not {stereo!r}")
    clock = clock if clock is not None else (tune.clock if tune is not None else _ST_CLOCK)
    rate = rate if rate is not None else (tune.rate if tune is not None else _ST_RATE)
    for name, value in (("sample_rate", sample_rate), ("clock", clock), ("rate", rate)):
        if not isinstance(value, int) or not 1 <= value <= 0xFFFFFFFF:
            raise ValueError(f"{name} must be a whole number of Hz from 1 up, not {value!r}")
    output = _VOICES if voices else _STEREO[stereo]
    return _render(frames, clock, rate, sample_rate, _CHIPS[chip], output)
