"""regthaw.render: the chip's sound of frames or a tune, the library's samples bit for bit,
as an (n, channels) float32 buffer that numpy views without a copy, and its WAV file."""
import io
import math
import os
import struct
import subprocess
import sys
import wave

import pytest

import regthaw

EXAMPLES = os.environ.get("REGTHAW_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
RENDER_DUMP = os.environ.get("RENDER_DUMP_BINARY")


def demo_dump():
    with open(os.path.join(EXAMPLES, "demo-tune.prd"), "rb") as f:
        return f.read()


def tone(period, frames=100, level=15):
    """Voice A's tone alone, register 13 not written."""
    return [[period & 255, period >> 8, 0, 0, 0, 0, 0, 0x3E, level, 0, 0, 0, 0, 0xFF]] * frames


@pytest.mark.skipif(RENDER_DUMP is None, reason="RENDER_DUMP_BINARY is not set")
@pytest.mark.parametrize("sample_rate, output, stereo, voices",
                         [(48000, 1, "abc", False), (44100, 0, "mono", False), (22050, 2, "acb", False),
                          (48000, 3, "abc", True)], ids=["abc", "mono", "acb", "voices"])
def test_render_gives_the_librarys_samples_bit_for_bit(sample_rate, output, stereo, voices):
    native = subprocess.run([RENDER_DUMP, os.path.join(EXAMPLES, "demo-tune.prd"), str(sample_rate), str(output)],
                            capture_output=True, check=True).stdout
    audio = regthaw.render(regthaw.decode(demo_dump()), sample_rate=sample_rate, stereo=stereo, voices=voices)
    assert bytes(memoryview(audio)) == native


def test_audio_is_an_n_by_channels_float_buffer_that_numpy_views_without_a_copy():
    numpy = pytest.importorskip("numpy")
    frames = regthaw.decode(demo_dump())
    for stereo, voices, channels in (("abc", False, 2), ("mono", False, 1), ("acb", True, 3)):
        audio = regthaw.render(frames, stereo=stereo, voices=voices)
        view = numpy.asarray(audio)
        assert view.shape == (len(frames) * 48000 // 50, channels) == (len(audio), audio.channels)
        assert view.dtype == numpy.float32 and numpy.shares_memory(view, numpy.asarray(audio))
        assert audio.sample_rate == 48000 and numpy.abs(view).max() < 1
    with pytest.raises(TypeError):
        regthaw.Audio()


def test_a_tone_comes_out_at_clock_over_16_periods():
    numpy = pytest.importorskip("numpy")
    for period, clock in ((284, 2000000), (100, 1773400), (4095, 1000000)):
        x = numpy.asarray(regthaw.render(tone(period, 150), clock=clock, stereo="mono"))[:, 0]
        x = x[24000:].astype(numpy.float64)
        up = numpy.nonzero((x[:-1] < 0) & (x[1:] >= 0))[0]
        at = up + x[up] / (x[up] - x[up + 1])
        measured = (len(at) - 1) * 48000 / (at[-1] - at[0])
        assert abs(1200 * math.log2(measured / (clock / (16 * period)))) < 0.25


def test_a_tune_plays_at_its_clock_and_rate_on_its_chip():
    # A PSG log: the ZX Spectrum's clock, 50 Hz, and by default the AY's levels (which at
    # level 10 are not the YM's).
    log = bytearray(b"PSG\x1a" + bytes(12))
    for _ in range(50):
        log += bytes([0xFF, 0, 100, 7, 0x3E, 8, 10])
    tune = regthaw.read(bytes(log))
    assert (tune.format, tune.clock, tune.rate) == ("PSG", 1773400, 50)
    audio = regthaw.render(tune, sample_rate=44100)
    assert len(audio) == 44100
    as_ay = bytes(memoryview(regthaw.render(tune.frames, sample_rate=44100, clock=1773400, chip="ay")))
    assert bytes(memoryview(audio)) == as_ay
    assert bytes(memoryview(regthaw.render(tune, sample_rate=44100, chip="ym"))) != as_ay


@pytest.mark.parametrize("arguments, says", [
    ({"chip": "sid"}, "chip must be"), ({"stereo": "left"}, "stereo must be"),
    ({"sample_rate": 7999}, "cannot render"), ({"sample_rate": 0}, "sample_rate must be"),
    ({"clock": 1.5}, "clock must be"), ({"rate": -1}, "rate must be")])
def test_render_refuses_what_it_cannot_play(arguments, says):
    with pytest.raises(ValueError, match=says):
        regthaw.render(tone(100, 2), **arguments)


@pytest.mark.parametrize("sample, channels, tag, bits", [
    ("pcm16", 2, 1, 16), ("pcm16", 1, 1, 16), ("float32", 2, 3, 32), ("pcm16", 3, 0xFFFE, 16),
    ("float32", 3, 0xFFFE, 32)])
def test_the_wav_file_holds_the_samples_with_the_header_its_channels_need(sample, channels, tag, bits):
    numpy = pytest.importorskip("numpy")
    audio = regthaw.render(tone(284, 10), stereo="mono" if channels == 1 else "abc", voices=channels == 3)
    wav = audio.to_wav(sample)
    assert wav[:4] == b"RIFF" and struct.unpack_from("<I", wav, 4)[0] == len(wav) - 8 and wav[8:12] == b"WAVE"
    assert struct.unpack_from("<HHI", wav, 20) == (tag, channels, 48000)
    assert struct.unpack_from("<H", wav, 34)[0] == bits
    data = wav.index(b"data")
    body = wav[data + 8:data + 8 + struct.unpack_from("<I", wav, data + 4)[0]]
    x = numpy.asarray(audio)
    if sample == "pcm16":
        assert numpy.array_equal(numpy.frombuffer(body, "<i2").reshape(x.shape),
                                 numpy.clip(numpy.floor(x.astype(numpy.float64) * 32767 + 0.5), -32768, 32767))
        if tag == 1:
            with wave.open(io.BytesIO(wav)) as read:
                assert (read.getnchannels(), read.getframerate(), read.getsampwidth(), read.getnframes()) == \
                    (channels, 48000, 2, len(audio))
    else:
        assert b"fact" in wav[:data] and numpy.array_equal(numpy.frombuffer(body, "<f4").reshape(x.shape), x)
    with pytest.raises(ValueError):
        audio.to_wav("pcm24")


WIDTHS = [8, 4, 8, 4, 8, 4, 5, 8, 5, 5, 5, 8, 8, 4]


def streamed(frames, chunks, start=0, synth=None, **settings):
    """The samples of a Synth fed the frames (from frame start on, where it was put there), its
    samples asked for in calls of the sizes in chunks, over and over."""
    synth = synth or regthaw.Synth(**settings)
    out = bytearray()
    k = 0

    def drain():
        nonlocal k
        while True:
            audio = synth.render(chunks[k % len(chunks)])
            k += 1
            out.extend(bytes(memoryview(audio)))
            if len(audio) == 0:
                return

    for frame in frames[start:]:
        while not synth.write(bytes(frame)):
            drain()
    synth.end()
    drain()
    return bytes(out)


from hypothesis import given, settings, strategies as st  # noqa: E402

frame_strategy = st.tuples(*[st.integers(0, (1 << w) - 1) for w in WIDTHS[:13]],
                           st.sampled_from([0xFF] * 6 + list(range(16)))).map(list)


@settings(max_examples=20, deadline=None)
@given(st.lists(frame_strategy, min_size=1, max_size=40), st.lists(st.integers(1, 5000), min_size=1, max_size=4),
       st.sampled_from([("abc", False, 48000), ("mono", False, 44100), ("acb", True, 22050)]))
def test_a_synth_gives_renders_samples_however_they_are_asked_for(frames, chunks, layout):
    stereo, voices, sample_rate = layout
    whole = bytes(memoryview(regthaw.render(frames, sample_rate=sample_rate, stereo=stereo, voices=voices)))
    assert streamed(frames, chunks, sample_rate=sample_rate, stereo=stereo, voices=voices) == whole


@settings(max_examples=15, deadline=None)
@given(st.lists(frame_strategy, min_size=1, max_size=400), st.lists(st.integers(0, 400), min_size=1, max_size=4),
       st.sampled_from([("abc", 48000, ()), ("mono", 44100, ("b",))]))
def test_a_seek_plays_on_as_the_whole_tune_does_from_that_frames_time(frames, targets, layout):
    stereo, sample_rate, muted = layout
    whole_synth = regthaw.Synth(sample_rate=sample_rate, stereo=stereo)
    whole_synth.mute(*muted)
    whole = streamed(frames, [4096], synth=whole_synth)
    channels = 1 if stereo == "mono" else 2
    synth = regthaw.Synth(sample_rate=sample_rate, stereo=stereo)
    synth.mute(*muted)
    for target in targets:
        k = min(target, len(frames))
        synth.seek(frames, k)
        first = -(-k * sample_rate // 50)
        assert streamed(frames, [1000], start=k, synth=synth) == whole[4 * channels * first:]


def test_a_synth_gives_each_frames_voice_levels_and_refuses_a_seek_past_the_tune():
    synth = regthaw.Synth(stereo="mono")
    streamed(tone(100, 40), [4096], synth=synth)
    (peak, rms) = synth.levels(39)
    assert peak == (1.0, 0.0, 0.0) and rms[0] == pytest.approx(2 ** -0.5, abs=1e-3)
    assert synth.levels(0) is None
    with pytest.raises(ValueError):
        synth.seek(tone(100, 40), 41)


def test_a_synths_queue_holds_16_frames_and_a_muted_voice_is_silent():
    synth = regthaw.Synth(stereo="mono")
    assert all(synth.write(bytes(f)) for f in tone(284, 16))
    assert not synth.write(bytes(tone(284, 1)[0]))
    assert synth.available() > 0 and len(synth.render(10**6)) > 0 and synth.write(bytes(tone(284, 1)[0]))
    muted = regthaw.Synth(stereo="mono")
    muted.mute("a")
    for f in tone(284, 10):
        while not muted.write(bytes(f)):
            muted.render(4096)
    muted.end()
    assert not any(bytes(memoryview(muted.render(10**6))))
    with pytest.raises(ValueError):
        muted.mute("d")


def test_trace_gives_the_chip_tick_by_tick():
    # Period 3 from tick 0: low for 3 ticks, high for 3; and the noise's first outputs.
    levels = regthaw.trace(tone(3, 1), 12)
    assert levels.shape == (12, 3)
    assert [levels[t, 0] for t in range(12)] == [0, 0, 0, 31, 31, 31, 0, 0, 0, 31, 31, 31]
    noise = regthaw.trace([[0, 0, 0, 0, 0, 0, 1, 0x37, 15, 0, 0, 0, 0, 0xFF]], 2 * 33)
    outputs = "".join("1" if noise[2 * k, 0] else "0" for k in range(1, 33))
    assert outputs == "00000000000000001000000000000010"
    with pytest.raises(ValueError):
        regthaw.trace(tone(3, 1), -1)


DEADLOCK_SCRIPT = """
import threading
import regthaw
synth = regthaw.Synth()
frame = [100, 0, 0, 0, 0, 0, 0, 0x3E, 15, 0, 0, 0, 0, 0xFF]
stop = False
def writer():
    for _ in range(3000):
        while synth.write(frame):
            pass
        synth.render(10**6)
def asker():
    while not stop:
        synth.available()
a = threading.Thread(target=writer)
b = threading.Thread(target=asker)
a.start(); b.start(); a.join(); stop = True; b.join()
print("finished")
"""


def test_two_threads_on_one_synth_both_go_on_while_one_renders():
    # One thread renders without the interpreter's lock while another asks the same synth
    # for its samples: the second must wait for the synth without holding the interpreter's
    # lock, or neither ever goes on. In a process of its own, so that a hang is seen as one.
    done = subprocess.run([sys.executable, "-c", DEADLOCK_SCRIPT], capture_output=True, text=True,
                          timeout=300, env={**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)})
    assert done.returncode == 0, done.stderr
    assert done.stdout == "finished\n"
