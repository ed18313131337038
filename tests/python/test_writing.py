"""kzd.create against kzd write --raw of the same frames: the same file to
the byte, and the same file left behind when writing fails."""

import fractions
import gc
import os
import subprocess
import sys

import numpy
import pytest

import kzd
from test_kzd import KZD_TOOL

RNG = numpy.random.default_rng(26)


def kzd_write_raw(path, frames, *options):
    """`kzd write --raw` of BGRA frames, top line first; its exit code and
    what it said besides the note that an odd width loses its last pixel."""
    raw = path.with_suffix(".bgra")
    raw.write_bytes(b"".join(frame.tobytes() for frame in frames))
    height, width = frames[0].shape[:2]
    done = subprocess.run([KZD_TOOL, "write", str(path), "--raw", f"{width}x{height}", str(raw), "-q", *options],
                          capture_output=True, text=True)
    said = "".join(line for line in done.stderr.splitlines(keepends=True) if "an odd width:" not in line)
    assert ("an odd width:" in done.stderr) == (width % 2 == 1)
    return done.returncode, said


@pytest.mark.parametrize(
    "size, pixels, alpha, timing, options",
    [((8, 6), "bgra", True, {}, []),
     ((37, 6), "rgba", True, {"rate": fractions.Fraction(30000, 1001), "sar": "10:11", "field_order": "bb"},
      ["--rate", "30000/1001", "--sar", "10:11", "--field-order", "bb"]),
     ((16, 4), "rgba", False, {"rate": 25, "field_order": "progressive"},
      ["--rate", "25", "--field-order", "progressive", "--depth", "24"]),
     ((720, 486), "bgra", True, {"sar": fractions.Fraction(10, 11)}, ["--sar", "10:11"])],
    ids=["bgra", "rgba_odd_width_timing", "no_alpha", "ntsc_sar"],
)
def test_the_file_is_kzd_writes_to_the_byte(tmp_path, size, pixels, alpha, timing, options):
    width, height = size
    bgra = [RNG.integers(0, 256, (height, width, 4), numpy.uint8) for _ in range(3)]
    assert kzd_write_raw(tmp_path / "kzd.kzd", bgra, *options) == (0, "")
    given = bgra if pixels == "bgra" else [frame[..., [2, 1, 0, 3]] for frame in bgra]
    # One array refilled for every frame, as a reader of frames fills it:
    # each frame is the array as it was when write() took it.
    reused = numpy.empty((height, width, 4), numpy.uint8)
    with kzd.create(tmp_path / "python.kzd", width, height, alpha=alpha, pixels=pixels, **timing) as out:
        assert not out.closed
        for frame in given:
            reused[...] = frame
            out.write(reused)
        assert out.frames == 3
    assert out.closed
    assert (tmp_path / "python.kzd").read_bytes() == (tmp_path / "kzd.kzd").read_bytes()
    with kzd.open(tmp_path / "python.kzd") as f:
        assert [frame.tag for frame in f] == [0, 1, 2]
        assert f.alpha == alpha


@pytest.mark.parametrize("rate", ["29.97", "59.940", "23.976", "23.98", "119.88", "12.5", "ntsc", "ntsc-film",
                                  "2147483647/1"])
def test_a_rate_in_words_is_stored_as_kzd_write_stores_it(tmp_path, rate):
    frame = numpy.zeros((6, 8, 4), numpy.uint8)
    assert kzd_write_raw(tmp_path / "kzd.kzd", [frame], "--rate", rate) == (0, "")
    with kzd.create(tmp_path / "python.kzd", 8, 6, rate=rate, pixels="bgra") as out:
        out.write(frame)
    assert (tmp_path / "python.kzd").read_bytes() == (tmp_path / "kzd.kzd").read_bytes()


def test_a_file_that_is_there_is_replaced_only_when_asked(tmp_path):
    path = tmp_path / "mine.kzd"
    path.write_bytes(b"mine")
    with pytest.raises(FileExistsError) as error:
        kzd.create(path, 8, 6)
    assert error.value.filename == str(path)
    assert path.read_bytes() == b"mine"
    with kzd.create(path, 8, 6, overwrite=True) as out:
        out.write(numpy.zeros((6, 8, 4), numpy.uint8))
    with kzd.open(path) as f:
        assert len(f) == 1


