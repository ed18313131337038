"""The kzd Python package against kzd's own exports of the same files, and
its errors. Run by CTest with the package and the reader library of the
build tree (PYTHONPATH, KZD_READER_LIBRARY), the kzd tool (KZD_TOOL) and the
writer library (KZD_WRITER_LIBRARY)."""

import ctypes
import errno
import fractions
import os
import pathlib
import pydoc
import subprocess

import numpy
import pytest

import kzd

KZD_TOOL = os.environ["KZD_TOOL"]


def run_kzd(*args):
    done = subprocess.run([KZD_TOOL, *args], capture_output=True, text=True)
    assert done.returncode == 0, f"kzd {' '.join(args)}: {done.stderr}"


def write_pattern(path, size, frames, depth=32):
    run_kzd("write", str(path), "--size", size, "--frames", str(frames), "--depth", str(depth), "--quiet")
    return path


def png_rgba(path):
    """The PNG's pixels as 8-bit RGBA, decoded by ffmpeg (PNG is lossless)."""
    done = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo", "-pix_fmt", "rgba", "-"], capture_output=True
    )
    assert done.returncode == 0, done.stderr.decode()
    return numpy.frombuffer(done.stdout, dtype=numpy.uint8)


@pytest.mark.parametrize(
    "size, depth",
    [("ntsc", 32), ("37x6", 32), ("64x48", 24)],
    ids=["ntsc", "odd_width", "no_alpha"],
)
def test_frames_are_the_exports_to_the_byte(tmp_path, size, depth):
    source = write_pattern(tmp_path / "pattern.kzd", size, 3, depth)
    run_kzd("export", str(source), "-o", str(tmp_path / "all.uyvy"), "--quiet")
    run_kzd("export", str(source), "-o", str(tmp_path / "frame_%d.png"), "--quiet")
    exported = (tmp_path / "all.uyvy").read_bytes()
    with kzd.open(source) as f:
        uyvy = numpy.concatenate([frame.uyvy() for frame in f])
        assert uyvy.shape == (3 * f.height, 4 * ((f.width + 1) // 2))
        assert uyvy.tobytes() == exported
        for frame in f:
            bgra = frame.bgra()
            assert bgra.shape == (f.height, f.width, 4)
            rgba = png_rgba(tmp_path / f"frame_{frame.index}.png").reshape(bgra.shape)
            numpy.testing.assert_array_equal(bgra[..., [2, 1, 0, 3]], rgba)
            numpy.testing.assert_array_equal(frame.rgba(), rgba)
            numpy.testing.assert_array_equal(frame.rgb(), rgba[..., :3])
            numpy.testing.assert_array_equal(frame.alpha(), rgba[..., 3])


def test_the_file_its_frames_and_indexing(tmp_path):
    source = write_pattern(tmp_path / "five.kzd", "8x6", 5)
    with kzd.open(source) as f:
        assert (f.width, f.height, f.alpha, f.writer_closed, len(f)) == (8, 6, True, True, 5)
        assert [frame.tag for frame in f] == [0, 1, 2, 3, 4]
        assert [frame.index for frame in f] == list(range(5))
        assert f[-1].index == 4 and f[-5].index == 0
        assert [frame.index for frame in f[1:4:2]] == [1, 3]
        assert [frame.index for frame in f[::-2]] == [4, 2, 0]
        numpy.testing.assert_array_equal(f[-2].uyvy(), f[3].uyvy())
        for bad in (5, -6):
            with pytest.raises(IndexError, match=f"no frame {bad}"):
                f[bad]
        even, odd = f[1].fields()
        uyvy = f[1].uyvy()
        numpy.testing.assert_array_equal(even, uyvy[0::2])
        numpy.testing.assert_array_equal(odd, uyvy[1::2])
        assert f.verify() == []
        assert not f.closed
    assert f.closed
    with pytest.raises(ValueError, match="closed"):
        f[0].uyvy()


FACTS = ["path", "width", "height", "alpha", "writer_closed", "being_written", "version", "declared_frames",
         "missing_frames", "damaged_frames", "dropped_bytes", "rate", "sar", "field_order", "timing_stored",
         "closed"]


def test_the_facts_are_read_only_and_the_package_describes_itself(tmp_path):
    with kzd.open(write_pattern(tmp_path / "two.kzd", "8x6", 2)) as f:
        for fact in FACTS:
            with pytest.raises(AttributeError):
                setattr(f, fact, 5)
        f.timing_stored["rate"] = True
        assert f.timing_stored["rate"] is False
        assert (f.width, f.height, f.writer_closed) == (8, 6, True)
        assert f[1].uyvy().shape == (6, 16)
    assert kzd.__version__ == os.environ["KZD_VERSION"]
    # What help(kzd.File) and an editor show: every public name explained.
    for cls in (kzd.File, kzd.Frame, kzd.Frames, kzd.Writer):
        for name, member in vars(cls).items():
            if not name.startswith("_") and name not in ("path", "width", "height", "version"):
                assert member.__doc__, f"{cls.__name__}.{name} has no docstring"
    assert "writer_closed" in pydoc.render_doc(kzd.File)


def test_a_slice_is_a_lazy_view_and_read_fills_one_array(tmp_path):
    def flip_a_plane_byte_of_frame_2(data):
        data[64 + 2 * RECORD + 40 + 7] ^= 1

    with kzd.open(damaged_copy(tmp_path, flip_a_plane_byte_of_frame_2)) as f:
        everything = f[:]  # frame 2 is damaged: nothing of it is read here
        assert isinstance(everything, kzd.Frames) and len(everything) == 3
        assert [frame.index for frame in f[1:]] == [1, 2]
        assert [frame.index for frame in f[::-1][1:]] == [1, 0]
        assert f[1:][-1].index == 2 and len(f[5:]) == 0
        with pytest.raises(kzd.Error, match="frame 2"):
            everything.read("rgb")
        view = f[-3:-1]
        for format, channels in kzd.FORMATS.items():
            read = view.read(format)
            assert read.shape[0] == 2 and read.shape[3] == channels
            for slot, frame in enumerate(view):
                one = {"uyvy": lambda: frame.uyvy(per_pixel=True), "alpha": lambda: frame.alpha()[..., None]}.get(
                    format, getattr(frame, format))()
                numpy.testing.assert_array_equal(read[slot], one)
        out = numpy.zeros((2, 6, 8, 4), numpy.uint8)
        assert f.read([-3, 0], "bgra", out=out) is out
        numpy.testing.assert_array_equal(out[0], f[0].bgra())
        numpy.testing.assert_array_equal(f.read(range(2), "rgba"), f.read(slice(0, 2), "rgba"))
        assert f.read(range(0), "alpha").shape == (0, 6, 8, 1)
        for frames, format, error in [(range(3), "yuv", ValueError), ([7], "rgb", IndexError),
                                      (range(2), "rgb", ValueError)]:
            with pytest.raises(error):
                f.read(frames, format, out=numpy.zeros((3, 6, 8, 3), numpy.uint8))


@pytest.mark.parametrize("size, pixels", [("8x6", 4), ("37x6", 19)], ids=["even_width", "odd_width"])
def test_uyvy_per_pixel_is_the_same_bytes_as_pixel_pairs(tmp_path, size, pixels):
    with kzd.open(write_pattern(tmp_path / "u.kzd", size, 1)) as f:
        per_pixel = f[0].uyvy(per_pixel=True)
        assert per_pixel.shape == (6, 2 * pixels, 2)
        assert per_pixel.tobytes() == f[0].uyvy().tobytes()


@pytest.mark.parametrize(
    "size, timing, frame_3",
    [("ntsc", None, fractions.Fraction(3003, 30000)), ("pal", (24000, 1001, 0, 0, 0), fractions.Fraction(1001, 8000))],
    ids=["default_rate", "stored_rate"],
)
def test_each_frame_has_its_time_from_the_rate(tmp_path, size, timing, frame_3):
    width, height = {"ntsc": (720, 486), "pal": (720, 576)}[size]
    path = tmp_path / "t.kzd"
    if timing is None:
        write_pattern(path, size, 4)
    else:
        write_with_timing(path, width, height, timing, frames=4)
    with kzd.open(path) as f:
        assert [frame.time for frame in f][:1] == [0]
        assert f[3].time == frame_3 and type(f[3].time) is fractions.Fraction


@pytest.mark.parametrize(
    "structure, name",
    [(kzd._library.PictureTiming, "KZDPictureTiming"), (kzd._library.ReadInfo, "KZDReadInfo")],
    ids=["timing", "info"],
)
def test_the_ctypes_structures_are_laid_out_as_the_c_ones(structure, name):
    """The package's copies of the C structures against a C program's
    sizeof and offsetof, so that a change to the header is not misread."""
    done = subprocess.run([os.environ["KZD_READ_INFO_PROBE"]], capture_output=True, text=True, check=True)
    c_layout = {}
    for line in done.stdout.splitlines():
        what, *numbers = line.split()
        c_layout[what] = tuple(map(int, numbers))
    python_layout = {name: (ctypes.sizeof(structure),)}
    for field, _ in structure._fields_:
        python_layout[f"{name}.{field}"] = (getattr(structure, field).offset, getattr(structure, field).size)
    assert python_layout == {what: layout for what, layout in c_layout.items() if what.split(".")[0] == name}


@pytest.mark.parametrize(
    "index, error",
    [("1", TypeError), (2.9, TypeError), (1.0, TypeError), (None, TypeError),
     (2**64, IndexError), (2**64 + 1, IndexError), (-2**64, IndexError), (3, IndexError)],
    ids=["str", "float", "whole_float", "none", "2_64", "2_64_plus_1", "minus_2_64", "past_the_end"],
)
def test_an_index_not_of_a_frame_is_refused(tmp_path, index, error):
    with kzd.open(write_pattern(tmp_path / "three.kzd", "8x6", 3)) as f:
        with pytest.raises(error):
            f[index]
        with pytest.raises(error):
            kzd.Frame(f, index).uyvy()


@pytest.mark.parametrize(
    "index, frame",
    [(True, 1), (False, 0), (numpy.int64(2), 2), (numpy.uint8(1), 1), (-3, 0)],
    ids=["true", "false", "numpy_int64", "numpy_uint8", "negative"],
)
def test_an_integer_index_is_taken_as_a_list_takes_it(tmp_path, index, frame):
    with kzd.open(write_pattern(tmp_path / "three.kzd", "8x6", 3)) as f:
        for read in (f[index], kzd.Frame(f, index)):
            assert read.index == frame and type(read.index) is int
            assert read.tag == frame


@pytest.mark.parametrize(
    "size, rate, sar",
    [("ntsc", fractions.Fraction(30000, 1001), fractions.Fraction(10, 11)),
     ("pal", fractions.Fraction(25), fractions.Fraction(12, 11)),
     ("16x8", fractions.Fraction(25), fractions.Fraction(1))],
    ids=["ntsc", "pal", "other"],
)
def test_timing_not_stored_is_the_sizes_default(tmp_path, size, rate, sar):
    with kzd.open(write_pattern(tmp_path / "t.kzd", size, 1)) as f:
        assert (f.rate, f.sar, f.field_order) == (rate, sar, "tt")
        assert f.timing_stored == {"rate": False, "sar": False, "field_order": False}


def write_with_timing(path, width, height, timing, frames=1):
    """A file of black frames written through the writer library itself,
    with `timing` (rate_num, rate_den, sar_num, sar_den, field_order) stored.
    Its three frame functions have C++ names, fixed by its export map."""
    writer = ctypes.CDLL(os.environ["KZD_WRITER_LIBRARY"])
    build, write, close = (getattr(writer, name) for name in (
        "_Z12BuildKZDFilePciibbb", "_Z12WriteKZDFilePcjPvS0_S0_S0_S0_b", "_Z12CloseKZDFilePc"))
    for function in (build, write, close):
        function.restype = ctypes.c_bool
    build.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_bool, ctypes.c_bool, ctypes.c_bool]
    write.argtypes = [ctypes.c_char_p, ctypes.c_uint32] + [ctypes.c_void_p] * 5 + [ctypes.c_bool]
    close.argtypes = [ctypes.c_char_p]
    writer.SetKZDPictureTiming.argtypes = [ctypes.c_char_p, ctypes.POINTER(kzd._library.PictureTiming)]
    name = os.fsencode(path)
    field = ctypes.create_string_buffer(b"\x80\x10" * (width * height // 2))
    assert build(name, width, height, True, False, False)
    assert writer.SetKZDPictureTiming(name, ctypes.byref(kzd._library.PictureTiming(*timing))) == 1
    for tag in range(7, 7 + frames):
        assert write(name, tag, field, field, None, None, None, False)
    assert close(name)
    return path


@pytest.mark.parametrize(
    "timing, rate, sar, field_order, stored",
    [((24000, 1001, 0, 0, 0), fractions.Fraction(24000, 1001), fractions.Fraction(12, 11), "tt",
      {"rate": True, "sar": False, "field_order": False}),
     ((0, 0, 1, 1, 2), fractions.Fraction(25), fractions.Fraction(1), "bb",
      {"rate": False, "sar": True, "field_order": True}),
     ((50, 1, 16, 15, 3), fractions.Fraction(50), fractions.Fraction(16, 15), "progressive",
      {"rate": True, "sar": True, "field_order": True})],
    ids=["rate", "sar_and_order", "all"],
)
def test_stored_timing_with_the_sizes_defaults_for_the_rest(tmp_path, timing, rate, sar, field_order, stored):
    with kzd.open(write_with_timing(tmp_path / "pal.kzd", 720, 576, timing)) as f:
        assert (f.rate, f.sar, f.field_order, f.timing_stored) == (rate, sar, field_order, stored)
        assert f[0].tag == 7


def test_out_arrays_are_read_into(tmp_path):
    with kzd.open(write_pattern(tmp_path / "o.kzd", "9x4", 2)) as f:
        arrays = {
            "uyvy": numpy.zeros((4, 20), numpy.uint8),
            "bgra": numpy.zeros((4, 9, 4), numpy.uint8),
            "alpha": numpy.zeros((4, 9), numpy.uint8),
        }
        for name, out in arrays.items():
            read = getattr(f[1], name)
            assert read(out=out) is out
            numpy.testing.assert_array_equal(out, read())
        fields = (numpy.zeros((2, 18), numpy.uint8), numpy.zeros((2, 18), numpy.uint8))
        assert all(a is b for a, b in zip(f[0].fields(out=fields), fields))
        field = numpy.zeros((2, 18), numpy.uint8)
        for read, wrong, error in [
            ("uyvy", numpy.zeros((4, 19), numpy.uint8), ValueError),
            ("uyvy", numpy.zeros((4, 20), numpy.uint16), ValueError),
            ("uyvy", numpy.zeros((4, 40), numpy.uint8)[:, ::2], ValueError),
            ("uyvy", numpy.zeros((4, 20), numpy.uint8, order="F"), ValueError),
            ("uyvy", numpy.frombuffer(bytes(80), numpy.uint8).reshape(4, 20), ValueError),
            ("uyvy", bytearray(80), TypeError),
            ("bgra", numpy.frombuffer(bytes(144), numpy.uint8).reshape(4, 9, 4), ValueError),
            ("alpha", numpy.zeros((4, 9), numpy.uint8, order="F"), ValueError),
            ("fields", (field, numpy.zeros((2, 17), numpy.uint8)), ValueError),
            ("fields", (numpy.zeros((4, 18), numpy.uint8), field), ValueError),
            ("fields", (field, numpy.frombuffer(bytes(36), numpy.uint8).reshape(2, 18)), ValueError),
        ]:
            with pytest.raises(error):
                getattr(f[0], read)(out=wrong)


# A closed file of three 8x6 frames with alpha: a 64-byte header, then
# records of a 40-byte header and 3 x 8 x 6 bytes of planes.
RECORD = 40 + 3 * 8 * 6


def damaged_copy(tmp_path, change):
    data = bytearray(write_pattern(tmp_path / "good.kzd", "8x6", 3).read_bytes())
    change(data)
    damaged = tmp_path / "damaged.kzd"
    damaged.write_bytes(bytes(data))
    return damaged


def test_a_damaged_frame_raises_and_verify_lists_it(tmp_path):
    def flip_a_plane_byte(data):
        data[64 + RECORD + 40 + 7] ^= 1

    with kzd.open(damaged_copy(tmp_path, flip_a_plane_byte)) as f:
        with pytest.raises(kzd.Error, match="frame 1: the planes are damaged"):
            f[1].bgra()
        f[0].bgra()
        assert f.damaged_frames == 0  # its record header is whole
        damage = f.verify()
        assert [d.frame for d in damage] == [1]
        assert "checksum" in damage[0].reason


def test_a_closed_file_cut_short_is_damage_of_the_file(tmp_path):
    def cut_after_two_frames(data):
        del data[64 + 2 * RECORD:]

    with kzd.open(damaged_copy(tmp_path, cut_after_two_frames)) as f:
        assert (len(f), f.declared_frames, f.missing_frames) == (2, 3, 1)
        damage = f.verify()
        assert [d.frame for d in damage] == [None]
        assert "cut short" in damage[0].reason


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        kzd.open(tmp_path / "missing.kzd")
    assert missing.value.errno == errno.ENOENT
    assert missing.value.filename == str(tmp_path / "missing.kzd")
    assert str(missing.value).count("missing.kzd") == 1
    assert "No such file" in str(missing.value)
    not_kzd = tmp_path / "notes.kzd"
    not_kzd.write_bytes(b"not a KZD file at all, only some text" * 4)
    with pytest.raises(kzd.Error, match="not a KZD file") as error:
        kzd.open(not_kzd)
    assert error.value.code == 2


def fifo(tmp_path):
    os.mkfifo(tmp_path / "pipe.kzd")
    return tmp_path / "pipe.kzd"


@pytest.mark.parametrize(
    "make, error, reason",
    [(lambda tmp_path: tmp_path, IsADirectoryError, "is a folder"),
     (fifo, OSError, "is a named pipe (FIFO)"),
     (lambda tmp_path: pathlib.Path("/dev/null"), OSError, "is a device")],
    ids=["folder", "fifo", "device"],
)
def test_what_is_no_regular_file_is_an_os_error_naming_it(tmp_path, make, error, reason):
    path = make(tmp_path)
    with pytest.raises(error) as raised:
        kzd.open(path)
    assert not isinstance(raised.value, kzd.Error)
    assert raised.value.filename == str(path)
    assert reason in raised.value.strerror
    assert str(raised.value).count(str(path)) == 1
