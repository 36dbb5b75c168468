"""The typing stubs and enumerations written from the type libraries at build time."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import kavroqx
from kavroqx import KavroQx, KavroQxS


def test_enumerations_are_int_enums_with_the_librarys_values():
    assert issubclass(KavroQxS.EnumStatus, int)
    assert [(m.name, int(m)) for m in KavroQxS.EnumStatus] == [
        ("StatusUnknown", -1), ("StatusFalse", 0), ("StatusTrue", 1)]
    assert KavroQx.EnumStatus.StatusTrue == 1


def test_the_stubs_pass_a_type_checker(tmp_path):
    package = os.path.dirname(kavroqx.__file__)
    use = tmp_path / "use.py"
    use.write_text(textwrap.dedent("""\
        import kavroqx
        from kavroqx.KavroQxS import IKavroQxDevice, EnumStatus

        def read(device: IKavroQxDevice) -> str:
            status: EnumStatus | int = device.GetStatusData("", "STS:01-18")
            return device.Address + device.GetStringData("", "29AB") + str(status)

        def wrong(device: IKavroQxDevice) -> int:
            return device.Address
        """))
    mypy = shutil.which("mypy")
    if mypy is None:
        # No checker on this machine: the stubs must at least parse.
        import ast
        for name in ("KavroQxS.pyi", "KavroQx.pyi", "__init__.pyi"):
            ast.parse(open(os.path.join(package, name)).read())
        pytest.skip("mypy is not installed; the stubs were parsed only")
    env = dict(os.environ, MYPYPATH=os.path.dirname(package))
    run = subprocess.run([mypy, "--no-incremental", "--cache-dir", str(tmp_path / "cache"), "--strict",
                          str(use)], capture_output=True, text=True, env=env, cwd=tmp_path)
    # Exactly the one mistake the script makes, nothing in the stubs.
    errors = [line for line in run.stdout.splitlines() if ": error:" in line]
    assert len(errors) == 1 and "use.py:9" in errors[0] and "str" in errors[0], run.stdout
