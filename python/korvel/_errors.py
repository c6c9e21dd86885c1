"""The exceptions of korvel: one class per kind of failure, all of them korvel.Error."""

from __future__ import annotations


class Error(Exception):
    """A card operation failed.

    ``code`` is the 32-bit result code (an unsigned int, e.g. 0x80070002), ``name`` its
    symbolic name ("ERROR_FILE_NOT_FOUND", "KV_E_READ", ...; "HRESULT" for a code without
    one) and ``context`` which step failed on which file. ``str(error)`` is
    "context: NAME (0x........)".
    """

    code: int
    name: str
    context: str

    def __init__(self, message: str, code: int = 0x80004005, name: str = "E_FAIL",
                 context: str = "") -> None:
        super().__init__(message)
        self.code = code
        self.name = name
        self.context = context or message

    def __str__(self) -> str:
        return str(self.args[0]) if self.args else self.name


class InvalidArgumentError(Error, ValueError):
    """An argument is out of range or of the wrong form (E_INVALIDARG, E_POINTER)."""


class NotFoundError(Error, FileNotFoundError):
    """A file or directory the operation needs is missing."""


class ExistsError(Error, FileExistsError):
    """A file the operation would make exists already."""


class AccessError(Error, PermissionError):
    """The object is open for reading only, or the medium is write protected."""


class BusyError(Error):
    """Another object, in this or another process, holds the file (a card has one writer)."""


class FormatError(Error):
    """A file's content is not what its kind must hold."""


class StorageError(Error):
    """Opening, reading, writing, seeking, closing or deleting a file failed."""


class NoValueError(Error, LookupError):
    """What was asked for is not there (a track without a thumbnail, ...)."""


class ListFullError(Error):
    """A list holds its 400 entries, or no audio file number is left."""


class ClosedError(Error):
    """The object was closed, or the track writer has committed or rolled back already."""


_CLASSES: dict[str, type[Error]] = {
    "E_INVALIDARG": InvalidArgumentError,
    "E_POINTER": InvalidArgumentError,
    "ERROR_FILE_NOT_FOUND": NotFoundError,
    "ERROR_PATH_NOT_FOUND": NotFoundError,
    "ERROR_FILE_EXISTS": ExistsError,
    "ERROR_ALREADY_EXISTS": ExistsError,
    "E_ACCESSDENIED": AccessError,
    "KV_E_WRITE_PROTECTED": AccessError,
    "ERROR_SHARING_VIOLATION": BusyError,
    "KV_E_NOT_VALID_FILE": FormatError,
    "KV_E_NOT_A_TRACK": FormatError,
    "KV_E_TRACKS_DO_NOT_MATCH": FormatError,
    "KV_E_OPEN_FAILED": StorageError,
    "KV_E_CREATE_FAILED": StorageError,
    "KV_E_CLOSE_FAILED": StorageError,
    "KV_E_READ": StorageError,
    "KV_E_WRITE": StorageError,
    "KV_E_SEEK": StorageError,
    "KV_E_DELETE_FAILED": StorageError,
    "KV_E_NO_VALUE": NoValueError,
    "KV_E_LIST_FULL": ListFullError,
    "KV_E_NO_FILE_OPEN": ClosedError,
}


def _make(message: str, code: int, name: str, context: str) -> Error:
    """The exception for a failure of the card API (called by the extension)."""
    return _CLASSES.get(name, Error)(message, code, name, context)