@pytest.mark.parametrize(
    "size, arguments, reason",
    [((8, 5), {}, "odd"), ((0, 6), {}, "too small"), ((65536, 65536), {}, "too large"),
     ((8, 6), {"rate": 0}, "rate"), ((8, 6), {"rate": 29.97}, r"rate 29\.97 is a float.*give it as text \('29\.97'\)"), ((8, 6), {"sar": "wide"}, "sar"),
     ((8, 6), {"rate": fractions.Fraction(2**31, 3)}, "31 bits"), ((8, 6), {"field_order": "top"}, "field_order"),
     ((8, 6), {"pixels": "argb"}, "pixels")],
    ids=["odd_height", "no_width", "too_large", "zero_rate", "float_rate", "bad_sar", "rate_too_long",
         "bad_field_order", "bad_pixels"],
)
def test_what_kzd_write_refuses_before_making_a_file(tmp_path, size, arguments, reason):
    with pytest.raises(ValueError, match=reason):
        kzd.create(tmp_path / "never.kzd", *size, **arguments)
    assert not os.path.exists(tmp_path / "never.kzd")


def test_a_wrong_frame_is_refused_and_the_writer_goes_on(tmp_path):
    path = tmp_path / "w.kzd"
    good = numpy.full((6, 8, 4), 200, numpy.uint8)
    with kzd.create(path, 8, 6) as out:
        for wrong in (numpy.zeros((6, 8, 3), numpy.uint8), numpy.zeros((8, 6, 4), numpy.uint8),
                      numpy.zeros((6, 8, 4), numpy.uint16), good.tobytes()):
            with pytest.raises(ValueError, match=r"\(6, 8, 4\)"):
                out.write(wrong)
        out.write(good)
        out.write(good[:, ::-1])  # any layout numpy has
    with pytest.raises(ValueError, match="closed"):
        out.write(good)
    with kzd.open(path) as f:
        assert len(f) == 2 and f.writer_closed
        numpy.testing.assert_array_equal(f[0].rgba(), f[1].rgba())


def test_an_exception_in_the_with_block_still_closes_the_file(tmp_path):
    path = tmp_path / "w.kzd"
    with pytest.raises(KeyError):
        with kzd.create(path, 8, 6) as out:
            out.write(numpy.zeros((6, 8, 4), numpy.uint8))
            raise KeyError("the host's own failure")
    with kzd.open(path) as f:
        assert (len(f), f.writer_closed) == (1, True)


def test_a_writer_dropped_without_close_still_closes_the_file(tmp_path):
    path = tmp_path / "dropped.kzd"

    def write_and_drop():
        out = kzd.create(path, 8, 6)
        out.write(numpy.zeros((6, 8, 4), numpy.uint8))

    write_and_drop()
    gc.collect()
    with kzd.open(path) as f:
        assert (len(f), f.writer_closed) == (1, True)


# In a process of its own: the package loads its plug-in once.
# The frame is converted while the caller goes on: its failure comes from
# the next write() or from close().
REFUSED = """
import sys, numpy, kzd
out = kzd.create(sys.argv[1], 8, 6, pixels="bgra")
frame = numpy.zeros((6, 8, 4), numpy.uint8)
try:
    out.write(frame)
    out.write(frame) if sys.argv[2] == "write" else out.close()
except kzd.Error as error:
    print(error, file=sys.stderr)
    sys.exit(0 if out.closed else 3)
sys.exit(2)
"""


@pytest.mark.parametrize("raised_by", ["write", "close"])
def test_a_refused_frame_raises_and_leaves_what_kzd_write_leaves(tmp_path, raised_by):
    plugin = os.environ["KZD_REFUSING_PLUGIN"]
    code, message = kzd_write_raw(tmp_path / "kzd.kzd", [numpy.zeros((6, 8, 4), numpy.uint8)], "--plugin", plugin)
    assert code == 1 and "frame 0: VTWrite failed" in message
    done = subprocess.run([sys.executable, "-c", REFUSED, str(tmp_path / "python.kzd"), raised_by],
                          env={**os.environ, "KZD_PLUGIN_LIBRARY": plugin}, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "frame 0: VTWrite failed" in done.stderr and "closed with 0 frames" in done.stderr
    assert (tmp_path / "python.kzd").read_bytes() == (tmp_path / "kzd.kzd").read_bytes()
