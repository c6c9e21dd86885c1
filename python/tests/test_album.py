"""Albums: timed structures written as Python objects and read back the same."""

from __future__ import annotations

from pathlib import Path

import pytest

import korvel


def walk_structure() -> list[korvel.Attribute]:
    """A track list: a title, and a sequence holding a tempo, a parallel group of two clips
    and one more clip."""
    return [
        korvel.Attribute.title("Morning Walk — Früh"),
        korvel.Attribute.of(korvel.Sequence(repeat=2, begin=0, end=4000), [
            korvel.Attribute.of(korvel.Tempo(resolution=480, tempo=120)),
            korvel.Attribute.of(korvel.Parallel(repeat=1, end_sync=1, begin=10, end=3000), [
                korvel.Attribute.of(korvel.MediaObject("QPD00001.KVA", type=1, begin=0,
                                                       end=1500, clip_begin=5, clip_end=900)),
                korvel.Attribute.of(korvel.MediaObject("QPD00002.KVA", end=2500)),
            ]),
            korvel.Attribute.of(korvel.MediaObject("QPD00003.KVA", fill=1, end=500)),
        ]),
    ]


def shape(attributes: list[korvel.Attribute]) -> list[object]:
    """What a list holds, with children, as comparable values."""
    return [(a.kind, a.role, a.text, a.content, shape(a.children)) for a in attributes]


def test_a_timed_structure_round_trips(tmp_path: Path) -> None:
    path = tmp_path / "ALBUM1.KAL"
    with korvel.Album.create(path, 7, "Walks") as album:
        assert album.add_track(walk_structure()) == 1
        assert album.add_track([korvel.Attribute.title("Second")]) == 2
    with korvel.Album(path) as album:
        assert len(album) == 2
        assert shape(album.list(1)) == shape(walk_structure())
        info = album.read()
        assert (info.album_number, info.track_count) == (7, 2)
        assert [a.text for a in info.lists[0].attributes] == ["Walks"]
        assert all(item.problem is None for item in info.lists)
        media = album.list(1)[1].children[1].children[0].content
    assert media == korvel.MediaObject("QPD00001.KVA", type=1, begin=0, end=1500,
                                       clip_begin=5, clip_end=900)
    assert repr(media).startswith("MediaObject(uri='QPD00001.KVA', type=1")


def test_lists_are_replaced_deleted_and_compacted(tmp_path: Path) -> None:
    path = tmp_path / "ALBUM1.KAL"
    with korvel.Album.create(path, 1) as album:
        for name in ("A", "B", "C"):
            album.add_track([korvel.Attribute.title(name)])
        album.put_track(2, walk_structure())
        album.delete_track(1)
        album.put_track(0, [korvel.Attribute.title("Album")])
    grown = path.stat().st_size
    korvel.Album.compact(path)
    assert path.stat().st_size <= grown
    with korvel.Album(path) as album:
        assert [korvel.Attribute.title("x").kind] == [a.kind for a in album.list(0)]
        assert shape(album.list(1)) == shape(walk_structure())
        assert [a.text for a in album.list(2)] == ["C"]


@pytest.mark.parametrize("value, other", [
    (korvel.Sequence(1, 0, 4), korvel.Sequence(1, 0, 5)),
    (korvel.Parallel(end_sync=1), korvel.Parallel(end_sync=2)),
    (korvel.Tempo(480, 120), korvel.Tempo(96, 120)),
    (korvel.MediaObject("A"), korvel.MediaObject("B")),
])
def test_timed_values_compare_by_content(value: object, other: object) -> None:
    assert value == type(value)(**{k: getattr(value, k) for k in vars_of(value)})
    assert value != other and value != "something else"


def vars_of(value: object) -> list[str]:
    return [name for name in dir(value) if not name.startswith("_")]


def test_an_album_open_for_writing_keeps_other_writers_out(tmp_path: Path) -> None:
    path = tmp_path / "ALBUM1.KAL"
    with korvel.Album.create(path, 1):
        with pytest.raises(korvel.Error):
            korvel.Album(path, writable=True)
