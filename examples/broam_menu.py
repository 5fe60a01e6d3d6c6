"""Shows a menu in the shell whose items send bro@ms, and prints which item
the user picked (every item's bro@m comes back to us as an event).

    python broam_menu.py [--port 25225] [--name broam-menu] [--once]
"""

import argparse
import sys

import quayport

ITEMS = [
    ("Say hello", "@Example.Hello"),
    ("Say goodbye", "@Example.Goodbye"),
    ("Stop Quayport listening", "@Quayport.Listen False"),
]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default=quayport.DEFAULT_HOST)
    parser.add_argument("--port", type=int, default=quayport.DEFAULT_PORT)
    parser.add_argument("--name", default="broam-menu")
    parser.add_argument("--once", action="store_true",
                        help="end after the first pick")
    args = parser.parse_args()

    with quayport.connect(args.host, args.port, name=args.name) as shell:
        menu = shell.make_menu("Example tools")
        for title, broam in ITEMS:
            shell.make_menu_item(menu, title, broam)
        shell.show_menu(menu)
        titles = {broam: title for title, broam in ITEMS}
        try:
            for event in shell.events():  # BB_BROADCAST: on from the start
                if isinstance(event, quayport.Broadcast) and \
                        event.text in titles:
                    print(f"picked: {titles[event.text]}", flush=True)
                    if args.once:
                        break
        finally:
            if not shell.closed:
                shell.del_menu(menu)  # else the menu stays with the shell
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit(0)
    except quayport.QuayportError as error:
        sys.exit(f"broam_menu: {error}")
