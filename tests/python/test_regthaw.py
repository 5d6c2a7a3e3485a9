"""The regthaw package: decoding into frames that numpy shares, encoding in the fewest bits,
streaming in chunks of any size, YM2 files, and its errors; and that none of it leaks."""
import gc
import os
import sys
import threading
import tracemalloc

import pytest
from hypothesis import given, settings, strategies as st

import regthaw

EXAMPLES = os.environ.get("REGTHAW_EXAMPLES_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "examples"))
WIDTHS = [8, 4, 8, 4, 8, 4, 5, 8, 5, 5, 5, 8, 8, 8]


def demo_dump():
    with open(os.path.join(EXAMPLES, "demo-tune.prd"), "rb") as f:
        return f.read()


# Frames as lists of 14 values, each within its register's width.
frames_strategy = st.lists(
    st.tuples(*[st.integers(0, (1 << w) - 1) for w in WIDTHS]).map(list), max_size=300)


def test_decode_gives_frames_that_numpy_views_without_a_copy():
    numpy = pytest.importorskip("numpy")
    frames = regthaw.decode(demo_dump())
    assert len(frames) == frames.frame_count == 1536
    view = numpy.asarray(frames)
    assert view.shape == (1536, 14) and view.dtype == numpy.uint8 and view.flags["C_CONTIGUOUS"]
    assert numpy.shares_memory(view, numpy.asarray(frames))
    assert bytes(view[5]) == frames[5]
    assert memoryview(frames).readonly


@pytest.mark.parametrize("key", [slice(None), slice(3, 10), slice(-5, None), slice(None, -1530),
                                 slice(10, 3), slice(0, 1536, 7), slice(None, None, -1),
                                 slice(2000, 3000), slice(-3000, 2)])
def test_a_slice_of_frames_is_frames_of_those_frames(key):
    frames = regthaw.decode(demo_dump())
    expected = [frames[i] for i in range(len(frames))][key]
    part = frames[key]
    assert isinstance(part, regthaw.Frames)
    assert [part[i] for i in range(len(part))] == expected
    assert part.tobytes() == b"".join(expected) and len(memoryview(part)) == len(expected)


def test_a_slice_shares_its_frames_memory_and_outlives_them():
    numpy = pytest.importorskip("numpy")
    frames = regthaw.decode(demo_dump())
    whole = frames.tobytes()
    part = frames[100:200][10:20]
    assert numpy.shares_memory(numpy.asarray(part), numpy.asarray(frames))
    del frames
    gc.collect()
    assert part.tobytes() == whole[110 * 14:120 * 14]
    assert part[-1] == whole[119 * 14:120 * 14] and numpy.asarray(part).shape == (10, 14)


@pytest.mark.parametrize("key, error", [(1536, IndexError), (-1537, IndexError),
                                        ("1", TypeError), (1.0, TypeError), (2**70, IndexError)])
def test_a_frame_outside_the_frames_or_a_key_of_another_kind_is_refused(key, error):
    with pytest.raises(error):
        regthaw.decode(demo_dump())[key]


def test_encode_gives_back_the_shipped_dump_in_the_fewest_bits():
    dump = demo_dump()
    assert regthaw.encode(regthaw.decode(dump)) == dump


@settings(max_examples=60, deadline=None)
@given(frames_strategy)
def test_decode_of_encode_is_the_frames(frames):
    decoded = regthaw.decode(regthaw.encode(frames))
    assert [list(f) for f in decoded] == frames


@settings(max_examples=40, deadline=None)
@given(frames_strategy, st.integers(1, 600))
def test_the_streaming_decoder_gives_the_frames_of_decode_in_any_chunks(frames, chunk):
    dump = regthaw.encode(frames)
    decoder = regthaw.Decoder()
    blocks = []
    for at in range(0, len(dump), chunk):
        blocks += decoder.feed(dump[at:at + chunk])
    blocks += decoder.end()
    streamed = [f for _, block in blocks for f in block]
    assert [first for first, _ in blocks] == list(range(0, len(frames), 128))
    assert streamed == list(regthaw.decode(dump))


def test_to_ym2_is_the_file_that_regthaw_writes():
    frames = [[r + f for r in range(14)] for f in range(3)]
    ym2 = regthaw.to_ym2(frames)
    assert ym2 == b"YM2!" + bytes(frames[f][r] for r in range(14) for f in range(3))


@pytest.mark.parametrize(
    "call, argument, error, says",
    [
        (regthaw.decode, b"\x01", regthaw.Error, "REGTHAW_ERROR_TOO_SHORT"),
        (regthaw.decode, "not bytes", TypeError, ""),
        (regthaw.encode, [[0] * 13], ValueError, "frame 0 has not 14 values"),
        (regthaw.encode, [[0] * 13 + [256]], ValueError, "frame 0, register 13: not a byte"),
        (regthaw.encode, [[0, 16] + [0] * 12], ValueError, "frame 0, register 1: 16 is wider than its 4 bits"),
        (regthaw.encode, [[0] * 14] * 65536, ValueError, "65536 frames"),
        (regthaw.encode, 42, TypeError, ""),
        (regthaw.encode, b"\x00" * 14, ValueError, "frames must be (N, 14) of uint8"),
    ],
    ids=["too_short", "not_a_buffer", "a_short_frame", "not_a_byte", "too_wide", "too_many_frames",
         "not_frames", "one_dimension"],
)
def test_errors_are_said(call, argument, error, says):
    with pytest.raises(error) as raised:
        call(argument)
    assert says in str(raised.value)
    if error is regthaw.Error:
        assert raised.value.status == says


def test_a_cut_dump_is_truncated_with_the_frames_before_the_cut():
    dump = demo_dump()
    cut = dump[:len(dump) // 2]
    with pytest.raises(regthaw.TruncatedError) as raised:
        regthaw.decode(cut)
    assert raised.value.status == "REGTHAW_ERROR_TRUNCATED"
    whole = regthaw.decode(dump)
    assert list(raised.value.frames) == list(whole)[:len(raised.value.frames)]
    assert len(raised.value.frames) % 128 == 0
    decoder = regthaw.Decoder()
    decoder.feed(cut)
    with pytest.raises(regthaw.TruncatedError):
        decoder.end()


def decoder_after(*steps):
    """A new Decoder's answer to the last of its steps (bytes to feed, or None to end), the
    errors of the steps before it let pass."""
    decoder = regthaw.Decoder()
    for k, step in enumerate(steps):
        try:
            decoder.end() if step is None else decoder.feed(step)
        except regthaw.Error:
            if k == len(steps) - 1:
                raise


@pytest.mark.parametrize(
    "steps, status",
    [
        ((None,), "REGTHAW_ERROR_TOO_SHORT"),                 # ended before the header
        ((b"\x01", None), "REGTHAW_ERROR_TOO_SHORT"),         # one header byte
        ((b"\x01\x00", None), "REGTHAW_ERROR_TRUNCATED"),     # a frame, no codes
        ((b"\x01", None, b"\x00"), "REGTHAW_ERROR_NEEDS_RESET"),  # fed after failing
    ],
    ids=["no_header", "half_a_header", "no_codes", "fed_after_failing"],
)
def test_a_streaming_decoders_errors_name_the_librarys_status(steps, status):
    with pytest.raises(regthaw.Error) as raised:
        decoder_after(*steps)
    assert raised.value.status == status


def test_a_decoder_that_failed_decodes_again_once_reset():
    decoder = regthaw.Decoder()
    with pytest.raises(regthaw.Error):
        decoder.end()
    decoder.reset()
    dump = demo_dump()
    blocks = decoder.feed(dump) + decoder.end()
    assert b"".join(frames.tobytes() for _, frames in blocks) == regthaw.decode(dump).tobytes()


@pytest.mark.parametrize("size", [0, 1, 2, 3, 50, 3000])
def test_garbage_never_crashes(size):
    garbage = bytes((i * 97 + 13) % 256 for i in range(size))
    try:
        regthaw.decode(garbage)
    except regthaw.Error:
        pass


def test_threads_decode_and_stream_at_once():
    dump = demo_dump()
    expected = list(regthaw.decode(dump))
    failures = []

    def work():
        for _ in range(20):
            if list(regthaw.decode(dump)) != expected:
                failures.append("decode")

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_a_loop_of_decoding_and_encoding_leaks_no_reference_and_no_byte():
    dump = demo_dump()
    for _ in range(5):  # warm up
        regthaw.encode(regthaw.decode(dump))
    gc.collect()
    references = sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    for _ in range(200):
        frames = regthaw.decode(dump)
        regthaw.encode(frames)
        regthaw.to_ym2(frames)
        regthaw.encode(frames[10:700][5:])
        frames[::3]
        try:
            regthaw.decode(dump[:300])
        except regthaw.TruncatedError:
            pass
        decoder = regthaw.Decoder()
        decoder.feed(dump)
        decoder.end()
    del frames, decoder
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    grown = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, f"{grown} bytes more after the loop"
    if references is not None:
        assert sys.gettotalrefcount() - references < 100


@pytest.mark.skipif(os.environ.get("REGFREEZE_BINARY") is None, reason="REGFREEZE_BINARY is not set")
@settings(max_examples=15, deadline=None)
@given(frames_strategy)
def test_encode_is_as_short_as_regfreezes_dump_of_the_same_frames(frames):
    import subprocess
    import tempfile

    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "tune.ym")
        with open(source, "wb") as f:
            f.write(b"YM3!" + bytes(frames[i][r] for r in range(14) for i in range(len(frames))))
        frozen = subprocess.run([os.environ["REGFREEZE_BINARY"], source, os.path.join(folder, "tune.prd")],
                                capture_output=True)
        assert frozen.returncode == 0, frozen.stdout
        with open(os.path.join(folder, "tune.prd"), "rb") as f:
            assert regthaw.encode(frames) == f.read()


def test_decoders_in_threads_each_give_their_own_frames():
    dump = demo_dump()
    expected = list(regthaw.decode(dump))
    results = []

    def stream():
        decoder = regthaw.Decoder()
        blocks = []
        for at in range(0, len(dump), 33):
            blocks += decoder.feed(dump[at:at + 33])
        blocks += decoder.end()
        results.append([f for _, block in blocks for f in block] == expected)

    threads = [threading.Thread(target=stream) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [True] * 4


def test_a_reset_decoder_decodes_a_new_dump_from_its_start():
    dump = demo_dump()
    decoder = regthaw.Decoder()
    decoder.feed(dump[:100])
    decoder.reset()
    blocks = decoder.feed(dump) + decoder.end()
    assert [f for _, block in blocks for f in block] == list(regthaw.decode(dump))


def test_encode_and_to_ym2_take_frames_in_any_strides():
    numpy = pytest.importorskip("numpy")
    frames = numpy.asarray(regthaw.decode(demo_dump()))
    wide = numpy.zeros((len(frames), 28), numpy.uint8)
    wide[:, ::2] = frames
    for view in (wide[:, ::2], numpy.asfortranarray(frames), frames[::-1][::-1], frames[::2]):
        expected = numpy.ascontiguousarray(view)
        assert regthaw.encode(view) == regthaw.encode(expected)
        assert regthaw.to_ym2(view) == regthaw.to_ym2(expected)
    assert regthaw.decode(regthaw.encode(wide[:, ::2])).tobytes() == frames.tobytes()


def test_too_many_frames_are_refused_before_anything_is_copied():
    numpy = pytest.importorskip("numpy")
    # Ten million frames that take 14 bytes of memory, not contiguous.
    many = numpy.broadcast_to(numpy.zeros(14, numpy.uint8), (10**7, 14))
    tracemalloc.start()
    with pytest.raises(ValueError, match="10000000 frames"):
        regthaw.encode(many)
    with pytest.raises(ValueError, match="10000000 frames"):
        regthaw.encode(many[::-1])
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert peak < 1 << 20, f"{peak} bytes taken before refusing"


def test_frames_too_large_for_memory_raise_memory_error():
    numpy = pytest.importorskip("numpy")
    huge = numpy.broadcast_to(numpy.zeros(14, numpy.uint8), (1 << 56, 14))
    with pytest.raises(MemoryError):
        regthaw.to_ym2(huge)
    with pytest.raises(ValueError, match="frames; a packed dump holds at most 65535"):
        regthaw.encode(huge)


@pytest.mark.parametrize("dtype", ["int16", "float32", "int8", "uint16"])
def test_a_buffer_of_other_values_than_bytes_is_refused(dtype):
    numpy = pytest.importorskip("numpy")
    for call in (regthaw.encode, regthaw.to_ym2):
        with pytest.raises(ValueError, match=r"frames must be \(N, 14\) of uint8"):
            call(numpy.zeros((3, 14), dtype))


def test_a_value_whose_index_empties_the_frames_reads_what_was_given():
    class Emptying:
        """A register value whose __index__ empties its frame and the frames, and fills the
        memory that they held with other objects."""

        def __index__(self):
            frames[0].clear()
            frames.clear()
            gc.collect()
            filler.extend(bytes(100) for _ in range(10000))
            return 3

    for call in (regthaw.encode, regthaw.to_ym2):
        filler = []
        frames = [[Emptying()] + [v % 16 for v in range(13)]] + [[v % 16 for v in range(14)]] * 63
        given = [[3] + [v % 16 for v in range(13)]] + [[v % 16 for v in range(14)]] * 63
        assert call(frames) == call(given)


def test_a_decoder_ended_on_a_cut_dump_hands_out_the_blocks_it_decoded():
    dump = demo_dump()
    cut = dump[:len(dump) * 3 // 4]
    with pytest.raises(regthaw.TruncatedError) as whole:
        regthaw.decode(cut)
    for chunk in (len(cut), 1000, 7):
        decoder = regthaw.Decoder()
        blocks = []
        for at in range(0, len(cut), chunk):
            blocks += decoder.feed(cut[at:at + chunk])
        with pytest.raises(regthaw.TruncatedError) as raised:
            decoder.end()
        handed = raised.value.blocks
        assert raised.value.frames.tobytes() == b"".join(frames.tobytes() for _, frames in handed)
        blocks += handed
        assert [first for first, _ in blocks] == list(range(0, 128 * len(blocks), 128))
        streamed = b"".join(frames.tobytes() for _, frames in blocks)
        assert streamed == whole.value.frames.tobytes() and len(streamed) > 0


def test_a_decoder_takes_one_call_at_a_time_from_any_thread():
    """A feed that decodes for a while without the interpreter's lock, and a reset from
    another thread meanwhile: the reset waits for the feed, whose blocks are whole."""
    import random
    chooser = random.Random(26)
    frames = [[chooser.randrange(1 << w) for w in WIDTHS] for _ in range(65535)]
    dump = regthaw.encode(frames)
    expected = [(first, block.tobytes()) for first, block in regthaw.Decoder().feed(dump)]
    for _ in range(10):
        decoder = regthaw.Decoder()
        started = threading.Event()
        got = []

        def feed():
            started.set()
            got.extend((first, block.tobytes()) for first, block in decoder.feed(dump))

        feeding = threading.Thread(target=feed)
        feeding.start()
        started.wait()
        for _ in range(50):
            decoder.reset()
        feeding.join()
        assert got == expected
