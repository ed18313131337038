"""The reader library's C read API (kzd_read.h) through ctypes, and how the
package finds the installed libraries it calls."""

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


def _installed_folder():
    """The library folder of the install this package belongs to (where the
    reader library is), when the build installed it (_location.py) and that
    folder is still there: the
    package's real folder is followed, so that a symbolic link to it finds
    the same libraries; a copy elsewhere finds none this way."""
    try:
        from . import _location
    except ImportError:
        return None
    package = os.path.dirname(os.path.realpath(__file__))
    folder = os.path.normpath(os.path.join(package, os.path.dirname(_location.LIBRARY)))
    return folder if os.path.isdir(folder) else None


def library_path(variable, linux_name, windows_name):
    """Where to load a library from: the file `variable` names when it is
    set; else the file of that name in the install's library folder, in
    the package's own folder, or beside the reader library that
    KZD_READER_LIBRARY names (a build tree keeps the plug-in there too), the
    first that holds it; else the bare name, for the system loader's search
    (LD_LIBRARY_PATH, ldconfig's folders)."""
    given = os.environ.get(variable)
    if given:
        return given
    name = windows_name if sys.platform == "win32" else linux_name
    named_reader = os.environ.get("KZD_READER_LIBRARY")
    beside_reader = os.path.dirname(os.path.realpath(named_reader)) if named_reader else None
    for folder in (_installed_folder(), os.path.dirname(os.path.realpath(__file__)), beside_reader):
        if folder is not None and os.path.isfile(os.path.join(folder, name)):
            return os.path.join(folder, name)
    return name


def load(variable, linux_name, windows_name, what):
    path = library_path(variable, linux_name, windows_name)
    try:
        return ctypes.CDLL(path)
    except OSError as error:
        raise ImportError(f"kzd: cannot load {what} {path}: {error} (set {variable} to name it)") from error


def _load_reader():
    library = load("KZD_READER_LIBRARY", "libKZDReader.so.1", "KZDReader.dll", "the KZD reader library")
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


api = _load_reader()
