"""The package installed as Python users install it: with pip into a fresh
venv, and as the build installs it, moved, copied or reached through a
symbolic link; each finds a reader library and reads a file, and the
build's install finds its plug-in too."""

import os
import pathlib
import shutil
import subprocess
import sys
import venv

import pytest

from test_kzd import write_pattern

SOURCE = pathlib.Path(__file__).resolve().parents[2] / "python"
READER = pathlib.Path(os.environ["KZD_READER_LIBRARY"])

# Reads the file given and prints its size, frame count and the first
# frame's tag: what any user does first.
READ = "import sys, kzd; f = kzd.open(sys.argv[1]); print(f.width, f.height, len(f), f[2].tag, f[2].bgra().shape)"


def run_python(python, environment, *args):
    """`python` with none of the build tree's settings but `environment`."""
    clean = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "KZD_READER_LIBRARY", "LD_LIBRARY_PATH")}
    return subprocess.run([str(python), *args], env={**clean, **environment}, capture_output=True, text=True,
                          cwd="/")


def assert_reads(done):
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["8", "6", "3", "2", "(6,", "8,", "4)"]


@pytest.fixture(scope="module")
def pip_venv(tmp_path_factory):
    """A venv that sees Debian's packages (numpy, setuptools), with the
    package pip-installed from a copy of its source, as pip builds in the
    folder it is given; pip reaches no index."""
    work = tmp_path_factory.mktemp("venv")
    venv.create(work / "venv", system_site_packages=True, with_pip=True)
    shutil.copytree(SOURCE, work / "source", ignore=shutil.ignore_patterns("CMakeLists.txt", "__pycache__"))
    python = work / "venv" / "bin" / "python"
    done = run_python(python, {}, "-m", "pip", "install", "--no-build-isolation", "--no-index", "--quiet",
                      str(work / "source"))
    assert done.returncode == 0, done.stdout + done.stderr
    site = run_python(python, {}, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])")
    return python, pathlib.Path(site.stdout.strip()) / "kzd"


def test_pip_installs_a_typed_package_that_finds_the_library_by_the_loaders_search(tmp_path, pip_venv):
    python, package = pip_venv
    assert (package / "py.typed").is_file()
    source = write_pattern(tmp_path / "three.kzd", "8x6", 3)
    assert_reads(run_python(python, {"LD_LIBRARY_PATH": str(READER.parent)}, "-c", READ, str(source)))
    # With no library anywhere, the import says which it looked for and how
    # to name one.
    done = run_python(python, {}, "-c", "import kzd")
    assert done.returncode != 0
    assert "cannot load the KZD reader library libKZDReader.so.1" in done.stderr
    assert "KZD_READER_LIBRARY" in done.stderr


def test_the_library_beside_the_package_or_named_by_the_variable(tmp_path, pip_venv):
    python, package = pip_venv
    source = write_pattern(tmp_path / "three.kzd", "8x6", 3)
    other = tmp_path / "other" / "reader.so"
    other.parent.mkdir()
    shutil.copy(READER, other)
    assert_reads(run_python(python, {"KZD_READER_LIBRARY": str(other)}, "-c", READ, str(source)))
    beside = package / "libKZDReader.so.1"
    shutil.copy(READER, beside)
    try:
        assert_reads(run_python(python, {}, "-c", READ, str(source)))
    finally:
        beside.unlink()


def installed_tree(root):
    """The package and the reader library laid out as the build installs
    them under a prefix, with the _location.py the build writes."""
    package = root / "lib" / "python3" / "dist-packages" / "kzd"
    shutil.copytree(SOURCE / "kzd", package, ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copy(os.environ["KZD_PYTHON_LOCATION"], package / "_location.py")
    shutil.copy(READER, root / "lib" / "libKZDReader.so.1")
    shutil.copy(os.environ["KZD_PLUGIN_LIBRARY"], root / "lib" / "libWirloKZD.so.1")
    shutil.copy(os.environ["KZD_WRITER_LIBRARY"], root / "lib" / "libKZDLib2.so")
    return package


# Writes a frame through the plug-in and reads the file back.
WRITE = """
import sys, numpy, kzd
with kzd.create(sys.argv[1], 8, 6) as out:
    out.write(numpy.zeros((6, 8, 4), numpy.uint8))
f = kzd.open(sys.argv[1])
print(f.width, f.height, len(f), f[0].tag, f.writer_closed)
"""


@pytest.mark.parametrize("reached", ["in_place", "moved_prefix", "symlink_to_package", "copied_package"])
def test_the_installed_package_however_it_is_reached(tmp_path, reached):
    source = write_pattern(tmp_path / "three.kzd", "8x6", 3)
    package = installed_tree(tmp_path / "prefix")
    environment = {}
    if reached == "moved_prefix":
        (tmp_path / "prefix").rename(tmp_path / "moved")
        package = tmp_path / "moved" / package.relative_to(tmp_path / "prefix")
    elif reached == "symlink_to_package":
        (tmp_path / "elsewhere").mkdir()
        (tmp_path / "elsewhere" / "kzd").symlink_to(package)
        package = tmp_path / "elsewhere" / "kzd"
    elif reached == "copied_package":
        # Away from its install, the package finds the library as any
        # program does, through the loader's search.
        shutil.copytree(package, tmp_path / "copy" / "kzd")
        package = tmp_path / "copy" / "kzd"
        environment["LD_LIBRARY_PATH"] = str(tmp_path / "prefix" / "lib")
    environment["PYTHONPATH"] = str(package.parent)
    assert_reads(run_python(sys.executable, environment, "-c", READ, str(source)))
    done = run_python(sys.executable, environment, "-c", WRITE, str(tmp_path / "written.kzd"))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["8", "6", "1", "0", "True"]
