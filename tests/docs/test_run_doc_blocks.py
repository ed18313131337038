"""The docs runner on a doc of its own: each kind of block it must flag is
flagged with its line and the reason, and what passes is not flagged.

The build to run against comes from DOCS_TEST_BUILD and DOCS_TEST_READER."""

import os
import subprocess
import sys

import pytest

RUNNER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_doc_blocks.py")
TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# (block as written in the doc, what the runner says about it: "ok" for a
# block that passes, "skipped", "" for a block it leaves alone, else part of
# the failure's report).
TWO_WRITES = "kzd write out.kzd --size 64x48 --frames 2 -q\nkzd write out.kzd --size ntsc --frames 2 -q\n"
CASES = [
    ("```sh\ntrue\nfalse   # the second line fails\ntrue\n```", "exit status 1"),
    ("```sh\nkzd info take1.kzd | grep -q '64x48'\n```", "ok"),
    # The same output twice: alternatives on their own run, one after the other they collide.
    ("```sh each\n" + TWO_WRITES + "```", "ok"),
    ("```sh\n" + TWO_WRITES + "```", "already exists"),
    ("```sh\npython3 -c 'print(1)'\n```", "not Debian's"),
    ("```python\nimport kzd\nwith kzd.open('take1.kzd') as f:\n    assert len(f) == 4, len(f)\n```",
     "AssertionError: 5"),
    ("```sh\ntouch left-behind.txt\n```", "leaves left-behind.txt untracked"),
    ("```sh\ntouch left-behind.kzd\n```", "ok"),
    ("```sh skip\nfalse\n```", "skipped without a reason"),
    ("```sh skip: needs a display\nfalse\n```", "skipped"),
    ("```sh frob\ntrue\n```", 'unknown mark "frob"'),
    ("```\nnot said what it is\n```", "a fence with no language"),
    ("```text\nfalse\n```", ""),
]


@pytest.fixture(scope="module")
def report(tmp_path_factory):
    tree = tmp_path_factory.mktemp("tree")
    for folder in ("scripts", "python"):  # the demo, and the package the Python blocks import
        os.symlink(os.path.join(TREE, folder), tree / folder)
    subprocess.run(["git", "init", "-q", str(tree)], check=True)
    (tree / ".gitignore").write_text("/*.kzd\n")
    lines, starts = ["# A doc", ""], []
    for number, (block, _) in enumerate(CASES):
        lines += [f"## Case {number}", ""]
        starts.append(len(lines) + 2)  # the block's first line, after its fence
        lines += block.splitlines() + [""]
    (tree / "README.md").write_text("\n".join(lines))
    result = subprocess.run(
        [sys.executable, RUNNER, "--tree", str(tree), "--build", os.environ["DOCS_TEST_BUILD"],
         "--reader-library", os.environ["DOCS_TEST_READER"], "--work", str(tree / "work")],
        capture_output=True, text=True)
    return result, starts


@pytest.mark.parametrize("number", range(len(CASES)))
def test_each_block_is_reported_with_its_reason(report, number):
    result, _ = report
    expected = CASES[number][1]
    section = f'(section "Case {number}")'
    headlines = [line for line in result.stdout.splitlines() if section in line]
    if expected == "":
        assert headlines == [], result.stdout
        return
    assert headlines, f"no report for case {number}:\n{result.stdout}"
    if expected in ("ok", "skipped"):
        assert all(line.startswith(expected + " ") for line in headlines), headlines
    else:
        assert headlines[0].startswith("FAILED README.md:"), headlines
        detail = result.stdout.split(section, 1)[1].split('(section "Case', 1)[0]
        assert expected in detail, detail


def test_a_failing_command_is_named_by_its_own_line(report):
    result, starts = report
    assert f'FAILED README.md:{starts[0] + 1} (section "Case 0")' in result.stdout, result.stdout
    assert "$ false   # the second line fails" in result.stdout
    assert f'FAILED README.md:{starts[5] + 2} (section "Case 5")' in result.stdout, result.stdout


def test_the_closing_line_counts_and_the_status_is_failure(report):
    result, _ = report
    closing = [line for line in result.stdout.splitlines() if line.endswith(" skipped")][-1]
    assert closing == "4 passed, 8 failed, 1 skipped", result.stdout
    assert result.returncode == 1
