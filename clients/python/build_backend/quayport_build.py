"""The build backend of the quayport package (PEP 517 and PEP 660), standard
library only.

The package is pure Python and needs nothing to build, so `pip install
./clients/python` works offline, with any pip, on a Python that has no
setuptools or wheel: pip's isolated build environment needs nothing
installed, and this module writes the wheel itself.
"""

import base64
import hashlib
import io
import os
import re
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Tuple

NAME = "quayport"
SUMMARY = ("Client library for Quayport, the shell plugin that scripts drive "
           "over TCP")
REQUIRES_PYTHON = ">=3.9"
CLASSIFIERS = (
    "Programming Language :: Python :: 3",
    "Operating System :: Microsoft :: Windows",
    "Operating System :: POSIX :: Linux",
)

ROOT = Path(__file__).resolve().parents[1]
PACKAGE = ROOT / NAME
#: Fixed time stamp of archive members (1980-01-01, the earliest a zip
#: file can hold), so that one tree always builds the same bytes.
_ZIP_TIME = (1980, 1, 1, 0, 0, 0)


def version() -> str:
    """The package's __version__, read without importing the package."""
    text = (PACKAGE / "__init__.py").read_text(encoding="utf-8")
    match = re.search(r'^__version__ = "([^"]+)"$', text, re.M)
    if match is None:
        raise RuntimeError(f"no __version__ in {PACKAGE / '__init__.py'}")
    return match[1]


def _metadata() -> str:
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}",
             f"Version: {version()}", f"Summary: {SUMMARY}",
             f"Requires-Python: {REQUIRES_PYTHON}"]
    lines += [f"Classifier: {c}" for c in CLASSIFIERS]
    return "\n".join(lines) + "\n"


def _wheel_info() -> str:
    return ("Wheel-Version: 1.0\nGenerator: quayport_build\n"
            "Root-Is-Purelib: true\nTag: py3-none-any\n")


def _package_files() -> List[Tuple[str, bytes]]:
    """(archive name, content) of every module of the package and of its
    py.typed marker (PEP 561: type checkers read the package's own
    annotations), sorted."""
    paths = sorted(PACKAGE.rglob("*.py")) + [PACKAGE / "py.typed"]
    return [(path.relative_to(ROOT).as_posix(), path.read_bytes())
            for path in paths]


def _dist_info() -> str:
    return f"{NAME}-{version()}.dist-info"


def _wheel_name() -> str:
    return f"{NAME}-{version()}-py3-none-any.whl"


def _record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
    return f"{name},sha256={digest.rstrip(b'=').decode()},{len(data)}"


def _write_wheel(directory: str, files: List[Tuple[str, bytes]]) -> str:
    """Writes a wheel of `files` plus its dist-info into `directory`;
    returns the wheel's file name."""
    info = _dist_info()
    files = files + [(f"{info}/METADATA", _metadata().encode()),
                     (f"{info}/WHEEL", _wheel_info().encode())]
    record = [_record_line(name, data) for name, data in files]
    record.append(f"{info}/RECORD,,")
    files.append((f"{info}/RECORD", ("\n".join(record) + "\n").encode()))
    name = _wheel_name()
    with zipfile.ZipFile(os.path.join(directory, name), "w",
                         zipfile.ZIP_DEFLATED) as wheel:
        for member, data in files:
            entry = zipfile.ZipInfo(member, _ZIP_TIME)
            entry.external_attr = 0o644 << 16
            entry.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(entry, data)
    return name


# ---- PEP 517 ----------------------------------------------------------------

def get_requires_for_build_wheel(config_settings: Optional[Dict] = None):
    return []


def get_requires_for_build_sdist(config_settings: Optional[Dict] = None):
    return []


def build_wheel(wheel_directory: str, config_settings: Optional[Dict] = None,
                metadata_directory: Optional[str] = None) -> str:
    return _write_wheel(wheel_directory, _package_files())


def build_sdist(sdist_directory: str,
                config_settings: Optional[Dict] = None) -> str:
    """The source tree: the package, this backend and pyproject.toml."""
    base = f"{NAME}-{version()}"
    members = [("pyproject.toml", (ROOT / "pyproject.toml").read_bytes()),
               ("PKG-INFO", _metadata().encode())]
    backend = Path(__file__).resolve()
    members.append((backend.relative_to(ROOT).as_posix(), backend.read_bytes()))
    members += _package_files()
    name = base + ".tar.gz"
    with tarfile.open(os.path.join(sdist_directory, name), "w:gz",
                      format=tarfile.PAX_FORMAT) as sdist:
        for member, data in members:
            entry = tarfile.TarInfo(f"{base}/{member}")
            entry.size = len(data)
            entry.mode = 0o644
            sdist.addfile(entry, io.BytesIO(data))
    return name


# ---- PEP 660 (pip install -e) -----------------------------------------------

def get_requires_for_build_editable(config_settings: Optional[Dict] = None):
    return []


def build_editable(wheel_directory: str,
                   config_settings: Optional[Dict] = None,
                   metadata_directory: Optional[str] = None) -> str:
    """A wheel whose only content is a .pth file that puts this source tree
    on sys.path, so that edits take effect without reinstalling."""
    pth = (str(ROOT) + "\n").encode()
    return _write_wheel(wheel_directory, [(f"__editable__.{NAME}.pth", pth)])
