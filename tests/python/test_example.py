"""The examples that draw a tune and that hear it: the notes are exact, the lanes say what
the registers say, the sound is the renderer's; each writes its files for a tune, or one
line about a file that is no tune."""
import os
import runpy
import subprocess
import sys
import types

import pytest

pytest.importorskip("matplotlib")

EXAMPLES = os.environ.get("REGTHAW_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
SCRIPT = os.path.join(EXAMPLES, "plot_tune.py")

# The script's functions, run as a module of its own name (not as the main program).
plot_tune = types.SimpleNamespace(**runpy.run_path(SCRIPT, run_name="plot_tune"))


def frame(period_a=0, volume_a=0, mixer=0b111110, **registers):
    values = [0] * 14
    values[0], values[1], values[7], values[8] = period_a & 0xFF, period_a >> 8, mixer, volume_a
    for register, value in registers.items():
        values[int(register[1:])] = value
    return bytes(values)


@pytest.mark.parametrize("period, clock, note", [
    (284, 16 * 440 * 284, 69.0),         # A4 exactly
    (142, 16 * 440 * 284, 81.0),         # half the period: an octave up
    (0x0FFF, 16 * 440 * 0x0FFF, 69.0),   # the longest period, both of its bytes
])
def test_a_tone_period_is_the_note_that_the_clock_makes_of_it(period, clock, note):
    assert plot_tune.note_of(period, clock) == pytest.approx(note, abs=1e-9)
    notes, _ = plot_tune.voice_lanes([frame(period, 15)], clock, 0)
    assert notes == [(0, pytest.approx(note, abs=1e-9))]


def test_a_voice_plays_only_where_its_tone_sounds():
    frames = [
        frame(284, 15),                  # plays
        frame(284, 0),                   # silent: volume 0
        frame(284, 15, mixer=0b111111),  # silent: its tone is off in the mixer
        frame(0, 15),                    # silent: no period
        frame(284, 0x10),                # through the envelope: as loud as can be
    ]
    notes, levels = plot_tune.voice_lanes(frames, 16 * 440 * 284, 0)
    assert [f for f, _ in notes] == [0, 4]
    assert levels == [15, 0, 15, 15, 15]
    assert plot_tune.voice_lanes(frames, 16 * 440 * 284, 1)[0] == []


HEAR = os.path.join(EXAMPLES, "hear_tune.py")


def run(*arguments, cwd, script=SCRIPT):
    return subprocess.run([sys.executable, script, *map(str, arguments)], capture_output=True,
                          text=True, cwd=cwd, env={**os.environ, "MPLCONFIGDIR": str(cwd)})


def test_it_draws_the_demo_tune_to_a_png(tmp_path):
    out = tmp_path / "demo.png"
    done = run(os.path.join(EXAMPLES, "demo-tune.prd"), out, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    png = out.read_bytes()
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    assert (int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")) == (1200, 800)


def test_a_file_that_is_no_tune_gets_one_line_and_no_picture(tmp_path):
    bad = tmp_path / "bad.ym"
    bad.write_bytes(b"MIX1" + bytes(20))
    done = run(bad, tmp_path / "bad.png", cwd=tmp_path)
    assert done.returncode == 1
    assert done.stderr.count("\n") == 1 and done.stderr.startswith(f"plot_tune.py: {bad}: ")
    assert not (tmp_path / "bad.png").exists()


def test_it_writes_the_demo_tunes_sound_and_its_spectrogram_beside_its_notes(tmp_path):
    import regthaw

    demo = os.path.join(EXAMPLES, "demo-tune.prd")
    done = run(demo, tmp_path / "demo-tune.wav", tmp_path / "demo-tune.png", cwd=tmp_path, script=HEAR)
    assert done.returncode == 0, done.stderr
    with open(demo, "rb") as f:
        frames = regthaw.decode(f.read())
    rendered = regthaw.render(frames, sample_rate=48000, stereo="mono")
    assert (tmp_path / "demo-tune.wav").read_bytes() == rendered.to_wav()
    assert (tmp_path / "demo-tune.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    hear = types.SimpleNamespace(**runpy.run_path(HEAR, run_name="hear_tune"))
    assert hear.hertz_of(69) == 440 and hear.hertz_of(81) == pytest.approx(880)


def test_hearing_a_file_that_is_no_tune_gets_one_line_and_no_files(tmp_path):
    bad = tmp_path / "bad.ym"
    bad.write_bytes(b"MIX1" + bytes(20))
    done = run(bad, tmp_path / "bad.wav", tmp_path / "bad.png", cwd=tmp_path, script=HEAR)
    assert done.returncode == 1
    assert done.stderr.count("\n") == 1 and done.stderr.startswith(f"hear_tune.py: {bad}: ")
    assert not (tmp_path / "bad.wav").exists() and not (tmp_path / "bad.png").exists()
