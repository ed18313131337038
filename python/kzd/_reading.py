"""Reading: kzd.open, the File, its Frames and each Frame."""

import collections.abc
import ctypes
import errno
import fractions
import operator
import os
import stat
import sys
import threading
from typing import Dict, Iterable, Iterator, Optional, Tuple, Union, overload

import numpy

from . import _library
from ._errors import Damage, raise_result, result_error
from ._library import api

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_FIELD_ORDERS = {
    _library.FIELD_ORDER_TOP_FIRST: "tt",
    _library.FIELD_ORDER_BOTTOM_FIRST: "bb",
    _library.FIELD_ORDER_PROGRESSIVE: "progressive",
}

# The formats File.read() and Frames.read() take, with the channels of each
# pixel: "uyvy" is two bytes a pixel (Cb or Cr, then Y), over the width
# rounded up to whole pixel pairs; "alpha" one.
FORMATS = {"bgra": 4, "rgba": 4, "rgb": 3, "uyvy": 2, "alpha": 1}


def _encoded(path: PathLike) -> bytes:
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    # The library takes UTF-8 on Windows, the file system's bytes elsewhere.
    return path.encode("utf-8") if sys.platform == "win32" else os.fsencode(path)


def open(path: PathLike) -> "File":  # noqa: A001 - the package's own open, as gzip.open
    """Opens the KZD file at `path` (str, bytes or path-like) for reading."""
    return File(path)


def _open_error(path, result: int, message: str, system_error: int) -> Exception:
    """The exception for an open that failed, as Python's own open would
    raise it where it would: OSError subclasses carry the path as
    `filename` and the reason alone as `strerror`, so the path shows once."""
    reason = message.removeprefix(f"{os.fsdecode(path)}: ")
    if result == _library.CANNOT_OPEN:
        return OSError(system_error or errno.EIO, reason, path)
    try:
        mode = os.stat(path).st_mode
    except OSError:
        mode = stat.S_IFREG
    if stat.S_ISDIR(mode):
        return IsADirectoryError(errno.EISDIR, reason, path)
    if not stat.S_ISREG(mode):
        # A named pipe, a device or a socket: the reason names which.
        return OSError(errno.EINVAL, reason, path)
    return result_error(result, message)


