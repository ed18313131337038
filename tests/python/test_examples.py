"""examples/python/frame_report.py run as a user runs it."""

import os
import pathlib
import re
import subprocess
import sys

import numpy
import pytest

from test_kzd import png_rgba, run_kzd, write_pattern

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "examples" / "python" / "frame_report.py"


def report(*args):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], capture_output=True, text=True)


def test_reports_every_frame_and_writes_the_png_kzd_exports(tmp_path):
    source = write_pattern(tmp_path / "pattern.kzd", "37x6", 4)
    done = report(source, "--png", tmp_path / "last.png", "--frame", "-1")
    assert done.returncode == 0, done.stderr
    lines = re.findall(r"^frame (\d+): tag (\d+), mean luma (\d+\.\d\d)$", done.stdout, re.MULTILINE)
    assert [(int(i), int(tag)) for i, tag, _ in lines] == [(i, i) for i in range(4)]
    # Each frame's mean of the Y bytes of its lines' first 37 pixels, as
    # kzd exports them: 6 lines of 19 pixel pairs, the last pair padded.
    run_kzd("export", str(source), "-o", str(tmp_path / "all.uyvy"), "--quiet")
    exported = numpy.frombuffer((tmp_path / "all.uyvy").read_bytes(), numpy.uint8).reshape(4, 6, 76)
    expected = [int(frame[:, 1:2 * 37:2].sum()) / (6 * 37) for frame in exported]
    assert [float(luma) for _, _, luma in lines] == pytest.approx(expected, abs=0.0051)
    run_kzd("export", str(source), "-o", str(tmp_path / "kzd_%d.png"), "--quiet")
    numpy.testing.assert_array_equal(png_rgba(tmp_path / "last.png"), png_rgba(tmp_path / "kzd_3.png"))


def test_never_replaces_a_file_and_names_what_fails(tmp_path):
    source = write_pattern(tmp_path / "pattern.kzd", "8x4", 1)
    kept = tmp_path / "kept.png"
    kept.write_bytes(b"mine")
    for args, reason in [
        ((source, "--png", kept), "exists"),
        ((tmp_path / "missing.kzd",), "No such file"),
        ((source, "--png", tmp_path / "new.png", "--frame", "1"), "no frame 1"),
    ]:
        done = report(*args)
        assert done.returncode == 1
        assert reason in done.stderr
    assert kept.read_bytes() == b"mine"
    assert not os.path.exists(tmp_path / "new.png")
