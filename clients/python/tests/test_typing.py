"""The package is typed for its users: mypy (Debian's python3-mypy) finds
nothing in it or in the examples that use it, and every public name has a
docstring."""

import inspect
import subprocess
import sys

import pytest

import quayport
import quayport.aio
from conftest import REPO


def test_mypy_is_clean_on_the_library_and_the_examples(tmp_path):
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.fail("mypy is missing (Debian: python3-mypy; "
                    "scripts/install-deps installs it)")
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir",
         str(tmp_path / "cache"), "quayport",
         *map(str, sorted((REPO / "examples").glob("*.py")))],
        cwd=REPO / "clients" / "python", capture_output=True, text=True,
        timeout=170)
    assert result.returncode == 0, result.stdout + result.stderr


def public_names():
    for module in (quayport, quayport.aio):
        for name in getattr(module, "__all__", dir(module)):
            if name.startswith("_"):
                continue
            thing = getattr(module, name)
            if inspect.isclass(thing) or inspect.isfunction(thing):
                yield f"{module.__name__}.{name}", thing
                if inspect.isclass(thing) and thing.__module__.startswith(
                        "quayport"):
                    for member, value in vars(thing).items():
                        if not member.startswith("_") and (
                                inspect.isfunction(value) or
                                isinstance(value, property)):
                            yield f"{module.__name__}.{name}.{member}", value


def test_every_public_name_has_a_docstring():
    missing = sorted({name for name, thing in public_names()
                      if not (thing.__doc__ or "").strip()})
    assert missing == []