class File(collections.abc.Sequence):
    """An open KZD file: a sequence of Frame objects (f[i], f[-1], f[2:5] a
    lazy Frames view, len(f), iteration), and a context manager that closes
    it. Its facts are read-only properties, read once at opening.

    `closed` is this object's state, as for Python's file objects; whether
    the file's writer finished it is `writer_closed`."""

    def __init__(self, path: PathLike):
        self._handle = None
        self._path = os.fspath(path)
        handle = ctypes.c_void_p()
        result = api.KZDReadOpen(_encoded(path), ctypes.byref(handle))
        if result != _library.OK:
            message = api.KZDReadMessage(handle).decode("utf-8", "replace")
            system_error = api.KZDReadSystemError(handle)
            api.KZDReadClose(handle)
            raise _open_error(self._path, result, message, system_error)
        self._handle = handle
        info = _library.ReadInfo()
        self._check(api.KZDReadGetInfo(handle, ctypes.byref(info)))
        self._info = info
        timing = info.timing
        self._rate = fractions.Fraction(timing.rate_num, timing.rate_den)
        self._sar = fractions.Fraction(timing.sar_num, timing.sar_den)

    # The facts.

    @property
    def path(self) -> Union[str, bytes]:
        """The path the file was opened by."""
        return self._path

    @property
    def width(self) -> int:
        return self._info.width

    @property
    def height(self) -> int:
        return self._info.height

    @property
    def alpha(self) -> bool:
        """Whether the frames store alpha planes (without, alpha reads 255)."""
        return bool(self._info.alpha)

    @property
    def writer_closed(self) -> bool:
        """Whether the writer closed the file (False for one read by
        scanning: its writer stopped early, or it is being written)."""
        return bool(self._info.closed)

    @property
    def being_written(self) -> bool:
        """Whether a writer held the file's lock when it was opened."""
        return bool(self._info.being_written)

    @property
    def version(self) -> int:
        """The file format's version."""
        return self._info.version

    @property
    def declared_frames(self) -> int:
        """The frames a closed file's header declares."""
        return self._info.declared_frames

    @property
    def missing_frames(self) -> int:
        """Frames a closed file declares but does not hold."""
        return self._info.missing_frames

    @property
    def damaged_frames(self) -> int:
        """Frames whose record header is damaged; verify() finds the others."""
        return self._info.damaged_frames

    @property
    def dropped_bytes(self) -> int:
        """Bytes after the last whole record of a file read by scanning."""
        return self._info.dropped_bytes

    @property
    def rate(self) -> fractions.Fraction:
        """Frames a second: stored, or the frame size's default."""
        return self._rate

    @property
    def sar(self) -> fractions.Fraction:
        """The pixel aspect ratio: stored, or the frame size's default."""
        return self._sar

    @property
    def field_order(self) -> str:
        """"tt", "bb" or "progressive": stored, or the frame size's default."""
        return _FIELD_ORDERS[self._info.timing.field_order]

    @property
    def timing_stored(self) -> Dict[str, bool]:
        """Which of rate, sar and field_order the file stores; the others are
        the frame size's defaults."""
        stored = self._info.stored_timing
        return {
            "rate": stored.rate_num != 0,
            "sar": stored.sar_num != 0,
            "field_order": stored.field_order != _library.FIELD_ORDER_UNSET,
        }

    # The file object itself.

    @property
    def closed(self) -> bool:
        """Whether close() was called: no frame can be read any more."""
        return self._handle is None

    def close(self) -> None:
        """Closes the file object; closing it again does nothing."""
        if self._handle is not None:
            api.KZDReadClose(self._handle)
            self._handle = None

    def __enter__(self) -> "File":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __del__(self):
        # A file object that failed in __init__ may have no handle at all.
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self) -> str:
        state = ", closed" if self.closed else ""
        return f"<kzd.File {self._path!r} {self.width}x{self.height}, {len(self)} frames{state}>"

    # The frames.

    def __len__(self) -> int:
        return self._info.frames

    @overload
    def __getitem__(self, index: int) -> "Frame": ...

    @overload
    def __getitem__(self, index: slice) -> "Frames": ...

    def __getitem__(self, index):
        """Frame `index` (negative from the end), or a Frames view of the
        frames a slice names, which reads nothing until asked."""
        if isinstance(index, slice):
            return Frames(self, range(len(self))[index])
        return Frame(self, index)

    def __iter__(self) -> Iterator["Frame"]:
        for index in range(len(self)):
            yield Frame(self, index)

    def read(self, frames: Optional[Iterable[int]] = None, format: str = "rgb",
             out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """Reads `frames` (a range, a slice, a Frames view or any indices;
        all frames when None) in `format` (one of FORMATS) into one array of
        (frames, height, width, channels), or into `out` of that shape."""
        indices = self._indices(frames)
        channels = FORMATS.get(format)
        if channels is None:
            raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {format!r}")
        width = self._info.uyvy_line_bytes // 2 if format == "uyvy" else self.width
        array = self._array(out, (len(indices), self.height, width, channels), f"read(format={format!r})")
        reader = _FORMAT_READERS[format]
        for slot, index in enumerate(indices):
            reader(self, index, array[slot])
        return array

    def verify(self) -> list:
        """Checks every frame's checksum and the file beyond its frames, and
        returns a list of Damage, empty when the file is whole."""
        damage = []
        for index in range(len(self)):
            result = api.KZDReadVerifyFrame(self._open_handle(), index)
            if result == _library.DAMAGED:
                damage.append(Damage(index, self._message()))
            else:
                self._check(result)
        result = api.KZDReadCheckFile(self._open_handle())
        if result == _library.DAMAGED:
            damage.append(Damage(None, self._message()))
        else:
            self._check(result)
        return damage

    # For the frames.

    def _indices(self, frames) -> list:
        if frames is None:
            return list(range(len(self)))
        if isinstance(frames, slice):
            return list(range(len(self))[frames])
        if isinstance(frames, Frames):
            if frames.file is not self:
                raise ValueError("the Frames given are of another file")
            return list(frames.indices)
        return [self._frame_index(index) for index in frames]

    def _open_handle(self):
        if self._handle is None:
            raise ValueError(f"{self._path}: the KZD file object is closed")
        return self._handle

    def _frame_index(self, index) -> int:
        """`index` (negative from the end) as the frame's own, checked here:
        ctypes would wrap one beyond 64 bits to a frame that is there. An
        integer only, as a list takes (bool too): "1" or 2.9 is refused."""
        index = operator.index(index)
        count = len(self)
        if index < -count or index >= count:
            raise IndexError(f"{self._path}: there is no frame {index}: the file has {count} frames")
        return index + count if index < 0 else index

    def _message(self) -> str:
        return api.KZDReadMessage(self._handle).decode("utf-8", "replace")

    def _check(self, result: int) -> None:
        if result != _library.OK:
            raise_result(result, self._message())

    def _array(self, out, shape, what) -> numpy.ndarray:
        """`out` checked to take a read of `shape`, or a new array."""
        if out is None:
            return numpy.empty(shape, dtype=numpy.uint8)
        if not isinstance(out, numpy.ndarray):
            raise TypeError(f"out= for {what} must be a numpy array, not {type(out).__name__}")
        if out.dtype != numpy.uint8 or out.shape != shape:
            raise ValueError(f"out= for {what} must be uint8 of shape {shape}, not {out.dtype} of shape {out.shape}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError(f"out= for {what} must be C-contiguous and writeable")
        return out

    def _read_into(self, function, index: int, array: numpy.ndarray) -> numpy.ndarray:
        self._check(function(self._open_handle(), index, array.ctypes.data, array.nbytes))
        return array

    def _read_bgra(self, index, array):
        return self._read_into(api.KZDReadBgra, index, array)

    def _read_rgba(self, index, array):
        self._read_into(api.KZDReadBgra, index, array)
        _swap_red_and_blue(array)
        return array

    def _read_rgb(self, index, array):
        bgra = self._read_into(api.KZDReadBgra, index, _scratch((self.height, self.width, 4)))
        # A channel at a time: numpy copies those faster than the reversed
        # view of three.
        for channel in range(3):
            array[..., channel] = bgra[..., 2 - channel]
        return array

    def _read_uyvy(self, index, array):
        return self._read_into(api.KZDReadUyvy, index, array)

    def _read_alpha(self, index, array):
        return self._read_into(api.KZDReadAlpha, index, array)


_FORMAT_READERS = {
    "bgra": File._read_bgra,
    "rgba": File._read_rgba,
    "rgb": File._read_rgb,
    "uyvy": File._read_uyvy,
    "alpha": File._read_alpha,
}


_thread_scratch = threading.local()


def _scratch(shape) -> numpy.ndarray:
    """An array of `shape` that this thread reuses from call to call: a new
    one each time would have its pages faulted in afresh, which costs more
    than filling them."""
    array = getattr(_thread_scratch, "array", None)
    if array is None or array.shape != shape:
        array = _thread_scratch.array = numpy.empty(shape, numpy.uint8)
    return array


# Pixels swapped at a time: their temporaries stay in the cache.
_SWAP_PIXELS = 1 << 16


def _swap_red_and_blue(pixels: numpy.ndarray) -> None:
    """BGRA into RGBA in place (or back), as whole 32-bit pixels: bytes 0
    and 2 change places, whatever the machine's byte order."""
    words = pixels.view(numpy.uint32).reshape(-1)
    little = sys.byteorder == "little"
    keep = numpy.uint32(0xFF00FF00 if little else 0x00FF00FF)
    low = numpy.uint32(0x000000FF if little else 0x0000FF00)
    high = numpy.uint32(0x00FF0000 if little else 0xFF000000)
    up = numpy.empty(min(words.size, _SWAP_PIXELS), numpy.uint32)
    down = numpy.empty_like(up)
    sixteen = numpy.uint32(16)
    for start in range(0, words.size, _SWAP_PIXELS):
        part = words[start:start + _SWAP_PIXELS]
        lifted, lowered = up[:part.size], down[:part.size]
        numpy.bitwise_and(part, low, out=lifted)
        numpy.left_shift(lifted, sixteen, out=lifted)
        numpy.bitwise_and(part, high, out=lowered)
        numpy.right_shift(lowered, sixteen, out=lowered)
        numpy.bitwise_and(part, keep, out=part)
        numpy.bitwise_or(part, lifted, out=part)
        numpy.bitwise_or(part, lowered, out=part)


class Frames(collections.abc.Sequence):
    """Frames of a File that a slice names (f[2:5]): a view that reads
    nothing until asked, as a range is to a list. Indexing and slicing it
    give a Frame and another view; read() reads them all into one array."""

    def __init__(self, file: File, indices: range):
        self.file = file
        self.indices = indices

    def __len__(self) -> int:
        return len(self.indices)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return Frames(self.file, self.indices[index])
        return Frame(self.file, self.indices[operator.index(index)])

    def __iter__(self) -> Iterator["Frame"]:
        for index in self.indices:
            yield Frame(self.file, index)

    def __repr__(self) -> str:
        return f"<kzd.Frames {self.indices} of {self.file.path!r}>"

    def read(self, format: str = "rgb", out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """These frames in `format` as one array: File.read(self, format)."""
        return self.file.read(self, format, out)


class Frame:
    """Frame `index` of a File. Nothing is read until asked for; each read
    verifies the frame and raises kzd.Error when it is damaged. `out=` takes
    a C-contiguous uint8 array of the read's shape to read into."""

    def __init__(self, file: File, index: int):
        self.file = file
        self.index = file._frame_index(index)

    def __repr__(self) -> str:
        return f"<kzd.Frame {self.index} of {self.file.path!r}>"

    @property
    def time(self) -> fractions.Fraction:
        """When the frame starts, in seconds from the first: index / rate."""
        return self.index / self.file.rate

    @property
    def tag(self) -> int:
        """The value the frame was written with."""
        tag = ctypes.c_uint32()
        self.file._check(api.KZDReadFrameTag(self.file._open_handle(), self.index, ctypes.byref(tag)))
        return tag.value

    def _new(self, out, shape, what, read) -> numpy.ndarray:
        return read(self.file, self.index, self.file._array(out, shape, what))

    def uyvy(self, out: Optional[numpy.ndarray] = None, *, per_pixel: bool = False) -> numpy.ndarray:
        """Woven UYVY, top-down: (height, bytes per line), each line whole
        pixel pairs (an odd width padded as ffmpeg's uyvy422 expects); with
        per_pixel, the same bytes as (height, pixels per line, 2), as
        cv2.cvtColor(..., cv2.COLOR_YUV2BGR_UYVY) takes them."""
        line_bytes = self.file._info.uyvy_line_bytes
        shape = (self.file.height, line_bytes // 2, 2) if per_pixel else (self.file.height, line_bytes)
        return self._new(out, shape, "uyvy()", File._read_uyvy)

    def bgra(self, out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """Blue, green, red, alpha: (height, width, 4), the colours of kzd's
        PNG export."""
        return self._new(out, (self.file.height, self.file.width, 4), "bgra()", File._read_bgra)

    def rgba(self, out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """Red, green, blue, alpha: (height, width, 4), as PIL, imageio and
        matplotlib take them."""
        return self._new(out, (self.file.height, self.file.width, 4), "rgba()", File._read_rgba)

    def rgb(self, out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """Red, green, blue: (height, width, 3)."""
        return self._new(out, (self.file.height, self.file.width, 3), "rgb()", File._read_rgb)

    def alpha(self, out: Optional[numpy.ndarray] = None) -> numpy.ndarray:
        """Woven alpha: (height, width); 255 everywhere without alpha."""
        return self._new(out, (self.file.height, self.file.width), "alpha()", File._read_alpha)

    def fields(self, out: Optional[Tuple[numpy.ndarray, numpy.ndarray]] = None) -> Tuple[numpy.ndarray, numpy.ndarray]:
        """The even and odd field planes as stored, UYVY: two arrays of
        (height / 2, 2 x width). `out` is a pair of arrays."""
        info = self.file._info
        shape = (info.height // 2, info.field_line_bytes)
        even, odd = (None, None) if out is None else out
        even = self.file._array(even, shape, "fields()")
        odd = self.file._array(odd, shape, "fields()")
        handle = self.file._open_handle()
        self.file._check(api.KZDReadFields(handle, self.index, even.ctypes.data, odd.ctypes.data, even.nbytes))
        return even, odd
