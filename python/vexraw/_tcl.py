"""The Tcl side of vexraw: finding and loading the vex::raw package in a
tkinter interpreter, calling its commands with errors raised as
vexraw.Error, and moving sample bytes between numpy and Tcl byte arrays.

Bytes cross through tkinter as Python bytes, which costs a copy on each
side. Where Python runs on Linux with the Tcl library that tkinter loaded
in reach of ctypes, a byte array is instead filled straight from the
array's buffer, and the byte array of `samples` is handed to numpy as it
is, kept alive by a reference held for the array. VEXRAW_NO_CTYPES=1 turns
that off (everything then goes through tkinter's own conversions).
"""
import ctypes
import os
import threading
import tkinter

from . import _config

__all__ = ["Error", "set_package_path", "interp_of", "call"]

# The folder given to set_package_path, put first on Tcl's package path.
_package_path = None

# Tcl script run once per interpreter after the package is loaded: the
# procedures through which a byte array set by ctypes reaches a command
# (load, or the format's read into a photo) and a command's byte-array
# result reaches ctypes, without either passing through a Python bytes
# object.
_HELPERS = r"""
namespace eval ::vexraw::py {
    variable data {}
    variable result {}
    proc load {args} {
        variable data
        set d $data
        set data {}
        vex::raw::load -data $d {*}$args
    }
    proc opened {args} {
        variable data
        set d $data
        set data {}
        vex::raw::open -data $d {*}$args
    }
    proc photo {name format} {
        variable data
        set d $data
        set data {}
        image create photo $name -data $d -format $format
    }
    proc keep {args} {
        variable result
        set result [{*}$args]
        return
    }
}
"""


class Error(tkinter.TclError):
    """An error of vex::raw or of vexraw's own checks.

    A subclass of tkinter.TclError, so that code catching TclError still
    catches it. message is the text; code is the errorCode as a tuple of
    words, e.g. ('VEXRAW', 'ARGUMENT', '-channel'), or ('TCL', 'WRONGARGS')
    for an error of Tcl's own.
    """

    def __init__(self, message, code=("NONE",)):
        super().__init__(message)
        self.message = message
        self.code = tuple(str(w) for w in code)


def set_package_path(path):
    """Names the folder holding vex::raw's pkgIndex.tcl (a build's lib
    folder or an installed package folder), put first on the package path
    of every interpreter vexraw loads the package into from now on. None
    forgets it."""
    global _package_path
    _package_path = None if path is None else os.fspath(path)


def interp_of(master):
    """The tkinter application (tkapp) of a widget, an image, a Tk or a
    tkapp itself; None means tkinter's default root."""
    if master is None:
        master = getattr(tkinter, "_default_root", None)
        if master is None:
            raise RuntimeError("vexraw: no master given and no default root window")
    tk = getattr(master, "tk", master)
    if not hasattr(tk, "call"):
        raise TypeError("master must be a tkinter widget or Tk, not %s" % type(master).__name__)
    return tk


def _package_dirs():
    """The folders to put first on the package path, the first wins:
    set_package_path's, VEX_LIB_DIR's (as rawview and rawconvert take it),
    the folder this copy was installed with."""
    dirs = []
    for d in (_package_path, os.environ.get("VEX_LIB_DIR"), _config.PACKAGE_DIR):
        if d and d not in dirs:
            dirs.append(d)
    return dirs


def ensure_package(tk):
    """Loads vex::raw and vexraw's helper procedures into the interpreter
    once; later calls cost one [info exists]."""
    if tk.call("info", "exists", "::vexraw::py::version"):
        return
    auto_path = [str(p) for p in tk.splitlist(tk.call("set", "::auto_path"))]
    for d in reversed(_package_dirs()):
        if d in auto_path:
            auto_path.remove(d)
        auto_path.insert(0, d)
    tk.call("set", "::auto_path", tuple(auto_path))
    version = call(tk, "package", "require", "vex::raw")
    tk.eval(_HELPERS)
    # The interpreter's thread, as a Python command run in it reports it.
    tk.createcommand("::vexraw::py::thread_of", threading.get_ident)
    tk.call("set", "::vexraw::py::thread", tk.call("::vexraw::py::thread_of"))
    tk.deletecommand("::vexraw::py::thread_of")
    tk.call("set", "::vexraw::py::version", version)


