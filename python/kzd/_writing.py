"""Writing: kzd.create and the Writer, a host of the installed WirloKZD
plug-in, as `kzd write` is: the same calls in the same order, so that the
same frames make the same file to the byte."""

import ctypes
import errno
import fractions
import numbers
import operator
import os
import sys
import threading
from typing import Optional, Union

import numpy

from . import _library
from ._errors import Error
from ._reading import PathLike, _encoded

_plugin = None
_plugin_lock = threading.Lock()


def _load_plugin():
    """The plug-in, loaded on the first create(): its three entry points,
    and the writer library's SetKZDPictureTiming and KZDLastError found
    through it (None where the writer has none), as kzd write finds them."""
    global _plugin
    with _plugin_lock:
        if _plugin is None:
            library = _library.load("KZD_PLUGIN_LIBRARY", "libWirloKZD.so.1", "WirloKZD.dll",
                                    "the WirloKZD plug-in")
            library.VTOpen.argtypes = [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int32, ctypes.c_int32]
            library.VTWrite.argtypes = [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_int32, ctypes.c_int32,
                                        ctypes.c_void_p]
            library.VTClose.argtypes = [ctypes.c_char_p]
            for name in ("VTOpen", "VTWrite", "VTClose"):
                getattr(library, name).restype = ctypes.c_int
            for name, arguments, result in [
                ("SetKZDPictureTiming", [ctypes.c_char_p, ctypes.POINTER(_library.PictureTiming)], ctypes.c_int),
                ("KZDLastError", [], ctypes.c_char_p),
            ]:
                function = getattr(library, name, None)
                if function is not None:
                    function.argtypes, function.restype = arguments, result
            _plugin = library
    return _plugin


_kept_free_bytes = 0


def _keep_freed_memory(width: int, height: int) -> None:
    """Lets the C library keep freed memory for reuse, enough for two frames
    of the plug-in's working buffers, as kzd write does: VTWrite obtains
    them and frees them again on every call, and at 1920x1080 faulting them
    in afresh costs more than the conversion itself. Only ever raised, and
    only where the C library is glibc's (mallopt)."""
    global _kept_free_bytes
    working = 2 * (3 * width * height + 3 * width)
    wanted = min(working, 32 << 20)
    if not sys.platform.startswith("linux") or wanted <= _kept_free_bytes:
        return
    mallopt = getattr(ctypes.CDLL(None), "mallopt", None)
    if mallopt is None:
        return
    mallopt.argtypes, mallopt.restype = [ctypes.c_int, ctypes.c_int], ctypes.c_int
    m_trim_threshold, m_mmap_threshold = -1, -3
    mallopt(m_mmap_threshold, wanted)
    mallopt(m_trim_threshold, min(working, 2**31 - 1))
    _kept_free_bytes = wanted


def _writer_reason(plugin) -> str:
    """": " and the writer's reason for its last failure, or "" when it
    gives none."""
    last_error = getattr(plugin, "KZDLastError", None)
    reason = last_error() if last_error is not None else None
    return f": {reason.decode('utf-8', 'replace')}" if reason else ""


_FIELD_ORDERS = {None: _library.FIELD_ORDER_UNSET, "tt": _library.FIELD_ORDER_TOP_FIRST,
                 "tff": _library.FIELD_ORDER_TOP_FIRST, "bb": _library.FIELD_ORDER_BOTTOM_FIRST,
                 "bff": _library.FIELD_ORDER_BOTTOM_FIRST, "progressive": _library.FIELD_ORDER_PROGRESSIVE}

Ratio = Union[numbers.Rational, str]


# ffmpeg's names of the common rates, and the one decimal rounded further
# than the others are, as kzd write's --rate takes them.
_NAMED_RATES = {"ntsc": fractions.Fraction(30000, 1001), "pal": fractions.Fraction(25),
                "film": fractions.Fraction(24), "ntsc-film": fractions.Fraction(24000, 1001),
                "23.98": fractions.Fraction(24000, 1001)}


def _thousand_over_1001(rate: fractions.Fraction) -> fractions.Fraction:
    """The NTSC rate a decimal such as 29.97 or 59.940 stands for, as every
    video tool and kzd write's --rate take it; other rates as they are."""
    thousands = round(rate * 1001 / 1000)
    ntsc = fractions.Fraction(thousands * 1000, 1001)
    if thousands < 1 or thousands % 1001 == 0 or abs(rate - ntsc) > ntsc / 10000:
        return rate
    return ntsc


