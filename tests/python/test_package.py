"""The package as a user gets it: a wheel built from the build tree, installed into a fresh
virtual environment without the network, where the example runs against the simulator."""
import os
import shutil
import subprocess
import sys
import zipfile

import pytest

import kavroqx

PYTHON = sys.executable


def test_the_wheel_installs_into_a_fresh_venv_and_runs_the_example(tmp_path):
    pytest.importorskip("build")
    python_dir = os.path.dirname(os.path.dirname(kavroqx.__file__))
    source = tmp_path / "source"
    source.mkdir()
    for name in ("pyproject.toml", "setup.py"):
        shutil.copy(os.path.join(python_dir, name), source)
    shutil.copytree(os.path.join(python_dir, "kavroqx"), source / "kavroqx",
                    ignore=shutil.ignore_patterns("__pycache__"))
    subprocess.run([PYTHON, "-m", "build", "--no-isolation", "--wheel", "--outdir", str(tmp_path / "dist"),
                    str(source)], check=True, capture_output=True, cwd=tmp_path)
    [wheel] = (tmp_path / "dist").iterdir()
    assert wheel.name.startswith(f"kavroqx-{kavroqx.__version__}-")
    names = zipfile.ZipFile(wheel).namelist()
    for name in ("kavroqx/__init__.pyi", "kavroqx/KavroQx.pyi", "kavroqx/KavroQx.py", "kavroqx/py.typed"):
        assert name in names
    assert any(n.startswith("kavroqx/_native") and n.endswith(".so") for n in names)

    venv = tmp_path / "venv"
    subprocess.run([PYTHON, "-m", "venv", "--without-pip", str(venv)], check=True)
    venv_python = str(venv / "bin" / "python")
    subprocess.run([PYTHON, "-m", "pip", "--python", venv_python, "install", "--no-index", "--quiet", str(wheel)],
                   check=True, cwd=tmp_path)
    # Not the build tree's package: the venv's, with the system's runtime library beside it.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["LD_LIBRARY_PATH"] = os.path.join(os.environ["KAVRO_PROGRAM_FILES"], "bin")
    where = subprocess.run([venv_python, "-c", "import kavroqx; print(kavroqx.__file__, kavroqx.__version__)"],
                           capture_output=True, text=True, env=env, cwd=tmp_path, check=True)
    assert where.stdout.startswith(str(venv)) and where.stdout.split()[1] == kavroqx.__version__
    run = subprocess.run([venv_python, "-m", "kavroqx.example"], capture_output=True, text=True, env=env,
                         cwd=tmp_path, timeout=120)
    assert run.returncode == 0 and "The Python run worked." in run.stdout, run.stdout + run.stderr
