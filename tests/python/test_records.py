"""Records (the type library's structs) as the generated dataclasses: read and written
through the client library, the server and the simulator, and refused when they do not fit."""
import dataclasses
import subprocess
import sys

import pytest

import kavroqx
from kavroqx import KavroQx


@pytest.fixture()
def root():
    return kavroqx.Dispatch("Kavro.QxScope.KavroQx")


@pytest.fixture()
def custom_block(root):
    """The database's last filter-block entry: a custom one, which a client may change."""
    blocks = root.Database.FilterBlocks
    entry = blocks[blocks.Count]
    assert entry.CanModify
    return entry


def test_records_read_as_dataclasses_that_agree_with_the_members(root):
    objective = root.Nosepiece.Objectives[1]
    data = objective.ObjectiveData
    assert type(data) is KavroQx.ObjectiveData and dataclasses.is_dataclass(data)
    assert data.ProductCode == objective.Data.ElementName != ""
    assert (data.Magnification, data.NumericalAperture) == (objective.Magnification, objective.NumericalAperture)
    assert isinstance(data.ObjectiveType, KavroQx.EnumObjectiveType)
    block = root.FilterBlockCassette1.FilterBlocks[1]
    whole = block.FilterBlockData
    assert type(whole.Element) is KavroQx.ElementData
    assert whole.Element == block.Data and whole.Composition == block.Composition
    assert whole.Composition.ExcitationFilterCode == block.ExcitationFilterCode


def test_a_record_written_is_read_back_here_and_by_another_process(custom_block):
    custom_block.Composition = KavroQx.CompositionData(4, 5, 6)
    custom_block.Data = KavroQx.ElementData(0, "BLUE")
    assert custom_block.Composition == KavroQx.CompositionData(4, 5, 6)
    codes = (custom_block.ExcitationFilterCode, custom_block.DichroicMirrorCode, custom_block.BarrierFilterCode)
    assert codes == (4, 5, 6)
    assert custom_block.FilterBlockData.Element.ElementName == custom_block.Name == "BLUE"
    read = ("import kavroqx\n"
            "blocks = kavroqx.Dispatch('Kavro.QxScope.KavroQx').Database.FilterBlocks\n"
            "print(blocks[blocks.Count].Composition)")
    other = subprocess.run([sys.executable, "-c", read], capture_output=True, text=True, timeout=120)
    assert other.returncode == 0, other.stderr
    assert other.stdout.strip() == repr(KavroQx.CompositionData(4, 5, 6))


def test_a_record_that_does_not_fit_is_refused_and_changes_nothing(custom_block):
    custom_block.Composition = KavroQx.CompositionData(1, 2, 3)
    with pytest.raises(TypeError, match=r"CompositionData\.ExcitationFilterCode"):
        custom_block.Composition = KavroQx.CompositionData("four", 5, 6)
    with pytest.raises(TypeError, match=r"FilterBlockData\.Element: takes a ElementData"):
        custom_block.FilterBlockData = KavroQx.FilterBlockData(Element=KavroQx.CompositionData())
    with pytest.raises(kavroqx.Error) as raised:
        custom_block.Composition = KavroQx.ElementData(0, "other record")
    assert raised.value.hresult & 0xFFFFFFFF == 0x80020005  # DISP_E_TYPEMISMATCH
    assert custom_block.Composition == KavroQx.CompositionData(1, 2, 3)
