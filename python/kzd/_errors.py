"""The package's exceptions, and the one place that turns a C API result
into the exception Python code expects."""

import collections
from typing import NoReturn, Optional

from . import _library


class Error(Exception):
    """A KZD file or frame that is damaged or cannot be read as KZD, or a
    write the plug-in or its writer library refused; the message names the
    file and the reason. `code` is the C read API's result (KZD_READ_*), or
    None for a failure in writing."""

    def __init__(self, message: str, code: Optional[int] = None):
        super().__init__(message)
        self.code = code


class FileChanged(Error):
    """Another process changed the file under the reading, or replaced it
    since it was opened (a writer replacing it): no damage; open it again
    once it is done."""


# A damaged frame (`frame` its index) or, with `frame` None, damage to the
# file beyond its frames, such as frames a closed file declares but lacks.
Damage = collections.namedtuple("Damage", ["frame", "reason"])


def result_error(result: int, message: str) -> Exception:
    """The exception a C API result other than OK means."""
    if result == _library.OUT_OF_MEMORY:
        return MemoryError(message)
    if result == _library.FILE_CHANGED:
        return FileChanged(message, result)
    return Error(message, result)


def raise_result(result: int, message: str) -> NoReturn:
    raise result_error(result, message)
