#!/usr/bin/python3
"""Renders a tune as the chip plays it to a WAV file, and draws the sound's spectrogram with
the tune's exact notes over it (each voice's tone, f = clock / (16 * period), where it
sounds): what is heard beside what is written. Plays nothing.

    hear_tune.py tune destination.wav picture.png

tune is any file that regfreeze reads, or a packed dump (see plot_tune.py). Needs the
regthaw package, numpy and matplotlib (Debian's python3-numpy and python3-matplotlib)."""
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import regthaw  # noqa: E402
from plot_tune import COLOURS, VOICES, load, voice_lanes  # noqa: E402

SAMPLE_RATE = 48000
# The spectrogram's window, a twelfth of a second, and the band it shows.
WINDOW = 4096
LOWEST_HZ, HIGHEST_HZ = 30, 16000


def hertz_of(note):
    """The frequency of a note (69 is A4 at 440 Hz)."""
    return 440 * 2 ** ((note - 69) / 12)


def sound_of(frames, clock, rate):
    """The tune's sound in mono, at SAMPLE_RATE."""
    return regthaw.render(frames, sample_rate=SAMPLE_RATE, clock=clock, rate=rate,
                          stereo="mono")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: hear_tune.py tune destination.wav picture.png")
    try:
        frames, clock, rate = load(sys.argv[1])
    except (OSError, regthaw.Error) as error:
        sys.exit(f"hear_tune.py: {sys.argv[1]}: {error}")
    audio = sound_of(frames, clock, rate)
    with open(sys.argv[2], "wb") as wav:
        wav.write(audio.to_wav())
    samples = numpy.asarray(audio)[:, 0]
    figure, axes = plt.subplots(figsize=(12, 5))
    axes.specgram(samples, NFFT=WINDOW, Fs=SAMPLE_RATE, noverlap=WINDOW * 3 // 4,
                  cmap="magma", vmin=-110, scale="dB")
    for voice in range(3):
        played, _ = voice_lanes(frames, clock, voice)
        heard = [(f / rate, hertz_of(note)) for f, note in played
                 if LOWEST_HZ <= hertz_of(note) <= HIGHEST_HZ]
        axes.scatter([t for t, _ in heard], [hz for _, hz in heard], s=1, color=COLOURS[voice],
                     label=f"voice {VOICES[voice]}'s notes")
    axes.set_yscale("log")
    axes.set_ylim(LOWEST_HZ, HIGHEST_HZ)
    axes.set_xlabel("seconds")
    axes.set_ylabel("Hz")
    axes.legend(loc="upper right", markerscale=6)
    axes.set_title(f"{os.path.basename(sys.argv[1])}: the rendered sound's spectrogram, and "
                   "the notes that its frames write")
    figure.tight_layout()
    figure.savefig(sys.argv[3], dpi=80)


if __name__ == "__main__":
    main()