def file_word(path):
    """A file path (str or os.PathLike) as a Tcl word naming the file as
    Python names it: Tcl would expand a leading ~, and vex::raw takes
    "-data" for its option."""
    path = os.fsdecode(os.fspath(path))
    if path.startswith("~") or path == "-data":
        path = os.path.join(".", path)
    return path


def error_from(tk, exc):
    """The vexraw.Error of a TclError just raised by a call: Tcl sets
    ::errorCode afresh on every error that reaches tkinter (NONE when the
    command gave none), so it is read before anything else runs."""
    try:
        code = tk.splitlist(tk.call("set", "::errorCode"))
    except tkinter.TclError:
        code = ("NONE",)
    return Error(str(exc), code)


def call(tk, *args):
    """tk.call with a TclError raised as vexraw.Error."""
    try:
        return tk.call(*args)
    except Error:
        raise
    except tkinter.TclError as exc:
        raise error_from(tk, exc) from None


class _Direct:
    """The entry points of the Tcl library that tkinter runs on, reached
    through ctypes; None where that library is not found."""

    TCL_GLOBAL_ONLY = 1
    MADV_HUGEPAGE = 14
    HUGE_PAGE = 1 << 21

    def __init__(self, lib):
        vp, cp, ip = ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int
        self.lib = lib
        for name, res, argt in (
                ("Tcl_NewByteArrayObj", vp, [vp, ip]),
                ("Tcl_GetByteArrayFromObj", vp, [vp, ctypes.POINTER(ip)]),
                ("Tcl_SetVar2Ex", vp, [vp, cp, cp, vp, ip]),
                ("Tcl_GetVar2Ex", vp, [vp, cp, cp, ip]),
                ("Tcl_DbIncrRefCount", None, [vp, cp, ip]),
                ("Tcl_DbDecrRefCount", None, [vp, cp, ip])):
            f = getattr(lib, name)
            f.restype, f.argtypes = res, argt
        try:
            libc = ctypes.CDLL(None)
            self.madvise = libc.madvise
            self.madvise.argtypes = [vp, ctypes.c_size_t, ip]
        except (OSError, AttributeError):
            self.madvise = None
        # (thread, byte array) of samples whose numpy array was freed in
        # another thread than its interpreter's, released by the next call
        # from that thread.
        self.pending = []
        self.lock = threading.Lock()

    @classmethod
    def find(cls):
        if os.environ.get("VEXRAW_NO_CTYPES", "") not in ("", "0"):
            return None
        try:
            with open("/proc/self/maps") as maps:
                paths = {line.split()[-1] for line in maps if "/libtcl" in line}
        except OSError:
            return None
        paths = [p for p in paths if ".so" in os.path.basename(p)]
        if len(paths) != 1:
            return None
        try:
            return cls(ctypes.CDLL(paths[0]))
        except (OSError, AttributeError):
            return None

    def advise(self, address, size):
        """Asks for huge pages for a large untouched block: a fresh 64 MB
        byte array fills several times faster."""
        if self.madvise is None or size < 4 * self.HUGE_PAGE:
            return
        lo = (address + self.HUGE_PAGE - 1) & ~(self.HUGE_PAGE - 1)
        hi = (address + size) & ~(self.HUGE_PAGE - 1)
        if hi > lo:
            self.madvise(lo, hi - lo, self.MADV_HUGEPAGE)

    def release(self, obj, thread):
        """Drops vexraw's reference to a byte array made in a thread."""
        if threading.get_ident() != thread:
            with self.lock:
                self.pending.append((thread, obj))
            return
        self.lib.Tcl_DbDecrRefCount(obj, b"vexraw", 0)

    def drain(self):
        if self.pending:
            me = threading.get_ident()
            with self.lock:
                objs = [obj for thread, obj in self.pending if thread == me]
                self.pending[:] = [p for p in self.pending if p[0] != me]
            for obj in objs:
                self.lib.Tcl_DbDecrRefCount(obj, b"vexraw", 0)


