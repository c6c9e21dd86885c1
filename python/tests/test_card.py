"""A card built, listed, edited, thumbnailed, grouped and checked from Python."""

from __future__ import annotations

from pathlib import Path
from typing import Any, Callable

import pytest

import korvel
from conftest import snapshot, tiny_gif, tiny_jpeg, units


def titles(card: korvel.Card) -> list[tuple[int, int, str | None]]:
    return [(t.position, t.number, t.title) for t in card.tracks]


def test_a_new_card_lists_what_was_added(card: korvel.Card, card_dir: Path) -> None:
    tracks = card.tracks
    assert [(t.position, t.number, t.file_name, t.title, t.mode, t.codec, t.units, t.unit_size)
            for t in tracks] == [
        (1, 1, "QPD00001.KVA", "One", 4, 1, 10, 304),
        (2, 2, "QPD00002.KVA", "Two", 0, 1, 20, 96),
    ]
    assert tracks[0].path == card_dir / "QPD00001.KVA"
    assert tracks[0].problem is None and tracks[0].thumbnail is None
    assert card.name == "KORVEL" and len(card) == 2 and card.playback_list.entries == [1, 2]
    assert isinstance(card.directory, Path) and card.directory == card_dir
    assert card.check().ok
    # Readers see the same through a str path.
    card.close()
    with korvel.Card(str(card_dir)) as reader:
        assert not reader.writable
        assert titles(reader) == [(1, 1, "One"), (2, 2, "Two")]


UnitsOf = Callable[[Path], Any]


@pytest.mark.parametrize("given", [
    pytest.param(lambda d: units(4, 30), id="bytes"),
    pytest.param(lambda d: bytearray(units(4, 30)), id="bytearray"),
    pytest.param(lambda d: memoryview(units(4, 30)), id="memoryview"),
    pytest.param(lambda d: [units(4, 30)[i * 304:(i + 1) * 304] for i in range(30)],
                 id="list of units"),
    pytest.param(lambda d: (units(4, 30)[i:i + 608] for i in range(0, 30 * 304, 608)),
                 id="generator of unit pairs"),
    pytest.param(lambda d: d / "units.raw", id="Path"),
    pytest.param(lambda d: str(d / "units.raw"), id="str path"),
])
def test_units_come_as_bytes_iterables_or_paths(card: korvel.Card, tmp_path: Path,
                                                given: UnitsOf) -> None:
    (tmp_path / "units.raw").write_bytes(units(4, 30))
    track = card.add(given(tmp_path), mode=4, title="Three")
    assert (track.position, track.number, track.units) == (3, 3, 30)
    # The units went in as given: a copy of the same bytes gives the same file.
    reference = card.add(units(4, 30), mode=4, title="Three")
    assert (track.path.read_bytes()[0x200:] ==
            reference.path.read_bytes()[0x200:]), "data blocks differ"
    assert card.check().ok


def test_utf8_titles_go_in_and_come_back(card: korvel.Card) -> None:
    title = "Nachtzug nach Kyōto — 夜行列車"
    track = card.add(units(2, 5), mode=2, title=title)
    assert track.title == title
    track.title = "Über Brücken"
    assert track.title == "Über Brücken"
    assert card.tracks[2].title == "Über Brücken"


def test_editing_moves_removes_divides_and_combines(card: korvel.Card, card_dir: Path) -> None:
    card.add(units(4, 12), mode=4, title="Three")
    card.move(3, 1)
    assert titles(card) == [(1, 3, "Three"), (2, 1, "One"), (3, 2, "Two")]

    second_half = card.divide(1, 5)
    assert second_half == 4
    assert [(t.number, t.units) for t in card.tracks] == [(3, 5), (4, 7), (1, 10), (2, 20)]

    card.combine(1, 2)
    assert [(t.number, t.units) for t in card.tracks] == [(3, 12), (1, 10), (2, 20)]

    card.remove([2, 3])
    assert [t.number for t in card.tracks] == [3]
    assert not (card_dir / "QPD00001.KVA").exists()
    card.add(units(4, 1), mode=4)
    card.remove(2, keep_files=True)
    assert (card_dir / "QPD00004.KVA").exists()
    assert [p.kind for p in card.check().problems] == [korvel.ProblemKind.UNLISTED_FILE]


def test_a_track_set_after_it_moved_is_found_by_its_file(card: korvel.Card) -> None:
    one = card.tracks[0]
    card.move(1, 2)
    one.title = "Moved"
    assert one.position == 2
    assert titles(card) == [(1, 2, "Two"), (2, 1, "Moved")]
    card.remove(2)
    with pytest.raises(korvel.NotFoundError):
        one.title = "Gone"


