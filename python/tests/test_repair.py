"""Repair rebuilds a consistent card from the sound tracks on it."""

from __future__ import annotations

import shutil
from pathlib import Path

import korvel
from conftest import snapshot, units


def test_a_dry_run_plans_and_a_repair_keeps_every_sound_track(card: korvel.Card,
                                                              card_dir: Path) -> None:
    # A track whose file is gone, and a sound file that no entry names.
    card.add(units(4, 3), title="Three")
    (card_dir / "QPD00002.KVA").unlink()
    shutil.copy(card_dir / "QPD00003.KVA", card_dir / "QPD00009.KVA")
    assert not card.check().ok

    before = snapshot(card_dir)
    plan = card.repair(dry_run=True, adopt=True)
    assert not plan.written and snapshot(card_dir) == before
    steps = {action.step for action in plan.actions}
    assert {korvel.RepairStep.DROP_ENTRY, korvel.RepairStep.ADOPT_FILE} <= steps

    report = card.repair(adopt=True)
    assert report.written and report.ok and report.unlisted == []
    assert (card_dir / "PBLIST.KVL.bak").read_bytes() == before["PBLIST.KVL"]
    # The card is open again, as it was, and consistent.
    assert [t.number for t in card.tracks] == [1, 3, 9]
    assert card.check().ok


def test_without_adopt_an_unlisted_file_is_named_not_entered(card: korvel.Card,
                                                              card_dir: Path) -> None:
    card.close()
    shutil.copy(card_dir / "QPD00001.KVA", card_dir / "QPD00007.KVA")
    report = korvel.repair(card_dir)
    assert report.unlisted == ["QPD00007.KVA"] and not report.ok
    assert [t.number for t in korvel.Card(card_dir).tracks] == [1, 2]
