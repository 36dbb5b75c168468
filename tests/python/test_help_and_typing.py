"""What a script writer sees of the objects: help() and dir() of the interface, the classes
at run time, IPython's completions, and the stubs' type check of real mistakes."""
import os
import pydoc
import shutil
import subprocess
import sys

import pytest

import kavroqx
from kavroqx import KavroQx, KavroQxS

TYPING = os.path.join(os.path.dirname(__file__), "typing")


@pytest.fixture()
def root():
    return kavroqx.Dispatch("Kavro.QxScope.KavroQx")


def test_objects_are_their_interfaces_classes_one_per_interface(root, devices):
    z = root.ZDrive
    assert type(z) is KavroQx.IZDrive and isinstance(z, KavroQx.IPositionAccessory)
    assert isinstance(z.Position, kavroqx.Parameter) and isinstance(z, kavroqx.Object)
    assert kavroqx.Parameter[int] is not None  # the stubs' spelling works at run time too
    assert "IZDrive" in repr(z)
    # The client library's copy of the server's device interface is the server's class.
    assert KavroQx.IKavroQxDevice is KavroQxS.IKavroQxDevice
    assert type(devices[0]) is KavroQxS.IKavroQxDevice
    # The class's members work through the class too.
    assert KavroQx.IZDrive.Position.fget(z).Value == z.Position.Value


def test_help_lists_the_interfaces_members_with_help_and_signatures(root):
    text = pydoc.render_doc(root.ZDrive, renderer=pydoc.plaintext)
    assert "class IZDrive(IPositionAccessory)" in text
    assert "ZPositionAfterLyra(self, lWaitTime: 'int', /) -> 'tuple[int, int]'" in text
    assert "Waits for the focus hold and reads the Z position." in text
    # Inherited members with theirs; hidden ones not.
    assert "MoveAbsolute(self, Pos: 'int', /) -> 'None'" in text
    assert "Parameter[int] of EnumStatus, read-only: Determines if this accessory is connected" in text
    assert "_Position" not in text


def test_dir_and_ipythons_completer_offer_the_members(root):
    z = root.ZDrive
    assert {"MoveAbsolute", "Position", "IsMounted", "ZEscape"} <= set(dir(z))
    pytest.importorskip("IPython")
    from IPython.core.completer import provisionalcompleter
    from IPython.core.interactiveshell import InteractiveShell
    shell = InteractiveShell.instance()
    shell.user_ns.update(z=z, root=root)
    try:
        # Through jedi, IPython's default, and through its own attribute matcher.
        with provisionalcompleter():
            assert [c.text for c in shell.Completer.completions("root.ZDrive.Mo", 14)] == [
                "MoveAbsolute", "MoveRelative"]
        shell.Completer.use_jedi = False
        assert shell.complete("z.Move")[1] == ["z.MoveAbsolute", "z.MoveRelative"]
    finally:
        shell.Completer.use_jedi = True
        shell.user_ns.pop("z", None)
        shell.user_ns.pop("root", None)


# (the source, what jedi must offer at its end): completion from the stubs alone, as an editor
# does it before the script has run.
STATIC_COMPLETIONS = [
    ("root = kavroqx.connect()\nroot.ZDrive.", {"MoveAbsolute", "MoveRelative", "Position", "ZEscape"}),
    ("root = kavroqx.connect()\nz = root.ZDrive\nz.Position.", {"Value", "Unit", "Text", "LowerBound"}),
    ("root = kavroqx.connect()\nroot.Nosepiece.Objectives[1].", {"Name", "ObjectiveData"}),
    ("root = kavroqx.connect()\nroot.Devices[0].", {"Address", "Connect"}),
]


@pytest.mark.parametrize("source, wanted", STATIC_COMPLETIONS, ids=[s.split("\n")[-1] for s, w in STATIC_COMPLETIONS])
def test_jedis_static_completion_follows_the_stubs(source, wanted):
    jedi = pytest.importorskip("jedi")
    source = "import kavroqx\n" + source
    project = jedi.Project(os.getcwd(), sys_path=[os.path.dirname(os.path.dirname(kavroqx.__file__))] + sys.path)
    lines = source.split("\n")
    offered = {c.name for c in jedi.Script(source, project=project).complete(len(lines), len(lines[-1]))}
    assert wanted <= offered, sorted(offered)


def mypy(tmp_path, script):
    checker = shutil.which("mypy")
    if checker is None:
        pytest.skip("mypy is not installed")
    env = dict(os.environ, MYPYPATH=os.path.dirname(os.path.dirname(kavroqx.__file__)))
    run = subprocess.run([checker, "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                          "--no-error-summary", os.path.join(TYPING, script)],
                         capture_output=True, text=True, env=env, cwd=tmp_path)
    return [line for line in run.stdout.splitlines() if ": error:" in line], run.stdout


def test_a_correct_script_checks_clean_and_runs(tmp_path):
    errors, out = mypy(tmp_path, "correct.py")
    assert errors == [], out
    # Correct indeed: it runs against the simulator.
    run = subprocess.run([sys.executable, os.path.join(TYPING, "correct.py")], capture_output=True, text=True,
                         cwd=tmp_path, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr


def test_the_type_check_catches_each_mistake_and_nothing_else(tmp_path):
    errors, out = mypy(tmp_path, "mistakes.py")
    with open(os.path.join(TYPING, "mistakes.py")) as f:
        marked = {n for n, line in enumerate(f, 1) if line.split("#")[0].strip() and "# mistake:" in line}
    reported = {int(line.split(":")[1]) for line in errors}
    assert len(marked) >= 10
    assert reported == marked, out