def test_thumbnails_go_in_as_bytes_or_files_and_come_back(card: korvel.Card,
                                                          tmp_path: Path) -> None:
    gif, jpeg = tiny_gif(20, 10), tiny_jpeg(30, 40)
    track = card.tracks[0]
    track.thumbnail = gif
    assert track.thumbnail == gif
    stored = card.thumbnail(1)
    assert stored is not None
    assert (stored.form, stored.picture) == (korvel.PictureForm.GIF, gif)

    (tmp_path / "cover.jpg").write_bytes(jpeg)
    thumbnail = card.set_thumbnail(1, tmp_path / "cover.jpg")
    assert (thumbnail.form, thumbnail.width, thumbnail.height) == (korvel.PictureForm.JPEG, 30, 40)
    assert card.tracks[0].thumbnail == jpeg
    info = card.tracks[0].info
    assert info is not None and [a.role for a in info.attributes] == ["title", "thumbnail"]

    added = card.add(units(4, 3), title="Cover", thumbnail=gif)
    assert added.thumbnail == gif
    assert card.check().ok
    # No temporary picture is left behind.
    assert list(tmp_path.glob("korvel-picture-*")) == []


def test_a_picture_that_is_no_picture_is_refused_and_nothing_changes(card: korvel.Card,
                                                                     card_dir: Path) -> None:
    before = snapshot(card_dir)
    with pytest.raises(korvel.InvalidArgumentError):
        card.add(units(4, 3), thumbnail=b"not a picture")
    with pytest.raises(korvel.InvalidArgumentError):
        card.tracks[0].thumbnail = b"\x89PNG\r\n"
    assert snapshot(card_dir) == before


def test_groups_hold_file_numbers(card: korvel.Card) -> None:
    number = card.create_group([2, 1])
    assert len(card) == 3 and card.playback_list.entries[-1] == number
    assert card.group(3).entries == [2, 1]


def test_check_finds_a_missing_file(card: korvel.Card, card_dir: Path) -> None:
    (card_dir / "QPD00002.KVA").unlink()
    report = card.check()
    assert not report.ok and (report.tracks, report.audio_files) == (2, 1)
    assert [(p.kind, p.file, p.position) for p in report.problems] == [
        (korvel.ProblemKind.ENTRY, "QPD00002.KVA", 2)]
    assert str(report.problems[0]) == "track 2: QPD00002.KVA is missing"
    broken = card.tracks[1]
    assert broken.title is None and broken.units is None
    assert broken.problem == "track 2: QPD00002.KVA is missing"
    card.close()  # a writer keeps other objects out of the list
    assert korvel.check(card_dir).problems[0].message == report.problems[0].message


def test_file_helpers_tell_files_apart(card: korvel.Card, card_dir: Path) -> None:
    card.close()
    assert korvel.recognise(card_dir / "QPD00001.KVA") == korvel.FileKind.AUDIO_TRACK
    assert korvel.recognise(card_dir / "PBLIST.KVL") == korvel.FileKind.PLAYBACK_LIST
    assert korvel.read_audio_file(card_dir / "QPD00001.KVA").units == 10
    assert korvel.read_list_file(card_dir / "PBLIST.KVL").entries == [1, 2]
    assert korvel.audio_file_name(26) == "QPD0001A.KVA"


def test_name_file_round_trips(card_dir: Path, card: korvel.Card) -> None:
    with korvel.NameFile(card_dir) as names:
        read = names.read()
        assert read.name1 == "KORVEL"
        assert korvel.parse_date(korvel.format_date(read.date)) == int(read.date)
    with korvel.NameFile(card_dir, writable=True) as names:
        names.write(korvel.Names("Sommer 2026", "Zweiter Name", maker=3,
                                 date=korvel.parse_date("2026-07-01") or 0.0))
    again = korvel.NameFile(card_dir / "NAME.KVN").read()
    assert (again.name1, again.name2, again.maker, korvel.format_date(again.date)) == (
        "Sommer 2026", "Zweiter Name", 3, "2026-07-01")


def test_help_reads_well() -> None:
    text = korvel.Card.__doc__ or ""
    assert "writable=True" in text and "korvel.Error" in text
    assert korvel.Card.__module__ == "korvel" and korvel.Error.__module__ == "korvel"
    for method in ("add", "writer", "move", "remove", "divide", "combine", "check"):
        assert getattr(korvel.Card, method).__doc__, method