_direct = None
_direct_known = False


def direct(tk):
    """The ctypes entry points, when they may be used for this interpreter
    from this thread: only from the thread the interpreter runs in (which
    tkinter sends calls from other threads to), as an interpreter and its
    objects belong to one thread."""
    global _direct, _direct_known
    if not _direct_known:
        _direct = _Direct.find()
        _direct_known = True
    if _direct is None:
        return None
    ensure_package(tk)
    if threading.get_ident() != int(tk.call("set", "::vexraw::py::thread")):
        return None
    _direct.drain()
    return _direct


class _Memory:
    """Memory numpy takes through the array interface: a Tcl byte array's
    bytes, with (when owned) a reference to the byte array released when
    the last numpy array over it goes. An owned byte array is shown
    read-only, as numpy shows the bytes object of the other path."""

    def __init__(self, d, obj, address, size, owned):
        self._d = d
        self._obj = obj if owned else None
        self._thread = threading.get_ident()
        self.__array_interface__ = {
            "data": (address, owned), "shape": (size,), "typestr": "|u1", "version": 3}

    def __del__(self):
        if self._obj is not None:
            self._d.release(self._obj, self._thread)
            self._obj = None


def _numpy():
    import numpy
    return numpy


# The side of the tiles a column-major array is copied in.
TILE = 64


def copy_samples(np, view, array):
    """Copies a stack (planes x rows x columns x channels) into a C-ordered
    view of the same dtype and shape. A plane whose rows lie closer in
    memory than its columns (Fortran order, a transposed view) is copied
    in TILE x TILE tiles, which keep both sides in cache: for 4096 x 4096
    floats some 3.5 times faster than numpy's one strided copy. Bytes (a
    1-D array) are copied as they are."""
    if array.ndim == 4 and abs(array.strides[1]) < abs(array.strides[2]) \
            and array[0].nbytes >= 1 << 20:
        rows, cols = array.shape[1:3]
        for k in range(array.shape[0]):
            for i in range(0, rows, TILE):
                for j in range(0, cols, TILE):
                    view[k, i:i + TILE, j:j + TILE] = array[k, i:i + TILE, j:j + TILE]
    else:
        np.copyto(view, array, casting="no")


# A C-ordered copy of at least this many bytes into a new byte array is
# split among up to COPY_THREADS threads: the byte array's fresh pages
# are faulted in (and zeroed by the system) by the thread that first
# writes them, which for 64 MiB on one thread is most of the copy.
# ctypes.memmove lets go of the GIL; the threads end with the copy.
SPLIT_COPY_BYTES = 8 << 20
COPY_THREADS = 4


