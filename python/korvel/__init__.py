"""Korvel cards for Python.

Read and write the files in which audio is stored on a Korvel flash memory card: the
playback list, audio tracks, group lists, albums with their timed structures and the name
file. Start with korvel.Card (help(korvel.Card)); failures raise korvel.Error.
"""

from ._errors import (AccessError, BusyError, ClosedError, Error, ExistsError, FormatError,
                      InvalidArgumentError, ListFullError, NotFoundError, NoValueError,
                      StorageError)
from ._korvel import (Album, AlbumInfo, AlbumList, Attribute, Card, CheckReport, FileKind,
                      ListInfo, MediaObject, Names, NameFile, Parallel, Part, PictureForm,
                      Problem, ProblemKind, RepairAction, RepairReport, RepairStep, Sequence,
                      Tempo, Thumbnail, Track, TrackInfo,
                      TrackWriter, audio_file_name, check, format_date, parse_date,
                      read_audio_file, read_list_file, recognise, repair, result_name, today,
                      unit_size)

__all__ = [
    "AccessError", "Album", "AlbumInfo", "AlbumList", "Attribute", "BusyError", "Card",
    "CheckReport", "ClosedError", "Error", "ExistsError", "FileKind", "FormatError",
    "InvalidArgumentError", "ListFullError", "ListInfo", "MediaObject", "NameFile", "Names",
    "NoValueError", "NotFoundError", "Parallel", "Part", "PictureForm", "Problem",
    "ProblemKind", "RepairAction", "RepairReport", "RepairStep", "Sequence", "StorageError", "Tempo", "Thumbnail", "Track", "TrackInfo",
    "TrackWriter", "audio_file_name", "check", "format_date", "parse_date", "read_audio_file",
    "read_list_file", "recognise", "repair", "result_name", "today", "unit_size",
]

# The classes are documented and shown as korvel.X, wherever they are defined.
for _name in __all__:
    _item = globals()[_name]
    if isinstance(_item, type):
        _item.__module__ = __name__
del _name, _item
