"""The tutorial's code, run as a reader runs it, block after block in one namespace, against
the simulator: the documentation stays true to the package."""
import os
import textwrap
import warnings

TUTORIAL = os.path.join(os.path.dirname(__file__), "..", "..", "docs", "python", "tutorial.rst")


def code_blocks(text):
    """The literal blocks: the indented lines after a paragraph that ends with "::"."""
    blocks, lines, i = [], text.splitlines(), 0
    while i < len(lines):
        if lines[i].rstrip().endswith("::"):
            i += 1
            block = []
            while i < len(lines) and (not lines[i].strip() or lines[i].startswith("    ")):
                block.append(lines[i])
                i += 1
            blocks.append(textwrap.dedent("\n".join(block)).strip())
        else:
            i += 1
    return [b for b in blocks if b]


def test_the_tutorials_code_runs(capsys):
    with open(TUTORIAL) as f:
        blocks = code_blocks(f.read())
    assert len(blocks) >= 6
    namespace = {}
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a clipped put in the tutorial would be a mistake in it
        for block in blocks:
            exec(compile(block, TUTORIAL, "exec"), namespace)
    out = capsys.readouterr().out
    assert "Qx DEMO" in out and "STATUS UPDATE" in out and "(0x8002000A)" in out, out
    # A kept parameter reads anew; a magnification code read as its name.
    assert "20000 20400" in out and "PLN4X 4x Dry 0.1" in out, out
