"""Failures raise korvel.Error subclasses carrying the result code and its name."""

from __future__ import annotations

from pathlib import Path
from typing import Callable

import pytest

import korvel
from conftest import units

Failing = Callable[[korvel.Card, Path], object]


@pytest.mark.parametrize("call, error, name, code", [
    (lambda c, d: c.move(1, 3), korvel.InvalidArgumentError, "E_INVALIDARG", 0x80070057),
    (lambda c, d: c.divide(1, 10), korvel.InvalidArgumentError, "E_INVALIDARG", 0x80070057),
    (lambda c, d: c.combine(2, 2), korvel.InvalidArgumentError, "E_INVALIDARG", 0x80070057),
    (lambda c, d: c.add(units(4, 1), mode=9), korvel.InvalidArgumentError, "E_INVALIDARG",
     0x80070057),
    (lambda c, d: c.thumbnail(1), None, None, None),
    (lambda c, d: korvel.Card(d / "nowhere"), korvel.NotFoundError, "ERROR_FILE_NOT_FOUND",
     0x80070002),
    (lambda c, d: korvel.Card.create(d), korvel.ExistsError, "ERROR_ALREADY_EXISTS",
     0x800700B7),
    (lambda c, d: (c.close(), korvel.Card(d).add(units(4, 1))), korvel.AccessError, "E_ACCESSDENIED",
     0x80070005),
    (lambda c, d: c.add(units(4, 1), thumbnail=d / "none.gif"), korvel.NotFoundError,
     "ERROR_FILE_NOT_FOUND", 0x80070002),
    (lambda c, d: c.add(d / "no-units.raw"), korvel.NotFoundError, "ERROR_FILE_NOT_FOUND",
     0x80070002),
    (lambda c, d: ((d / "JUNK.KVA").write_bytes(b"x" * 100),
                   korvel.read_audio_file(d / "JUNK.KVA")),
     korvel.FormatError, "KV_E_NOT_VALID_FILE", 0x80041002),
])
def test_failures_raise_their_code(card: korvel.Card, card_dir: Path, call: Failing,
                                   error: type[korvel.Error] | None, name: str | None,
                                   code: int | None) -> None:
    if error is None:
        assert call(card, card_dir) is None  # no thumbnail is None, not an error
        return
    with pytest.raises(error) as raised:
        call(card, card_dir)
    assert isinstance(raised.value, korvel.Error)
    assert (raised.value.name, raised.value.code) == (name, code)
    assert str(raised.value).endswith(f"{name} (0x{code:08X})")
    assert raised.value.context and raised.value.context in str(raised.value)


def test_the_hierarchy_meets_the_builtin_exceptions(card_dir: Path) -> None:
    with pytest.raises(FileNotFoundError):
        korvel.Card(card_dir)
    with pytest.raises(ValueError):
        korvel.unit_size(8)
    assert korvel.result_name(0x80041005) == "KV_E_READ"
    assert korvel.result_name(0x12345678) == "HRESULT"


def test_a_closed_card_raises(card: korvel.Card) -> None:
    card.close()
    assert card.closed
    with pytest.raises(korvel.ClosedError) as raised:
        card.tracks
    assert raised.value.name == "KV_E_NO_FILE_OPEN"
    card.close()  # closing twice is harmless
