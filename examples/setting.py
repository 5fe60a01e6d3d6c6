"""Reads a setting through the shell, or writes it and reads it back.

    python setting.py FILE KEY            prints the value
    python setting.py FILE KEY VALUE      stores VALUE, then prints it
    python setting.py --plugin-settings KEY [VALUE]

FILE is a settings file; a relative name is taken against the current
directory (the shell itself would take it against its own working
directory). KEY is a key with its colon. --plugin-settings names the
plugin's own Quayport.rc, found from this script's place in the Quayport
folder (Quayport/examples/setting.py), e.g.
    python setting.py --plugin-settings Quayport.port:
"""

import argparse
import os
import sys
from pathlib import Path
from typing import List, Optional, Tuple

import quayport

#: The plugin's settings file: Quayport.rc in the folder of Quayport.dll,
#: one level above this script's folder.
PLUGIN_SETTINGS = Path(__file__).resolve().parents[1] / "Quayport.rc"


def file_key_value(words: List[str],
                   plugin: bool) -> Tuple[str, str, Optional[str]]:
    """(absolute file name, key, value or None) from the words given."""
    if plugin:
        words = [str(PLUGIN_SETTINGS)] + words
    if not 2 <= len(words) <= 3:
        raise SystemExit("setting: give FILE KEY [VALUE] "
                         "(or --plugin-settings KEY [VALUE])")
    value = words[2] if len(words) == 3 else None
    return os.path.abspath(words[0]), words[1], value


def main() -> int:
    parser = argparse.ArgumentParser(
        description=__doc__.splitlines()[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("words", nargs="+", metavar="FILE KEY [VALUE]")
    parser.add_argument("--plugin-settings", action="store_true",
                        help=f"FILE is {PLUGIN_SETTINGS}")
    parser.add_argument("--host", default=quayport.DEFAULT_HOST)
    parser.add_argument("--port", type=int, default=quayport.DEFAULT_PORT)
    parser.add_argument("--name", default="setting")
    args = parser.parse_args()
    file, key, value = file_key_value(args.words, args.plugin_settings)

    with quayport.connect(args.host, args.port, name=args.name) as shell:
        if value is not None:
            shell.write_string(file, key, value)
        print(shell.read_string(file, key))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (quayport.QuayportError, ValueError) as error:
        sys.exit(f"setting: {error}")