def _ratio(value: Optional[Ratio], what: str, example: str, decimal_rate: bool = False):
    """A rate or an aspect ratio as the header's two terms, (0, 0) for None;
    an int, a Fraction, or text such as "30000/1001" or "10:11" (and for a
    rate, "29.97" or "ntsc"). Video containers hold the terms as signed
    32-bit numbers, so neither may exceed 2**31 - 1."""
    if value is None:
        return 0, 0
    if decimal_rate and isinstance(value, str) and value in _NAMED_RATES:
        ratio = _NAMED_RATES[value]
    else:
        try:
            ratio = fractions.Fraction(value.replace(":", "/") if isinstance(value, str) else value)
        except (TypeError, ValueError, ZeroDivisionError):
            raise ValueError(f"{what} must be a positive ratio such as {example}, not {value!r}") from None
        if isinstance(value, float):
            # A binary float holds 29.97 only nearly: which ratio it stands for is for the caller to say.
            raise ValueError(f"{what} {value!r} is a float, which holds no exact ratio: give it as text "
                             f"({str(value)!r}) or as a Fraction")
        if ratio <= 0:
            raise ValueError(f"{what} must be a positive ratio such as {example}, not {value!r}")
        if decimal_rate and isinstance(value, str) and "." in value:
            ratio = _thousand_over_1001(ratio)
    if ratio.numerator >= 2**31 or ratio.denominator >= 2**31:
        raise ValueError(f"{what} {ratio} has terms that do not fit 31 bits")
    return ratio.numerator, ratio.denominator


def _size_problem(width: int, height: int) -> Optional[str]:
    """What the plug-in cannot take of a width x height frame, as kzd write
    refuses it before a file is made; None when it takes it."""
    if width < 1 or height < 2:
        return f"the size {width}x{height} is too small (at least 1x2)"
    if width * height > 2**31 - 1 or width > (2**31 - 1) // 3:
        return f"the size {width}x{height} is too large for the plug-in (its lines and planes are sized in 32 bits)"
    if height % 2 != 0:
        return f"the height {height} is odd; a frame is two fields of equal height"
    return None


def create(path: PathLike, width: int, height: int, *, rate: Optional[Ratio] = None,
           sar: Optional[Ratio] = None, field_order: Optional[str] = None, alpha: bool = True,
           pixels: str = "rgba", overwrite: bool = False) -> "Writer":
    """Creates the KZD file `path` for frames of width x height pixels and
    returns its Writer. `rate` (frames a second), `sar` (pixel aspect ratio)
    and `field_order` ("tt", "bb" or "progressive") are stored when given,
    as kzd write's --rate, --sar and --field-order; readers take the frame
    size's defaults for the others. `alpha` stores the alpha planes (kzd
    write's --depth 32, else 24). `pixels` is the order of the four bytes of
    each pixel written: "rgba" or "bgra". A file that is there is replaced
    only with `overwrite` (FileExistsError otherwise). 4:2:2 holds whole
    pixel pairs: with an odd width the last pixel of every line is stored
    black, as kzd write notes."""
    return Writer(path, width, height, rate=rate, sar=sar, field_order=field_order, alpha=alpha,
                  pixels=pixels, overwrite=overwrite)


def _write_frame(plugin, name: bytes, path, tag: int, width: int, height: int,
                 bottom_up: numpy.ndarray) -> Optional[str]:
    """VTWrite, on the converter's thread: None, or why it failed, asked on
    this thread, where the writer keeps its reason."""
    if plugin.VTWrite(name, tag, width, height, bottom_up.ctypes.data) == 1:
        return None
    return f"{path}: frame {tag}: VTWrite failed{_writer_reason(plugin)}"


