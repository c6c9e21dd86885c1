"""The README's Python example runs as written against the module that is installed, and the
tests and the example pass mypy --strict against the package's type stubs."""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

import korvel

ROOT = Path(__file__).resolve().parents[2]
# The build tree's installable module: python/release beside the test build in python/testing.
RELEASE = Path(korvel.__file__).resolve().parents[2] / "release"


def readme_example(tmp_path: Path) -> Path:
    text = (ROOT / "README.md").read_text(encoding="utf-8")
    found = re.search(r"<!-- python example -->\n```python\n(.*?)```\n", text, re.S)
    assert found, "no Python example in README.md"
    script = tmp_path / "example.py"
    script.write_text(found.group(1), encoding="utf-8")
    return script


def release_env() -> dict[str, str]:
    return {**os.environ, "PYTHONPATH": str(RELEASE), "MYPYPATH": str(RELEASE)}


def test_the_readme_example_runs_as_written(tmp_path: Path) -> None:
    script = readme_example(tmp_path)
    assert len(script.read_text().strip().splitlines()) <= 10
    run = subprocess.run([sys.executable, str(script), str(tmp_path / "card")], env=release_env(),
                         capture_output=True, text=True, check=True)
    assert run.stdout == "1 QPD00001.KVA Morning Walk 100\n"
    with korvel.Card(tmp_path / "card") as card:
        assert card.check().ok and card.name == "KORVEL DEMO"


def test_the_type_stubs_pass_mypy_strict(tmp_path: Path) -> None:
    script = readme_example(tmp_path)
    run = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental",
         "--cache-dir", str(tmp_path / "mypy"), str(Path(__file__).parent), str(script)],
        env=release_env(), capture_output=True, text=True)
    assert run.returncode == 0, run.stdout + run.stderr
