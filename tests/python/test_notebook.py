"""The example notebook, executed as a user runs it (a Python kernel, matplotlib inline)
against the simulator: it moves Z, sees the status pages and draws the plot."""
import os
import re

import pytest

import kavroqx

NOTEBOOK = os.path.join(os.path.dirname(__file__), "..", "..", "python", "notebooks", "z_steps.ipynb")


def test_the_z_steps_notebook_runs_and_plots():
    nbformat = pytest.importorskip("nbformat")
    nbclient = pytest.importorskip("nbclient")
    pytest.importorskip("ipykernel")
    pytest.importorskip("matplotlib")
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    # The kernel inherits this process's environment: the package under test, the sandbox.
    nbclient.NotebookClient(notebook, timeout=120, kernel_name="python3").execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    text = "".join(o.get("text", "") for o in outputs if o.output_type == "stream")
    assert "mounted True, 25 nm a step" in text, text
    moved = re.search(r"8 steps of 400 steps each: (-?[\d.]+) um to (-?[\d.]+) um", text)
    assert moved and float(moved[2]) - float(moved[1]) == pytest.approx(8 * 400 * 25 / 1000), text
    assert re.search(r"back at -?\d+ steps, where it started: True", text), text
    pages = re.search(r"(\d+) status pages among (\d+) status texts", text)
    assert pages and int(pages[1]) >= 8, text
    assert any("image/png" in o.get("data", {}) for o in outputs if o.output_type == "display_data")
