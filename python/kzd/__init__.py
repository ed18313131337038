"""Reads KZD files: their facts and their frames as numpy arrays.

    import kzd
    with kzd.open("take1.kzd") as f:
        print(f.width, f.height, f.rate, len(f))
        for frame in f:
            picture = frame.bgra()          # (height, width, 4), uint8
        last = f[-1].uyvy()                 # (height, bytes per line)

Every frame read is verified against its checksum. A file or frame that is
damaged or malformed raises kzd.Error with the reason; a file that cannot be
opened raises OSError (FileNotFoundError when it is missing). A file object
is for one thread at a time; open the file once per thread to read it on
several.
"""

import collections
import ctypes
import errno
import fractions
import operator
import os
import sys

import numpy

from . import _library
from ._library import api

__all__ = ["open", "File", "Frame", "Error", "FileChanged", "Damage"]


class Error(Exception):
    """A KZD file or frame that is damaged or cannot be read as KZD; the
    message names the file and the reason, `code` is the C API's."""

    def __init__(self, message, code):
        super().__init__(message)
        self.code = code


class FileChanged(Error):
    """Another process changed the file under the reading, or replaced it
    since it was opened (a writer replacing it): no damage; open it again
    once it is done."""


# A damaged frame (`frame` its index) or, with `frame` None, damage to the
# file beyond its frames, such as frames a closed file declares but lacks.
Damage = collections.namedtuple("Damage", ["frame", "reason"])

_FIELD_ORDERS = {
    _library.FIELD_ORDER_TOP_FIRST: "tt",
    _library.FIELD_ORDER_BOTTOM_FIRST: "bb",
    _library.FIELD_ORDER_PROGRESSIVE: "progressive",
}


def _encoded(path):
    path = os.fspath(path)
    if isinstance(path, bytes):
        return path
    # The library takes UTF-8 on Windows, the file system's bytes elsewhere.
    return path.encode("utf-8") if sys.platform == "win32" else os.fsencode(path)


def open(path):  # noqa: A001 - the package's own open, as gzip.open
    """Opens the KZD file at `path` (str, bytes or path-like)."""
    return File(path)


class File:
    """An open KZD file: a sequence of Frame objects, and a context manager
    that closes it.

    `closed` says whether the writer closed the file (False for one read by
    scanning: its writer stopped early, or it is being written); whether this
    object is still open is `is_open`."""

    def __init__(self, path):
        self.path = os.fspath(path)
        handle = ctypes.c_void_p()
        result = api.KZDReadOpen(_encoded(path), ctypes.byref(handle))
        self._handle = handle
        if result != _library.OK:
            message = self._message()
            system_error = api.KZDReadSystemError(handle)
            api.KZDReadClose(handle)
            self._handle = None
            if result == _library.CANNOT_OPEN:
                # OSError names the file itself, after the reason.
                reason = message.removeprefix(f"{os.fsdecode(self.path)}: ")
                raise OSError(system_error or errno.EIO, reason, self.path)
            if result == _library.OUT_OF_MEMORY:
                raise MemoryError(message)
            raise (FileChanged if result == _library.FILE_CHANGED else Error)(message, result)
        info = _library.ReadInfo()
        self._check(api.KZDReadGetInfo(handle, ctypes.byref(info)))
        self._info = info
        stored, timing = info.stored_timing, info.timing
        self.width = info.width
        self.height = info.height
        self.alpha = bool(info.alpha)
        self.closed = bool(info.closed)
        self.being_written = bool(info.being_written)
        self.declared_frames = info.declared_frames
        self.missing_frames = info.missing_frames
        # Frames whose record header is damaged; verify() finds the others.
        self.damaged_frames = info.damaged_frames
        self.dropped_bytes = info.dropped_bytes
        self.rate = fractions.Fraction(timing.rate_num, timing.rate_den)
        self.sar = fractions.Fraction(timing.sar_num, timing.sar_den)
        self.field_order = _FIELD_ORDERS[timing.field_order]
        # Which of rate, sar and field_order the file stores; the others are
        # the frame size's defaults.
        self.timing_stored = {
            "rate": stored.rate_num != 0,
            "sar": stored.sar_num != 0,
            "field_order": stored.field_order != _library.FIELD_ORDER_UNSET,
        }

    # The file object itself.

    @property
    def is_open(self):
        return self._handle is not None

    def close(self):
        if self._handle is not None:
            api.KZDReadClose(self._handle)
            self._handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        # A file object that failed in __init__ may have no handle at all.
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self):
        state = "" if self.is_open else ", not open"
        return f"<kzd.File {self.path!r} {self.width}x{self.height}, {len(self)} frames{state}>"

    # The frames.

    def __len__(self):
        return self._info.frames

    def __getitem__(self, index):
        """Frame `index` (negative from the end), or a list of the frames a
        slice names."""
        if isinstance(index, slice):
            return [Frame(self, i) for i in range(*index.indices(len(self)))]
        return Frame(self, index)

    def __iter__(self):
        for index in range(len(self)):
            yield Frame(self, index)

    def verify(self):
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

    def _open_handle(self):
        if self._handle is None:
            raise ValueError(f"{self.path}: the KZD file object is closed")
        return self._handle

    def _frame_index(self, index):
        """`index` (negative from the end) as the frame's own, checked here:
        ctypes would wrap one beyond 64 bits to a frame that is there. An
        integer only, as a list takes (bool too): "1" or 2.9 is refused."""
        index = operator.index(index)
        count = len(self)
        if index < -count or index >= count:
            raise IndexError(f"{self.path}: there is no frame {index}: the file has {count} frames")
        return index + count if index < 0 else index

    def _message(self):
        return api.KZDReadMessage(self._handle).decode("utf-8", "replace")

    def _check(self, result):
        if result == _library.OK:
            return
        if result == _library.OUT_OF_MEMORY:
            raise MemoryError(self._message())
        raise (FileChanged if result == _library.FILE_CHANGED else Error)(self._message(), result)

    def _array(self, out, shape, what):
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

    def _read(self, function, index, out, shape, what):
        array = self._array(out, shape, what)
        self._check(function(self._open_handle(), index, array.ctypes.data, array.nbytes))
        return array


class Frame:
    """Frame `index` of a File. Nothing is read until asked for; each read
    verifies the frame and raises kzd.Error when it is damaged."""

    def __init__(self, file, index):
        self.file = file
        self.index = file._frame_index(index)

    def __repr__(self):
        return f"<kzd.Frame {self.index} of {self.file.path!r}>"

    @property
    def tag(self):
        """The value the frame was written with."""
        tag = ctypes.c_uint32()
        self.file._check(api.KZDReadFrameTag(self.file._open_handle(), self.index, ctypes.byref(tag)))
        return tag.value

    def uyvy(self, out=None):
        """Woven UYVY, top-down: (height, bytes per line), each line whole
        pixel pairs (an odd width padded as ffmpeg's uyvy422 expects)."""
        info = self.file._info
        shape = (info.height, info.uyvy_line_bytes)
        return self.file._read(api.KZDReadUyvy, self.index, out, shape, "uyvy()")

    def bgra(self, out=None):
        """Blue, green, red, alpha: (height, width, 4), the colours of kzd's
        PNG export."""
        shape = (self.file.height, self.file.width, 4)
        return self.file._read(api.KZDReadBgra, self.index, out, shape, "bgra()")

    def alpha(self, out=None):
        """Woven alpha: (height, width); 255 everywhere without alpha."""
        shape = (self.file.height, self.file.width)
        return self.file._read(api.KZDReadAlpha, self.index, out, shape, "alpha()")

    def fields(self, out=None):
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