class Writer:
    """A KZD file being written: write() one frame at a time, then close();
    `with` closes it. Each frame goes through the plug-in (VTWrite) to its
    writer library. A failure raises kzd.Error and closes the file with the
    frames written before it, as kzd write leaves it."""

    def __init__(self, path: PathLike, width: int, height: int, *, rate: Optional[Ratio] = None,
                 sar: Optional[Ratio] = None, field_order: Optional[str] = None, alpha: bool = True,
                 pixels: str = "rgba", overwrite: bool = False):
        self._name = None
        self._path = os.fspath(path)
        width, height = operator.index(width), operator.index(height)
        problem = _size_problem(width, height)
        if problem is not None:
            raise ValueError(problem)
        if pixels not in ("rgba", "bgra"):
            raise ValueError(f"pixels must be 'rgba' or 'bgra', not {pixels!r}")
        if field_order not in _FIELD_ORDERS:
            raise ValueError(f"field_order must be 'tt', 'bb' or 'progressive', not {field_order!r}")
        timing = _library.PictureTiming(*_ratio(rate, "rate", "25, 30000/1001 or 29.97", decimal_rate=True),
                                        *_ratio(sar, "sar", "'10:11'"), _FIELD_ORDERS[field_order])
        timing_given = timing.rate_num != 0 or timing.sar_num != 0 or timing.field_order != 0
        if not overwrite and os.path.lexists(self._path):
            raise FileExistsError(errno.EEXIST, "the file exists; pass overwrite=True to replace it", self._path)
        plugin = _load_plugin()
        set_timing = getattr(plugin, "SetKZDPictureTiming", None)
        if timing_given and set_timing is None:
            raise Error("the plug-in's writer library cannot store picture timing (it has no "
                        "SetKZDPictureTiming); create the file without rate, sar and field_order")
        _keep_freed_memory(width, height)
        name = _encoded(self._path)
        depth = 32 if alpha else 24
        if plugin.VTOpen(name, width, height, depth) != 1:
            raise Error(f"VTOpen({self._path}, {width}, {height}, {depth}) failed{_writer_reason(plugin)}")
        self._plugin, self._name = plugin, name
        self._width, self._height, self._pixels = width, height, pixels
        self._frames = 0
        # The frames as the plug-in takes them, blue first, bottom line
        # first: two, so that the next is filled while VTWrite, on a thread
        # of its own, converts the last.
        self._bottom_up = [numpy.empty((height, width, 4), numpy.uint8) for _ in range(2)]
        self._converter = None
        self._pending = None
        if timing_given and set_timing(name, ctypes.byref(timing)) != 1:
            reason = f"storing the picture timing failed{_writer_reason(plugin)}"
            self._finish(f"{self._path}: {reason}")

    @property
    def path(self) -> Union[str, bytes]:
        return self._path

    @property
    def frames(self) -> int:
        """The frames written so far, the one being converted among them."""
        return self._frames + (self._pending is not None)

    @property
    def closed(self) -> bool:
        """Whether the file is closed: after close(), or after a failure."""
        return self._name is None

    def write(self, frame: numpy.ndarray) -> None:
        """Writes one frame: a (height, width, 4) uint8 array in the pixel
        order create() was given, top line first. The frame is copied before
        this returns and the plug-in converts it while the caller goes on,
        so a frame the plug-in or its writer refuses raises kzd.Error from
        the next write() or from close(), as a buffered file's errors do."""
        if self._name is None:
            raise ValueError(f"{self._path}: the KZD writer is closed")
        shape = (self._height, self._width, 4)
        if not isinstance(frame, numpy.ndarray) or frame.dtype != numpy.uint8 or frame.shape != shape:
            raise ValueError(f"a frame for {self._path} must be a uint8 array of shape {shape}, not "
                             f"{getattr(frame, 'dtype', type(frame).__name__)} of shape {getattr(frame, 'shape', None)}")
        tag = self._frames + (self._pending is not None)
        if tag >= 2**32:
            self._wait()
            self._finish(f"{self._path}: frame {tag}: its number does not fit the frame's 32-bit tag")
        bottom_up = self._bottom_up[tag % 2]
        upside_down = frame[::-1]
        if self._pixels == "bgra":
            numpy.copyto(bottom_up, upside_down)
        else:
            bottom_up[..., 2::-1] = upside_down[..., :3]
            bottom_up[..., 3] = upside_down[..., 3]
        self._wait()
        if self._converter is None:
            import concurrent.futures  # only a writer needs it; reading starts sooner without

            self._converter = concurrent.futures.ThreadPoolExecutor(1, thread_name_prefix="kzd.Writer")
        # The job holds no reference to the writer, so the last one is never
        # dropped on the converter's thread, which could not join itself.
        self._pending = self._converter.submit(_write_frame, self._plugin, self._name, self._path, tag,
                                               self._width, self._height, bottom_up)

    def _wait(self) -> None:
        """Waits for the frame being converted; closes the file and raises
        kzd.Error when it failed."""
        if self._pending is None:
            return
        failure, self._pending = self._pending.result(), None
        if failure is not None:
            self._finish(failure)
        self._frames += 1

    def close(self) -> None:
        """Waits for the last frame and finishes the file (VTClose); closing
        it again does nothing."""
        if self._name is not None:
            self._wait()
            self._finish(None)

    def __enter__(self) -> "Writer":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        if getattr(self, "_name", None) is not None:
            self.close()

    def __repr__(self) -> str:
        state = ", closed" if self.closed else ""
        return f"<kzd.Writer {self._path!r} {self._width}x{self._height}, {self._frames} frames{state}>"

    def _finish(self, failure: Optional[str]) -> None:
        """Closes the file; raises kzd.Error for `failure`, or for a close
        that fails, with both when both happen."""
        name, self._name = self._name, None
        if self._converter is not None:
            self._converter.shutdown()
        kept = f"{self._frames} frame{'' if self._frames == 1 else 's'}"
        if self._plugin.VTClose(name) != 1:
            close_failure = f"VTClose failed{_writer_reason(self._plugin)}"
            raise Error(f"{self._path}: {close_failure}" if failure is None else
                        f"{failure}; then {close_failure} ({kept} written; kzd info recovers them)")
        if failure is not None:
            raise Error(f"{failure} (closed with {kept})")
