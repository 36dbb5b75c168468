"""The package's DEBUG lines follow every way logging has to turn them on and off, and importing
the package changes nothing of logging itself."""
import logging

import pytest

import kavroqx


class Lines(logging.Handler):
    def __init__(self):
        super().__init__()
        self.lines = []

    def emit(self, record):
        self.lines.append(record.getMessage())


@pytest.fixture()
def lines():
    logger = logging.getLogger("kavroqx")
    handler = Lines()
    logger.addHandler(handler)
    yield handler.lines
    logger.removeHandler(handler)
    logger.setLevel(logging.NOTSET)
    logger.disabled = False
    logging.getLogger().setLevel(logging.WARNING)
    logging.disable(logging.NOTSET)


def test_importing_the_package_leaves_logging_as_it_was():
    manager = logging.Logger.manager
    assert "_clear_cache" not in vars(manager)
    assert type(manager)._clear_cache is logging.Manager._clear_cache


def test_debug_lines_follow_the_levels(lines):
    logger = logging.getLogger("kavroqx")
    devices = kavroqx.Dispatch("Kavro.KavroQxS.KavroQxDevices")

    def logged(change):
        change()
        lines.clear()
        len(devices)
        return any(line.startswith("call ") for line in lines)

    rows = [
        ("warning by default", lambda: None, False),
        ("its own level", lambda: logger.setLevel(logging.DEBUG), True),
        ("logging.disable", lambda: logging.disable(logging.DEBUG), False),
        ("disable lifted", lambda: logging.disable(logging.NOTSET), True),
        ("the logger disabled", lambda: setattr(logger, "disabled", True), False),
        ("enabled again", lambda: setattr(logger, "disabled", False), True),
        ("level back to NOTSET", lambda: logger.setLevel(logging.NOTSET), False),
        ("the root's level", lambda: logging.getLogger().setLevel(logging.DEBUG), True),
        ("the root's level raised", lambda: logging.getLogger().setLevel(logging.INFO), False),
    ]
    for name, change, expected in rows:
        assert logged(change) == expected, name