def split_copy(address, array):
    """Copies the bytes of a C-contiguous array to address, split among
    threads in runs of whole huge pages. Returns False (nothing copied)
    for an array too small or not C-contiguous."""
    size = array.nbytes
    threads = min(COPY_THREADS, os.cpu_count() or 1)
    if size < SPLIT_COPY_BYTES or threads < 2 or not array.flags.c_contiguous:
        return False
    source = array.ctypes.data
    page = _Direct.HUGE_PAGE
    step = ((size + threads - 1) // threads + page - 1) & ~(page - 1)
    runs = [(o, min(step, size - o)) for o in range(0, size, step)]
    # Every thread started is joined, even when a later one cannot start:
    # the byte array is freed once this raises.
    helpers = []
    try:
        for o, n in runs[1:]:
            t = threading.Thread(target=ctypes.memmove, args=(address + o, source + o, n))
            t.start()
            helpers.append(t)
        ctypes.memmove(address, source, runs[0][1])
    finally:
        for t in helpers:
            t.join()
    return True


def put_bytes(tk, d, array):
    """Sets ::vexraw::py::data to a new byte array of a stack's samples
    in C order (any numpy array: strided, Fortran-ordered or as it is),
    copied once, straight from the array."""
    np = _numpy()
    size = array.nbytes
    obj = d.lib.Tcl_NewByteArrayObj(None, size)
    d.lib.Tcl_DbIncrRefCount(obj, b"vexraw", 0)
    try:
        address = d.lib.Tcl_GetByteArrayFromObj(obj, None)
        d.advise(address, size)
        if not split_copy(address, array):
            view = np.asarray(_Memory(d, obj, address, size, False))
            view = view.view(array.dtype).reshape(array.shape)
            copy_samples(np, view, array)
            del view
        if d.lib.Tcl_SetVar2Ex(tk.interpaddr(), b"::vexraw::py::data", None, obj,
                               d.TCL_GLOBAL_ONLY) is None:
            raise Error("can't hand the samples to Tcl", ("VEXRAW", "MEMORY"))
    finally:
        d.lib.Tcl_DbDecrRefCount(obj, b"vexraw", 0)


# The helper procedure that hands ::vexraw::py::data to each command.
_TAKERS = {"load": "::vexraw::py::load", "open": "::vexraw::py::opened"}


def load_bytes(tk, array, options, command="load"):
    """vex::raw::load (or open) -data BYTES OPTIONS, where BYTES are the
    array's samples in C order, copied once into the Tcl byte array where
    ctypes reaches Tcl, else through a bytes object. Returns the command
    name."""
    if array.nbytes > 0x7FFFFFFF:
        raise Error("Image too large for a byte array: %d bytes" % array.nbytes,
                    ("VEXRAW", "SIZE"))
    d = direct(tk)
    if d is None:
        return call(tk, "vex::raw::" + command, "-data", array.tobytes(order="C"), *options)
    put_bytes(tk, d, array)
    return call(tk, _TAKERS[command], *options)


def photo_from_bytes(tk, photo, array, fmt):
    """Replaces the photo by the format's read of the array's samples in C
    order, given as -data (copied once into the byte array where ctypes
    reaches Tcl, else through a bytes object)."""
    d = direct(tk) if not isinstance(array, bytes) else None
    if d is None:
        data = array if isinstance(array, bytes) else array.tobytes(order="C")
        call(tk, "image", "create", "photo", photo, "-data", data, "-format", fmt)
    else:
        put_bytes(tk, d, array)
        call(tk, "::vexraw::py::photo", photo, fmt)


def byte_result(tk, *args):
    """The byte-array result of a command as a read-only 1-D uint8 numpy
    array: the byte array itself where ctypes reaches it, else a view of
    the bytes tkinter copies it into."""
    np = _numpy()
    d = direct(tk)
    if d is None:
        return np.frombuffer(call(tk, *args), np.uint8)
    call(tk, "::vexraw::py::keep", *args)
    interp = tk.interpaddr()
    obj = d.lib.Tcl_GetVar2Ex(interp, b"::vexraw::py::result", None, d.TCL_GLOBAL_ONLY)
    d.lib.Tcl_DbIncrRefCount(obj, b"vexraw", 0)
    tk.call("set", "::vexraw::py::result", "")
    size = ctypes.c_int()
    address = d.lib.Tcl_GetByteArrayFromObj(obj, ctypes.byref(size))
    if size.value == 0:
        d.release(obj, threading.get_ident())
        return np.zeros(0, np.uint8)
    return np.asarray(_Memory(d, obj, address, size.value, True))
