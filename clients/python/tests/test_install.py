"""`pip install` of the package works offline, from the tree and from the
Windows archive, and the installed package drives the shell from outside
the tree."""

import os
import re
import shutil
import subprocess
import venv
import zipfile
from pathlib import Path

import pytest

from conftest import REPO

SOURCE = REPO / "clients" / "python"


def project_version() -> str:
    """The version the whole project is released under (CMakeLists.txt)."""
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(Quayport VERSION ([0-9.]+)", text)[1]


def windows_build() -> Path:
    return Path(os.environ.get("QUAY_WINDOWS_BUILD") or
                REPO / "build" / "windows")


def tree_copy(tmp_path: Path) -> Path:
    """The package's folder as a user has it: a copy, so that the build
    leaves nothing in the tree."""
    source = tmp_path / "tree"
    shutil.copytree(SOURCE, source, ignore=shutil.ignore_patterns(
        "tests", "__pycache__", "build", "*.egg-info"))
    return source


def unpacked_archive(tmp_path: Path) -> Path:
    """The Windows archive made by scripts/make-dist, unpacked: its Quayport
    folder."""
    build = windows_build()
    if not (build / "Quayport.dll").exists() or \
            not (build / "quayctl.exe").exists():
        pytest.skip(f"no Windows build in {build} (make windows)")
    dist = tmp_path / "dist"
    subprocess.run([str(REPO / "scripts" / "make-dist"), str(build)],
                   env=dict(os.environ, QUAY_DIST_DIR=str(dist)), check=True,
                   capture_output=True, timeout=120)
    archive = dist / f"Quayport-{project_version()}-win32.zip"
    with zipfile.ZipFile(archive) as files:
        names = set(files.namelist())
        files.extractall(tmp_path / "unpacked")
    for needed in ("Quayport.dll", "quayctl.exe", "INSTALL.txt", "LICENSE.txt",
                   "python/pyproject.toml", "examples/setting.py",
                   "examples/watch_desktops.py", "examples/broam_menu.py",
                   "examples/windows/quayport-demo.cmd",
                   "python/quayport/py.typed", "protocol.md",
                   "man/quayctl.1", "completion/quayctl.bash"):
        assert "Quayport/" + needed in names
    assert not [name for name in names if "/tests/" in name or
                "__pycache__" in name or "/." in name]
    folder = tmp_path / "unpacked" / "Quayport"
    for unix in ("man/quayctl.1", "completion/quayctl.bash"):  # LF only
        assert b"\r" not in (folder / unix).read_bytes()
    return folder


def install_line(folder: Path) -> list:
    """pip's arguments in INSTALL.txt's line "py -m pip install ...", as
    written there (run from the folder, as it says), in this system's path
    spelling."""
    text = (folder / "INSTALL.txt").read_text()
    lines = [line.strip() for line in text.splitlines()
             if line.strip().startswith("py -m pip ")]
    assert len(lines) == 1, text
    words = lines[0].split()[3:]
    return [word.replace("\\", os.sep) for word in words]


def venv_python(directory: Path) -> Path:
    bin_dir = "Scripts" if os.name == "nt" else "bin"
    return directory / bin_dir / "python"


@pytest.fixture(params=["tree", "archive"])
def installed(request, tmp_path):
    """(python of a fresh venv with the package installed from no index,
    its environment, the examples folder next to that package)."""
    try:
        import ensurepip  # noqa: F401  (venv installs pip through it)
    except ImportError:
        pytest.skip("this Python has no ensurepip (Debian: python3-venv)")
    if request.param == "tree":
        package, examples = tree_copy(tmp_path), REPO / "examples"
    else:
        folder = unpacked_archive(tmp_path)
        package, examples = folder / "python", folder / "examples"
    venv.create(tmp_path / "venv", with_pip=True)
    python = venv_python(tmp_path / "venv")
    environment = dict(os.environ, PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull,
                       PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    # pip's build environment gets nothing from an index: the package's
    # own backend must need nothing.
    if request.param == "tree":
        command, where = ["install", "--no-index", str(package)], tmp_path
    else:
        command, where = install_line(package.parent), package.parent
    result = subprocess.run(
        [str(python), "-m", "pip", *command], cwd=where,
        capture_output=True, text=True, env=environment, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    return python, environment, examples


def test_installed_package_runs_an_example(make_host, installed, tmp_path):
    python, environment, examples = installed
    where = subprocess.run(
        [str(python), "-c", "import os, quayport; print(quayport.__file__, "
         "quayport.__version__, os.path.exists(os.path.join(os.path.dirname("
         "quayport.__file__), 'py.typed')))"],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
        check=True).stdout.split()
    assert str(tmp_path / "venv") in where[0]
    assert where[1] == project_version()  # the package goes out with it
    assert where[2] == "True"  # its types are there for type checkers

    host = make_host(["Quayport.auth.setting: 1"])
    result = subprocess.run(
        [str(python), str(examples / "setting.py"), "--port",
         str(host.port), "pip.rc", "pip.key:", "installed"],
        capture_output=True, text=True, env=environment, cwd=tmp_path,
        timeout=30)
    assert (result.returncode, result.stdout) == (0, "installed\n"), \
        result.stderr


def pe_machine(path: Path) -> int:
    """The machine field of a PE file's header (0x14c x86, 0x8664 x64)."""
    data = path.read_bytes()
    offset = int.from_bytes(data[0x3c:0x40], "little")
    assert data[offset:offset + 4] == b"PE\0\0"
    return int.from_bytes(data[offset + 4:offset + 6], "little")


def test_each_machine_has_its_archive_laid_out_alike(tmp_path):
    """make dist's two archives: the same files, each with the programs of
    its machine, and an INSTALL.txt that says which shell needs it and
    names the other."""
    builds = {"win32": REPO / "build" / "windows",
              "win64": REPO / "build" / "windows64"}
    for build in builds.values():
        if not (build / "Quayport.dll").exists():
            pytest.skip(f"no Windows build in {build} (make windows)")
    dist = tmp_path / "dist"
    subprocess.run([str(REPO / "scripts" / "make-dist"),
                    *map(str, builds.values())],
                   env=dict(os.environ, QUAY_DIST_DIR=str(dist)), check=True,
                   capture_output=True, timeout=240)
    machines = {"win32": 0x14c, "win64": 0x8664}
    names = {}
    for kind, other in (("win32", "win64"), ("win64", "win32")):
        archive = dist / f"Quayport-{project_version()}-{kind}.zip"
        with zipfile.ZipFile(archive) as files:
            names[kind] = sorted(files.namelist())
            files.extractall(tmp_path / kind)
        folder = tmp_path / kind / "Quayport"
        for program in ("Quayport.dll", "quayctl.exe"):
            assert pe_machine(folder / program) == machines[kind], program
        install = (folder / "INSTALL.txt").read_text()
        assert f"Quayport-{project_version()}-{other}.zip" in install
        assert '"(32 bit)"' in install
        assert "cannot load the plugin" in install
    assert names["win32"] == names["win64"]
