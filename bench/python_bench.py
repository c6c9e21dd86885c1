"""A 100,000-unit mode 4 track written from Python, as one bytes and as an iterable of 304-byte
bytes, against the card API's C++ for the same work (korvel_card_write_bench): each run on a
new card, AddTrack to Commit, the three kinds interleaved round by round. Prints the medians,
their spread (lowest to highest) and the ratios Python / C++.

    PYTHONPATH=BUILD/python/release /usr/bin/python3 bench/python_bench.py \\
        BUILD/bench/korvel_card_write_bench DIR [ROUNDS]
"""

from __future__ import annotations

import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import korvel

UNITS = 100_000
UNIT = korvel.unit_size(4)


def python_run(directory: Path, units: object) -> float:
    with korvel.Card.create(directory, "BENCH", replace=True) as card:
        start = time.perf_counter()
        card.add(units, mode=4, title="Bench")
        return time.perf_counter() - start


def cpp_run(program: str, directory: Path) -> float:
    out = subprocess.run([program, str(directory), str(UNITS)], check=True,
                         capture_output=True, text=True).stdout
    return float(out)


def main() -> None:
    program, base = sys.argv[1], Path(sys.argv[2])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    data = bytes((i * 7) & 0xFF for i in range(UNITS * UNIT))
    pieces = [data[i:i + UNIT] for i in range(0, len(data), UNIT)]
    directory = base / "korvel-python-bench"
    times: dict[str, list[float]] = {"C++ card API": [], "Python, one bytes": [],
                                     "Python, iterable of 304-byte bytes": []}
    for _ in range(rounds):
        times["C++ card API"].append(cpp_run(program, directory))
        times["Python, one bytes"].append(python_run(directory, data))
        times["Python, iterable of 304-byte bytes"].append(python_run(directory, pieces))
    shutil.rmtree(directory, ignore_errors=True)
    base_median = statistics.median(times["C++ card API"])
    print(f"{UNITS} mode 4 units ({UNITS * UNIT} bytes) in {base}, {rounds} rounds")
    print(f"{'':38} {'median ms':>10} {'spread ms':>17} {'ratio':>6}")
    for name, runs in times.items():
        median = statistics.median(runs)
        spread = f"{min(runs) * 1e3:.1f}-{max(runs) * 1e3:.1f}"
        print(f"{name:38} {median * 1e3:10.1f} {spread:>17} {median / base_median:6.2f}")


if __name__ == "__main__":
    main()
