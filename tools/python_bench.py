"""The Python client's share of `make bench`: how long a script takes to
build a 20-item menu and to make 20 settings writes, with framed mode and
with read framing (the echo check after each silent command), against a
running host whose clients need no name.

    python3 tools/python_bench.py --port PORT [--rounds 7]

Prints a Markdown table: the median of the rounds, in milliseconds ("-"
where the plugin has no framed mode). Before the echo check and framed mode
the library waited a settle time of 100 ms after each silent command: 2.1 s
for the menu, 2.0 s for the writes.
"""

import argparse
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, List

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "clients" /
                       "python"))

import quayport  # noqa: E402  (the tree's copy)

ITEMS = 20


def menu(shell: quayport.Client) -> None:
    menu_id = shell.make_menu("Bench")
    for i in range(ITEMS):
        shell.make_menu_item(menu_id, f"Item {i}", f"@Bench.{i}")
    shell.del_menu(menu_id)


def writes(shell: quayport.Client) -> None:
    for i in range(ITEMS):
        shell.write_int("bench.rc", f"bench.{i}:", i)


def batched_writes(shell: quayport.Client) -> None:
    with shell.batch() as batch:
        for i in range(ITEMS):
            batch.write_int("bench.rc", f"bench.{i}:", i)


def median_ms(port: int, framing: bool, task: Callable[[quayport.Client],
                                                       None],
              rounds: int) -> float:
    times: List[float] = []
    with quayport.connect(port=port, framing=framing) as shell:
        shell.get_bb_version()  # framing asked before the clock runs
        for _ in range(rounds):
            start = time.perf_counter()
            task(shell)
            times.append((time.perf_counter() - start) * 1000)
        if framing and not shell.framed:
            return float("nan")  # the plugin has no framed mode
    return statistics.median(times)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    rows = [("20-item menu (MakeMenu, 20 MakeMenuItem, DelMenu)", menu),
            ("20 settings writes (WriteInt)", writes),
            ("20 settings writes in one batch()", batched_writes)]
    print("| Python client (ms, median of "
          f"{args.rounds}) | framed | read framing | ratio |")
    print("|---|---|---|---|")
    for title, task in rows:
        framed = median_ms(args.port, True, task, args.rounds)
        read = median_ms(args.port, False, task, args.rounds)
        if framed != framed:  # NaN: no framed mode
            print(f"| {title} | - | {read:.1f} | - |")
        else:
            print(f"| {title} | {framed:.1f} | {read:.1f} | "
                  f"{read / framed:.0f} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
