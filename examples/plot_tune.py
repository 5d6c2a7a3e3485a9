#!/usr/bin/python3
"""Draws a tune's three voices over time to a PNG: each voice's notes, exact from its tone
periods and the chip's clock (f = clock / (16 * period)), its volume (or the envelope, when
it plays through it), and the noise, where the mixer lets it through.

    plot_tune.py tune destination.png

tune is any file that regfreeze reads (YM, VTX, PSG, VGM/VGZ, raw or in an LHA archive), or
a packed dump. Needs the regthaw package and matplotlib (Debian's python3-matplotlib)."""
import math
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import regthaw  # noqa: E402

NOTE_NAMES = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
VOICES = "ABC"
COLOURS = ["tab:blue", "tab:orange", "tab:green"]


def load(path):
    """The frames, the clock and the rate of a tune file or of a packed dump."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        tune = regthaw.read(data)
        return tune.frames, tune.clock, tune.rate
    except regthaw.Error as not_a_tune:
        try:
            return regthaw.decode(data), 2_000_000, 50  # a packed dump plays on an Atari ST
        except regthaw.Error:
            raise not_a_tune from None


def note_of(period, clock):
    """The note (69 is A4, a fraction where it lies between two) that a tone period plays."""
    return 69 + 12 * math.log2(clock / (16 * period) / 440)


def voice_lanes(frames, clock, voice):
    """A voice's notes, as (frame, note) where its tone sounds, and its volume in every frame
    (15 where it plays through the envelope)."""
    notes, levels = [], []
    for f, frame in enumerate(frames):
        period = frame[2 * voice] | (frame[2 * voice + 1] & 0x0F) << 8
        level = frame[8 + voice]
        loud = 15 if level & 0x10 else level & 0x0F
        levels.append(loud)
        tone_on = frame[7] >> voice & 1 == 0
        if tone_on and period > 0 and loud > 0:
            notes.append((f, note_of(period, clock)))
    return notes, levels


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: plot_tune.py tune destination.png")
    try:
        frames, clock, rate = load(sys.argv[1])
    except (OSError, regthaw.Error) as error:
        sys.exit(f"plot_tune.py: {sys.argv[1]}: {error}")
    seconds = [f / rate for f in range(len(frames))]
    figure, (notes, volumes, noise) = plt.subplots(3, 1, figsize=(12, 8), sharex=True,
                                                   height_ratios=[3, 1.2, 1])
    for voice in range(3):
        played, levels = voice_lanes(frames, clock, voice)
        notes.scatter([seconds[f] for f, _ in played], [note for _, note in played], s=2,
                      color=COLOURS[voice], label=f"voice {VOICES[voice]}")
        volumes.step(seconds, levels, where="post", color=COLOURS[voice], linewidth=0.8)
    noise_times = [seconds[f] for f, frame in enumerate(frames) if frame[7] & 0x38 != 0x38]
    noise_periods = [frame[6] & 0x1F for frame in frames if frame[7] & 0x38 != 0x38]
    noise.scatter(noise_times, noise_periods, s=2, color="tab:red")
    low, high = notes.get_ylim()
    ticks = [n for n in range(int(low), int(high) + 1) if n % 12 == 0]
    notes.set_yticks(ticks, [f"{NOTE_NAMES[n % 12]}{n // 12 - 1}" for n in ticks])
    notes.set_ylabel("note")
    notes.legend(loc="upper right", markerscale=4)
    notes.set_title(f"{sys.argv[1].rsplit('/', 1)[-1]}: {len(frames)} frames at {rate} Hz, "
                    f"chip clock {clock} Hz")
    volumes.set_ylabel("volume")
    volumes.set_ylim(-0.5, 15.5)
    noise.set_ylabel("noise period")
    noise.set_xlabel("seconds")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
