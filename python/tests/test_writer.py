"""Track writers: committed on a clean exit, rolled back on an exception or a failed step."""

from __future__ import annotations

import threading
from pathlib import Path
from typing import Iterator

import pytest

import korvel
from conftest import Arm, snapshot, tiny_gif, units


def test_a_clean_exit_commits(card: korvel.Card) -> None:
    with card.writer(mode=4, title="Three", thumbnail=tiny_gif(8, 8)) as writer:
        assert (writer.unit_size, writer.number, writer.file_name) == (304, 3, "QPD00003.KVA")
        writer.write(units(4, 3))
        writer.write([units(4, 1)] * 2)
        assert writer.units_written == 5 and not writer.done
    assert writer.done and writer.track is not None
    assert (writer.track.position, writer.track.units, writer.track.title) == (3, 5, "Three")
    assert card.tracks[2].thumbnail == tiny_gif(8, 8)


def test_an_exception_in_the_block_leaves_the_card_as_it_was(card: korvel.Card,
                                                             card_dir: Path) -> None:
    before = snapshot(card_dir)
    with pytest.raises(KeyError):
        with card.writer(mode=4, title="Never") as writer:
            writer.write(units(4, 50))
            assert (card_dir / "QPD00003.KVA").exists()
            raise KeyError("stop")
    assert writer.done and writer.track is None
    assert snapshot(card_dir) == before
    with pytest.raises(korvel.ClosedError):
        writer.write(units(4, 1))


def failing_units() -> Iterator[bytes]:
    yield units(4, 2)
    raise OSError("the source went away")


def test_an_iterable_that_raises_rolls_the_track_back(card: korvel.Card, card_dir: Path) -> None:
    before = snapshot(card_dir)
    with pytest.raises(OSError, match="went away"):
        card.add(failing_units(), mode=4)
    assert snapshot(card_dir) == before


@pytest.mark.parametrize("op, nth", [
    ("WRITE", 1),    # the first data block
    ("WRITE", 3),
    ("CLOSE", 1),    # closing the new file on commit
    ("OPEN", 1),     # creating the new file
])
def test_a_failing_platform_call_leaves_the_card_as_it_was(card: korvel.Card, card_dir: Path,
                                                           arm_fault: Arm, op: str,
                                                           nth: int) -> None:
    before = snapshot(card_dir)
    arm_fault(op, nth)
    with pytest.raises(korvel.Error) as raised:
        card.add(units(4, 300), mode=4, title="Faulty")
    assert raised.value.code >= 0x80000000 and raised.value.name != "S_OK"
    arm_fault("READ", 10**9)  # disarmed in effect
    assert snapshot(card_dir) == before
    assert [t.title for t in card.tracks] == ["One", "Two"]


@pytest.mark.parametrize("bad, error", [
    (b"x" * 303, korvel.InvalidArgumentError),
    ([units(4, 1), b"x" * 10], korvel.InvalidArgumentError),
    ([units(4, 1), "text"], TypeError),
    (12345, TypeError),
])
def test_units_of_the_wrong_form_are_refused(card: korvel.Card, bad: object,
                                             error: type[Exception]) -> None:
    with card.writer(mode=4) as writer:
        with pytest.raises(error):
            writer.write(bad)  # type: ignore[arg-type]
        writer.write(units(4, 1))
    assert card.tracks[-1].units == writer.units_written


def test_a_writer_with_no_units_is_refused_on_commit(card: korvel.Card, card_dir: Path) -> None:
    before = snapshot(card_dir)
    writer = card.writer(mode=4)
    with pytest.raises(korvel.InvalidArgumentError, match="at least one sound unit"):
        writer.commit()
    assert writer.done and snapshot(card_dir) == before


def test_a_writer_dropped_uncommitted_rolls_back(card: korvel.Card, card_dir: Path) -> None:
    before = snapshot(card_dir)
    writer = card.writer(mode=4)
    writer.write(units(4, 2))
    del writer
    assert snapshot(card_dir) == before


def test_writers_release_the_interpreter_while_they_write(card: korvel.Card) -> None:
    # A thread writing a long track does not hold up a thread that only computes; both end.
    ticks = []
    done = threading.Event()

    def count() -> None:
        while not done.is_set():
            ticks.append(1)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        card.add(units(4, 3000), mode=4)
    finally:
        done.set()
        counter.join()
    assert ticks


def test_threads_sharing_a_card_take_turns(card: korvel.Card) -> None:
    errors: list[BaseException] = []

    def add(seed: int) -> None:
        try:
            card.add(units(0, 40, seed), mode=0, title=f"T{seed}")
        except BaseException as error:  # noqa: B902 - reported below
            errors.append(error)

    threads = [threading.Thread(target=add, args=(seed,)) for seed in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert sorted(t.title or "" for t in card.tracks[2:]) == [f"T{s}" for s in range(8)]
    assert card.check().ok
