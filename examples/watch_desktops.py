"""Prints a line for every desktop switch, until Ctrl-C or the shell closes.

    python watch_desktops.py [--port 25225] [--name watch-desktops]
"""

import argparse
import sys

import quayport


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=quayport.DEFAULT_HOST)
    parser.add_argument("--port", type=int, default=quayport.DEFAULT_PORT)
    parser.add_argument("--name", default="watch-desktops")
    parser.add_argument("--count", type=int, default=0,
                        help="stop after this many switches (0: never)")
    args = parser.parse_args()

    with quayport.connect(args.host, args.port, name=args.name) as shell:
        shell.unsubscribe(quayport.BB_BROADCAST)  # only desktops, please
        shell.subscribe(quayport.BB_DESKTOPINFO)
        now = shell.get_desktop_info()
        print(f"on desktop {now.number + 1} of {now.count}: {now.name}",
              flush=True)
        switches = 0
        for event in shell.events():
            if isinstance(event, quayport.DesktopChange):
                desktop = event.desktop
                print(f"switched to desktop {desktop.number + 1} of "
                      f"{desktop.count}: {desktop.name}", flush=True)
                switches += 1
                if switches == args.count:
                    break
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
    except quayport.QuayportError as error:
        sys.exit(f"watch_desktops: {error}")
