"""The reader library's C read API (kzd_read.h) through ctypes."""

import ctypes
import os
import sys

# The C API's result codes.
OK = 0
CANNOT_OPEN = 1
NOT_KZD = 2
DAMAGED = 3
BUFFER_TOO_SMALL = 4
NO_SUCH_FRAME = 5
BAD_ARGUMENT = 6
OUT_OF_MEMORY = 7
FILE_CHANGED = 8

FIELD_ORDER_UNSET = 0
FIELD_ORDER_TOP_FIRST = 1
FIELD_ORDER_BOTTOM_FIRST = 2
FIELD_ORDER_PROGRESSIVE = 3


class PictureTiming(ctypes.Structure):
    _fields_ = [
        ("rate_num", ctypes.c_uint32),
        ("rate_den", ctypes.c_uint32),
        ("sar_num", ctypes.c_uint32),
        ("sar_den", ctypes.c_uint32),
        ("field_order", ctypes.c_uint32),
    ]


class ReadInfo(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int32),
        ("height", ctypes.c_int32),
        ("alpha", ctypes.c_int),
        ("closed", ctypes.c_int),
        ("being_written", ctypes.c_int),
        ("version", ctypes.c_uint32),
        ("frames", ctypes.c_uint64),
        ("declared_frames", ctypes.c_uint64),
        ("missing_frames", ctypes.c_uint64),
        ("damaged_frames", ctypes.c_uint64),
        ("dropped_bytes", ctypes.c_uint64),
        ("stored_timing", PictureTiming),
        ("timing", PictureTiming),
        ("uyvy_line_bytes", ctypes.c_size_t),
        ("uyvy_frame_bytes", ctypes.c_size_t),
        ("field_line_bytes", ctypes.c_size_t),
        ("field_bytes", ctypes.c_size_t),
        ("alpha_frame_bytes", ctypes.c_size_t),
        ("bgra_frame_bytes", ctypes.c_size_t),
    ]


def _library_path():
    """KZD_READER_LIBRARY when set (the build tree's tests set it), else the
    library of the install this package belongs to, found from the package's
    own folder; else the system loader's search by name."""
    given = os.environ.get("KZD_READER_LIBRARY")
    if given:
        return given
    try:
        from . import _location
    except ImportError:
        return "KZDReader.dll" if sys.platform == "win32" else "libKZDReader.so.1"
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), _location.LIBRARY))


def _load():
    path = _library_path()
    try:
        library = ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"kzd: cannot load the KZD reader library {path}: {error}") from error
    handle = ctypes.c_void_p
    index = ctypes.c_uint64
    size = ctypes.c_size_t
    buffer = ctypes.c_void_p
    signatures = {
        "KZDReadOpen": [ctypes.c_char_p, ctypes.POINTER(handle)],
        "KZDReadGetInfo": [handle, ctypes.POINTER(ReadInfo)],
        "KZDReadSystemError": [handle],
        "KZDReadFrameTag": [handle, index, ctypes.POINTER(ctypes.c_uint32)],
        "KZDReadUyvy": [handle, index, buffer, size],
        "KZDReadFields": [handle, index, buffer, buffer, size],
        "KZDReadAlpha": [handle, index, buffer, size],
        "KZDReadBgra": [handle, index, buffer, size],
        "KZDReadVerifyFrame": [handle, index],
        "KZDReadCheckFile": [handle],
    }
    for name, arguments in signatures.items():
        function = getattr(library, name)
        function.argtypes = arguments
        function.restype = ctypes.c_int
    library.KZDReadMessage.argtypes = [handle]
    library.KZDReadMessage.restype = ctypes.c_char_p
    library.KZDReadClose.argtypes = [handle]
    library.KZDReadClose.restype = None
    return library


api = _load()
