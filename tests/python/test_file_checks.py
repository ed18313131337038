"""What the package and kzd say of a closed file with bytes after its end:
its frames read as they were, and verify(), `kzd info` and `kzd repair`
name the bytes."""

import os
import subprocess

import numpy
import pytest

import kzd

KZD_TOOL = os.environ["KZD_TOOL"]


def kzd_run(*args):
    return subprocess.run([KZD_TOOL, *args], capture_output=True, text=True)


def test_bytes_after_the_end_are_named_and_the_frames_stay(tmp_path):
    whole = tmp_path / "whole.kzd"
    done = kzd_run("write", str(whole), "--size", "64x48", "--frames", "3", "--quiet")
    assert done.returncode == 0, done.stderr
    padded = tmp_path / "padded.kzd"
    size = whole.stat().st_size
    padded.write_bytes(whole.read_bytes() + bytes(4096 - size % 4096))  # a copy's padding
    extra = f"byte {size}: {4096 - size % 4096} bytes follow the end of the file"

    with kzd.open(whole) as original, kzd.open(padded) as f:
        assert len(f) == len(original) == 3
        for frame in f:
            numpy.testing.assert_array_equal(frame.bgra(), original[frame.index].bgra())
        assert f.dropped_bytes == 4096 - size % 4096
        damage = f.verify()
        assert [d.frame for d in damage] == [None]
        assert extra in damage[0].reason

    info = kzd_run("info", str(padded))
    assert info.returncode == 1
    assert extra in info.stderr

    repaired = tmp_path / "repaired.kzd"
    repair = kzd_run("repair", str(padded), "-o", str(repaired))
    assert repair.returncode == 0, repair.stderr
    assert "kept 3 of 3 frames" in repair.stdout
    assert "dropped the bytes after the end" in repair.stdout and extra in repair.stdout
    assert repaired.read_bytes() == whole.read_bytes()


@pytest.mark.parametrize(
    "first, second, differs",
    [
        (["--rate", "25"], ["--rate", "30"], "rate 25/1 in the header, 30/1 in the copy"),
        (["--field-order", "tt"], ["--field-order", "bb"], "field order 1 in the header, 2 in the copy"),
        (["--rate", "25"], [], "version 3 in the header, 2 in the copy"),
    ],
    ids=["rate", "field_order", "version"],
)
def test_header_copies_that_disagree_are_never_taken_silently(tmp_path, first, second, differs):
    # Two files of the same frames, each closed whole; the header of one and
    # the copy at the end of the other make a file whose copies are both
    # intact but disagree.
    files = []
    for name, timing in (("first.kzd", first), ("second.kzd", second)):
        path = tmp_path / name
        done = kzd_run("write", str(path), "--size", "64x48", "--frames", "2", "--quiet", *timing)
        assert done.returncode == 0, done.stderr
        files.append(path.read_bytes())
    mixed = tmp_path / "mixed.kzd"
    mixed.write_bytes(files[0][:-64] + files[1][-64:])

    info = kzd_run("info", str(mixed))
    assert info.returncode == 1 and differs in info.stderr, info.stderr

    export = kzd_run("export", str(mixed), "-o", str(tmp_path / "out.uyvy"), "--quiet")
    assert export.returncode == 1
    assert differs in export.stderr and "nothing is exported" in export.stderr
    assert not (tmp_path / "out.uyvy").exists()

    repaired = tmp_path / "repaired.kzd"
    repair = kzd_run("repair", str(mixed), "-o", str(repaired), "--quiet")
    assert repair.returncode == 0, repair.stderr
    assert differs in repair.stderr and "takes what the header at the start says" in repair.stderr
    assert repaired.read_bytes() == files[0]
