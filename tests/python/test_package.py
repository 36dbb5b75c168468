"""The package as a user gets it: a wheel built from the build tree, installed into a fresh
virtual environment of each CPython 3.11 on the machine without the network, where it finds the
system through the registry alone and the example runs against the simulator from outside the
tree."""
import os
import shutil
import subprocess
import sys
import zipfile

import kavroqx

PYTHON = sys.executable


def other_cpython_311():
    """CPython 3.11 interpreters on PATH other than the one running the tests."""
    found = {os.path.realpath(PYTHON): PYTHON}
    for name in ("python3.11", "python3"):
        for folder in os.environ.get("PATH", "").split(os.pathsep):
            path = os.path.join(folder, name)
            if not os.access(path, os.X_OK):
                continue
            probe = subprocess.run([path, "-I", "-c", "import os, sys; print(sys.implementation.name, "
                                    "*sys.version_info[:2], os.path.realpath(sys.executable))"],
                                   capture_output=True, text=True)
            words = probe.stdout.split()
            if words[:3] == ["cpython", "3", "11"] and words[3] not in found:
                found[words[3]] = words[3]
    return list(found.values())[1:]


def build_wheel(tmp_path):
    try:
        import build  # noqa: F401
    except ImportError:
        raise AssertionError("python3-build is missing: `make deps` installs it") from None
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
    return wheel


def test_the_wheel_installs_into_a_fresh_venv_and_runs_the_example(tmp_path):
    wheel = build_wheel(tmp_path)
    assert wheel.name.startswith(f"kavroqx-{kavroqx.__version__}-")
    names = zipfile.ZipFile(wheel).namelist()
    for name in ("kavroqx/__init__.pyi", "kavroqx/KavroQx.pyi", "kavroqx/KavroQx.py", "kavroqx/py.typed"):
        assert name in names
    assert any(n.startswith("kavroqx/_native") and n.endswith(".so") for n in names)
    assert not any("libkplat" in n for n in names)  # the system's own, never a copy

    # A user's session: a home whose configuration folder holds the registry the system was
    # registered into, a runtime folder of its own, and nothing else.
    home = tmp_path / "home"
    (home / ".config" / "kavro").mkdir(parents=True)
    (home / ".config" / "kavro" / "registry").symlink_to(os.environ["KAVRO_REGISTRY_DIR"])
    run = tmp_path / "run"
    run.mkdir(mode=0o700)
    session = {"HOME": str(home), "XDG_RUNTIME_DIR": str(run)}
    outside = tmp_path / "elsewhere"
    outside.mkdir()

    for number, python in enumerate([PYTHON] + other_cpython_311()):
        venv = tmp_path / f"venv{number}"
        subprocess.run([python, "-m", "venv", "--without-pip", str(venv)], check=True)
        venv_python = str(venv / "bin" / "python")
        subprocess.run([PYTHON, "-m", "pip", "--python", venv_python, "install", "--no-index", "--quiet",
                        str(wheel)], check=True, cwd=tmp_path)
        where = subprocess.run(
            [venv_python, "-c", "import kavroqx; print(kavroqx.__file__, kavroqx.__version__, "
             "len(kavroqx.Dispatch('Kavro.KavroQxS.KavroQxDevices')))"],
            capture_output=True, text=True, env=session, cwd=outside)
        assert where.returncode == 0, f"{python}: {where.stderr}"
        assert where.stdout.startswith(str(venv)), python
        assert where.stdout.split()[1:] == [kavroqx.__version__, "1"], python

    # The example: the server this session starts finds the simulator's settings where the
    # system is installed (the build tree stands in for it).
    run_env = dict(session, KAVRO_PROGRAM_FILES=os.environ["KAVRO_PROGRAM_FILES"])
    example = subprocess.run([str(tmp_path / "venv0" / "bin" / "python"), "-m", "kavroqx.example"],
                             capture_output=True, text=True, env=run_env, cwd=outside, timeout=120)
    assert example.returncode == 0 and "The Python run worked." in example.stdout, example.stdout + example.stderr

    # Without the system (an empty registry), the import says where it looked.
    (tmp_path / "nobody").mkdir()
    imported = subprocess.run([str(tmp_path / "venv0" / "bin" / "python"), "-c", "import kavroqx"],
                              capture_output=True, text=True, env={"HOME": str(tmp_path / "nobody")}, cwd=outside)
    assert imported.returncode != 0
    assert "ImportError: kavroqx needs the system's libkplat.so.1" in imported.stderr, imported.stderr
