"""`pip install ./clients/python` works offline, and the installed package
drives the shell from outside the tree."""

import os
import re
import shutil
import subprocess
import sys
import venv

import pytest

from conftest import REPO

SOURCE = REPO / "clients" / "python"


def project_version() -> str:
    """The version the whole project is released under (CMakeLists.txt)."""
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(Quayport VERSION ([0-9.]+)", text)[1]


def has_pip() -> bool:
    try:
        import ensurepip  # noqa: F401  (venv installs pip through it)
    except ImportError:
        return False
    return True


@pytest.fixture
def installed_python(tmp_path):
    """The python of a fresh venv with the package installed from a copy of
    the tree, from no index (pip's build environment must need nothing)."""
    if not has_pip():
        pytest.skip("this Python has no ensurepip (Debian: python3-venv)")
    source = tmp_path / "source"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "build", "*.egg-info"))
    venv.create(tmp_path / "venv", with_pip=True)
    python = tmp_path / "venv" / ("Scripts" if os.name == "nt" else "bin") / \
        "python"
    environment = dict(os.environ, PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull,
                       PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    result = subprocess.run(
        [str(python), "-m", "pip", "install", "--no-index", str(source)],
        capture_output=True, text=True, env=environment, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    return python, environment


def test_installed_package_runs_an_example(make_host, installed_python,
                                           tmp_path):
    python, environment = installed_python
    where = subprocess.run(
        [str(python), "-c", "import quayport; print(quayport.__file__, "
         "quayport.__version__)"],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
        check=True).stdout.split()
    assert str(tmp_path / "venv") in where[0]
    assert where[1] == project_version()  # the package goes out with it

    host = make_host(["Quayport.auth.setting: 1"])
    result = subprocess.run(
        [str(python), str(REPO / "examples" / "setting.py"), "--port",
         str(host.port), "pip.rc", "pip.key:", "installed"],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
        timeout=30)
    assert (result.returncode, result.stdout) == (0, "installed\n"), \
        result.stderr
