"""What the tests of the korvel module share: a temporary card, units, pictures, the fault seam."""

from __future__ import annotations

import struct
from pathlib import Path
from typing import Callable, Iterator

import pytest

import korvel
from korvel._korvel import _faults  # type: ignore[attr-defined]  # test build only


def units(mode: int, count: int, seed: int = 0) -> bytes:
    """`count` units of `mode`, each byte told apart by unit and place."""
    size = korvel.unit_size(mode) * count
    return bytes((seed + i * 13 // 7) & 0xFF for i in range(size))


def tiny_gif(width: int, height: int) -> bytes:
    """A GIF89a with a two-colour table and one 1x1 image on a `width` x `height` screen."""
    return (b"GIF89a" + struct.pack("<HH", width, height) +
            bytes.fromhex("800000 000000 FFFFFF 21F90401 00000000 2C00000000") +
            struct.pack("<HH", 1, 1) + bytes.fromhex("00020244 01003B"))


def tiny_jpeg(width: int, height: int) -> bytes:
    """A baseline JPEG whose headers say `width` x `height`."""
    return (bytes.fromhex("FFD8 FFE0 0010 4A46494600 0101 0000 0100 0100 00") +
            bytes.fromhex("FFDB 0043 00") + b"\x01" * 64 +
            bytes.fromhex("FFC0 000B 08") + struct.pack(">HH", height, width) +
            bytes.fromhex("01 0111 00 FFDA 0008 01 0100 00 3F00 D2CF20 FFD9"))


def snapshot(directory: Path) -> dict[str, bytes]:
    """Every file of a directory and its bytes."""
    return {path.name: path.read_bytes() for path in sorted(directory.iterdir())}


@pytest.fixture
def card_dir(tmp_path: Path) -> Path:
    return tmp_path / "card"


@pytest.fixture
def card(card_dir: Path) -> Iterator[korvel.Card]:
    """A new card open for writing, holding two tracks: "One" (mode 4, 10 units) and "Two"
    (mode 0, 20 units)."""
    with korvel.Card.create(card_dir, "KORVEL") as made:
        made.add(units(4, 10), mode=4, title="One")
        made.add(units(0, 20, seed=7), mode=0, title="Two")
        yield made


Arm = Callable[..., None]


@pytest.fixture
def arm_fault() -> Iterator[Arm]:
    """Arms the platform's fault seam (`arm_fault("WRITE", nth)`); disarmed afterwards."""
    def arm(op: str, nth: int = 1, **options: bool) -> None:
        _faults.arm(getattr(_faults.Op, op), nth, **options)

    yield arm
    _faults.disarm()
