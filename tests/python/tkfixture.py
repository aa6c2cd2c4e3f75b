"""What the unittest-run oracle tests (test_*.py run by ctest) share: the
imports whose absence skips a test (exit 77, as ctest's SKIP_RETURN_CODE
says), the vexraw package from the source tree, and a test case holding a
withdrawn Tk root with vex::raw loaded and a scratch folder."""
import importlib
import itertools
import os
import pathlib
import sys
import tempfile
import unittest


# The headerless -pixeltype word of each numpy type (dtype.str without its
# byte order) that the format reads and load keeps as stored.
PIXELTYPES = {"u1": "byte", "i1": "int8", "u2": "short", "i2": "int16", "i4": "int32",
              "u4": "uint32", "f4": "float", "f8": "double"}


def require(*names):
    """The modules named, imported in order; exits 77 (skipped) when one is
    missing, printing which."""
    try:
        return [importlib.import_module(name) for name in names]
    except ImportError as missing:  # pragma: no cover - reported as a skip
        print("skipped: %s" % missing)
        sys.exit(77)


def optional(name):
    """The module named, or None when it is not installed."""
    try:
        return importlib.import_module(name)
    except ImportError:
        return None


def require_any(**modules):
    """Exits 77 (skipped) when every module given (by the name shown) is None."""
    if all(module is None for module in modules.values()):
        print("skipped: none of %s" % ", ".join(modules))
        sys.exit(77)


def vexraw():
    """The vexraw package of the source tree (VEX_SOURCE_DIR, or the tree
    this folder lies in)."""
    source = pathlib.Path(os.environ.get("VEX_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
    sys.path.insert(0, str(source.resolve() / "python"))
    return importlib.import_module("vexraw")


_COUNTER = itertools.count()


class TkCase(unittest.TestCase):
    """A withdrawn Tk root with vex::raw required from VEX_LIB_DIR (its
    version in cls.version) and a scratch folder, for the whole class."""

    @classmethod
    def setUpClass(cls):
        import tkinter
        cls.root = tkinter.Tk()
        cls.root.withdraw()
        cls.root.tk.call("lappend", "auto_path", os.environ["VEX_LIB_DIR"])
        cls.version = cls.root.tk.call("package", "require", "vex::raw")
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.root.destroy()
        cls.dir.cleanup()

    def path(self, name):
        """A fresh path in the scratch folder, ending in name."""
        return os.path.join(self.dir.name, "%d-%s" % (next(_COUNTER), name))
