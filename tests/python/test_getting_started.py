"""From a new shell after the run registered the system: the package finds the build tree's
registry, connect() gives the bound root or says what is missing, and a move can be started
and waited for later."""
import os
import pathlib
import shutil
import subprocess
import sys
import textwrap

import kavroqx


def run_python(code, env, cwd):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, env=env,
                          cwd=cwd, timeout=120)


def test_a_new_shell_finds_the_registry_the_run_wrote_in_the_build_tree(tmp_path):
    # A build tree as `make run` leaves it: the package under python/, its registry under run/.
    package = pathlib.Path(kavroqx.__file__).parent
    build = package.parent.parent
    tree = tmp_path / "build"
    (tree / "python").mkdir(parents=True)
    shutil.copytree(package, tree / "python" / "kavroqx")
    for name in ("bin", "Kavro"):
        (tree / name).symlink_to(build / name)
    (tree / "CMakeCache.txt").write_text("")
    shutil.copytree(os.environ["KAVRO_REGISTRY_DIR"], tree / "run" / "registry")
    env = {k: v for k, v in os.environ.items()
           if k not in ("KAVRO_REGISTRY_DIR", "KAVRO_APPDATA_DIR", "KAVRO_PROGRAM_FILES", "PYTHONPATH")}
    out = run_python("""
        import kavroqx
        root = kavroqx.connect()
        devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")
        print(root.Device == devices[0], devices[0].Address)
        """, dict(env, PYTHONPATH=str(tree / "python")), tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split()[0] == "True"


def test_connect_says_what_is_missing_when_nothing_is_registered(tmp_path):
    (tmp_path / "empty").mkdir()
    out = run_python("""
        import kavroqx
        try:
            kavroqx.connect()
        except kavroqx.Error as e:
            print(hex(e.hresult), e)
        """, dict(os.environ, KAVRO_REGISTRY_DIR=str(tmp_path / "empty")), tmp_path)
    assert out.returncode == 0, out.stderr
    assert "not registered" in out.stdout and kavroqx.ROOT_PROGID in out.stdout and "make run" in out.stdout


def test_a_move_started_in_overlapped_mode_is_waited_for_later(device):
    start = device.GetLongData("", "29AB")
    target = 300000 if start < 150000 else 0
    device.Overlapped = 1
    try:
        device.SendStringData("", f"21AB,{target},1,1", "")  # returns at once
        # Other calls while the stage moves.
        assert device.Address and device.Overlapped == 1
        assert device.WaitForDevice(60000) == 0  # commands still running: none
        assert device.GetLongData("", "29AB") == target
    finally:
        device.Overlapped = 0
