"""The fixtures of the vexraw tests (test_vexraw*.py): the Tk root, and
each test run twice, the bytes moved by ctypes and through tkinter."""
import os
import pathlib
import sys
import tkinter

import pytest

SOURCE = pathlib.Path(os.environ.get("VEX_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
sys.path.insert(0, str(SOURCE / "python"))
from vexraw import _tcl  # noqa: E402


@pytest.fixture(scope="module")
def root():
    r = tkinter.Tk()
    r.withdraw()
    yield r
    r.destroy()


@pytest.fixture(params=["ctypes", "tkinter"])
def transfer(request, monkeypatch, root):
    """Each test twice: bytes moved through the Tcl library directly, and
    through tkinter's own conversions."""
    if request.param == "tkinter":
        monkeypatch.setattr(_tcl, "direct", lambda tk: None)
    else:
        assert _tcl.direct(root.tk) is not None, "the Tcl library is not reached by ctypes"
    return request.param
