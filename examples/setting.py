"""Reads a setting through the shell, or writes it and reads it back.

    python setting.py FILE KEY            prints the value
    python setting.py FILE KEY VALUE      stores VALUE, then prints it

FILE is a settings file as the shell names it (relative names are taken
against the shell's folder), KEY a key with its colon, e.g.
    python setting.py Quayport.rc Quayport.port:
"""

import argparse
import sys

import quayport


def main() -> int:
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("file")
    parser.add_argument("key")
    parser.add_argument("value", nargs="?")
    parser.add_argument("--host", default=quayport.DEFAULT_HOST)
    parser.add_argument("--port", type=int, default=quayport.DEFAULT_PORT)
    parser.add_argument("--name", default="setting")
    args = parser.parse_args()

    with quayport.connect(args.host, args.port, name=args.name) as shell:
        if args.value is not None:
            shell.write_string(args.file, args.key, args.value)
        print(shell.read_string(args.file, args.key))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (quayport.QuayportError, ValueError) as error:
        sys.exit(f"setting: {error}")
