"""vexraw: vex::raw for tkinter and numpy users.

    import tkinter, numpy as np, vexraw
    root = tkinter.Tk()
    a = np.random.default_rng().normal(size=(480, 640)).astype(np.float32)
    photo = vexraw.PhotoImage(root, a, colormap="magma", min=-3, max=3)
    with vexraw.load(root, "scan.raw") as img:
        img.stats()                  # {'min': 0.0, 'max': 4000.0, ...}
        back = img.samples()         # numpy array, dtype float32, (rows, columns)
    cube = vexraw.load(root, np.zeros((40, 256, 256), np.float32))  # planes
    cube.profile(10, 20), cube.samples(plane=7), cube.project("max")
    vexraw.Viewer(root, cube).pack()   # zoom, pan, window/level, planes
    big = vexraw.open(root, "huge.raw")  # samples left in the file
    big.stats(command=lambda status, st: print(status, st))   # in the background

The Tcl package vex::raw is found as rawview finds it: the folder given to
set_package_path, else $VEX_LIB_DIR, else the folder the project's install
step put it in, else Tcl's own package path (TCLLIBPATH).
"""
import os

from . import _layout, _tcl
from ._kept import KeptImage, reap
from ._opened import OpenedImage
from ._tcl import Error, set_package_path
from ._version import __version__
from ._viewer import Viewer

__all__ = ["Error", "KeptImage", "OpenedImage", "PhotoImage", "Viewer", "colormaps", "info",
           "load", "open", "set_package_path", "__version__"]


def _prepare(master):
    tk = _tcl.interp_of(master)
    _tcl.ensure_package(tk)
    reap(tk)
    return tk


def _is_array(np, source):
    return np is not None and isinstance(source, np.ndarray)


def _try_numpy():
    try:
        return _tcl._numpy()
    except ImportError:
        return None


def _classify(np, source, channels_last, layout, what):
    """The kind of a source and its Tcl words: ("file", path, words),
    ("array", array, words) or ("bytes", bytes-or-uint8-array, words)."""
    if isinstance(source, (str, os.PathLike)):
        return "file", _tcl.file_word(source), _layout.option_words(
            layout, _layout.LOAD_OPTIONS, what)
    if not _is_array(np, source):
        try:
            view = memoryview(source)
        except TypeError:
            raise TypeError("%s source must be a file path or an object with the buffer "
                            "protocol, not %s" % (what, type(source).__name__)) from None
        if view.ndim > 1 or view.format not in ("B", "b", "c"):
            if np is None:
                raise Error("a typed or shaped buffer needs numpy", ("VEXRAW", "ARGUMENT", "numpy"))
            source = np.asarray(view)
        else:
            # Plain bytes: the layout is the caller's, a header's or the
            # keyword arguments'; a width or a height means no header.
            layout = dict(layout)
            if "useheader" not in layout and ("width" in layout or "height" in layout):
                layout["useheader"] = False
            if "pixeltype" in layout and not isinstance(layout["pixeltype"], str):
                name = np.dtype(layout["pixeltype"]).name if np is not None else ""
                layout["pixeltype"] = _layout.PIXEL_TYPES.get(name, str(layout["pixeltype"]))
            words = _layout.option_words(layout, _layout.LOAD_OPTIONS, what)
            words += ["-uuencode", 0]
            if isinstance(source, bytes):
                return "bytes", source, words
            if np is not None:
                return "bytes", np.asarray(view.cast("B") if view.c_contiguous else view).ravel(), words
            return "bytes", view.tobytes(), words
    for name in layout:
        if name in _layout.ARRAY_LAYOUT:
            raise TypeError("%s got the layout keyword %r for an array, whose dtype and shape "
                            "give the layout" % (what, name))
    layout = dict(layout)
    # A plane of an array is taken here: only its samples are copied.
    stack = _layout.one_plane(_layout.array_stack(source, channels_last),
                              layout.pop("plane", None))
    words = _layout.stack_layout(stack)
    words += _layout.option_words(layout, _layout.LOAD_OPTIONS, what)
    return "array", stack, words


def load(master, source, channels_last=False, **layout):
    """Loads an image once and keeps its samples: a KeptImage.

    source: a file path (str or os.PathLike); a numpy array (uint8, uint16,
    int8, int16, int32, uint32, float32, float64 in either byte order, any
    strides): rows x columns (grey), planes x rows x columns, or with
    channels_last=True rows x columns x channels, and planes x rows x
    columns x channels, of any count of channels; or other
    bytes (bytes, bytearray, memoryview, ...) laid out by a header or by
    the keyword arguments width, height, nchan, pixeltype, byteorder,
    scanorder, skip, depth, gap, interleave, useheader (a width or height
    alone means no header). plane=K keeps that plane alone, bands= the
    channels kept, nodata= a stored value marking no data; min, max,
    gamma and nomap set the defaults of map.
    """
    tk = _prepare(master)
    np = _try_numpy()
    kind, data, words = _classify(np, source, channels_last, layout, "load()")
    if kind == "file":
        name = _tcl.call(tk, "vex::raw::load", data, *words)
    elif kind == "bytes" and isinstance(data, bytes):
        name = _tcl.call(tk, "vex::raw::load", "-data", data, *words)
    else:
        name = _tcl.load_bytes(tk, data, words)
    return KeptImage(master, tk, name)


def open(master, source, channels_last=False, cache=None, **layout):
    """Opens an image whose samples stay in their file: an OpenedImage,
    with the methods of a KeptImage, each reading only what it needs into
    a block cache of cache MB (256 by default), and the figures in the
    background. source and the keywords as load takes them; bytes and
    arrays are loaded as load loads them."""
    tk = _prepare(master)
    np = _try_numpy()
    kind, data, words = _classify(np, source, channels_last, layout, "open()")
    if cache is not None:
        words = list(words) + ["-cache", _layout._value("int", cache)]
    if kind == "file":
        name = _tcl.call(tk, "vex::raw::open", data, *words)
    elif kind == "bytes" and isinstance(data, bytes):
        name = _tcl.call(tk, "vex::raw::open", "-data", data, *words)
    else:
        name = _tcl.load_bytes(tk, data, words, command="open")
    return OpenedImage(master, tk, name)


def info(master, source, channels_last=False, **layout):
    """The header facts of a source (as load takes it) without keeping its
    samples: a dict of width, height, channels, pixeltype, byteorder,
    scanorder, headerbytes, databytes (and filebytes for a file), depth,
    interleave and nodata (None when none)."""
    tk = _prepare(master)
    np = _try_numpy()
    kind, data, words = _classify(np, source, channels_last, layout, "info()")
    if kind == "file":
        result = _tcl.call(tk, "vex::raw::info", data, *words)
    else:
        data = data if isinstance(data, bytes) else data.tobytes(order="C")
        result = _tcl.call(tk, "vex::raw::info", "-data", data, *words)
    from ._kept import _dict, FACT_WORDS
    return _dict(tk, result, text=FACT_WORDS)


def colormaps(master=None):
    """The names map's colormap takes, "grey" first."""
    tk = _prepare(master)
    return [str(n) for n in tk.splitlist(_tcl.call(tk, "vex::raw::colormaps"))]


# What PhotoImage gives the load (or the format's read): the plane shown,
# taken alone, the channels kept and the no-data value.
_LOAD_CHOICES = ("plane", "bands", "nodata")

# The mapping options that the format's read takes as well, as scalars.
_FORMAT_MAPPING = ("min", "max", "gamma", "nomap", "stretch", "stretchparam")


def _format_reads(kind, mapping):
    """True when the format's read of the bytes puts the picture that load
    and map would: bytes or an array (not a file, which load reads faster
    than the format's two passes) and no option that only map has."""
    return kind != "file" and all(
        key in _FORMAT_MAPPING and not hasattr(value, "__len__")
        for key, value in mapping.items())


def PhotoImage(master, source, channels_last=False, name=None, **options):
    """A tkinter.PhotoImage of a source (as load takes it), mapped in one
    call: the mapping options as keyword arguments (min, max, gamma, nomap,
    from_, to, subsample, average, zoom, colormap, nancolor, stretch,
    stretchparam, range: see KeptImage.map), the plane shown (plane=K, 0
    by default, only its samples taken), bands and nodata as load takes
    them, and for headerless bytes and files the layout keywords of load.

    The pixels are those of load and map. Bytes and arrays with no more
    than min, max, gamma, nomap, stretch and stretchparam are read by the
    format straight from the byte array, which is faster and puts the
    same pixels."""
    import tkinter
    layout, mapping = {}, {}
    for key, value in options.items():
        if key in _LOAD_CHOICES:
            layout[key] = value
        elif key in _layout.MAP_OPTIONS:
            mapping[key] = value
        elif key in _layout.ARRAY_LAYOUT:
            layout[key] = value
        else:
            raise TypeError("PhotoImage() got an unexpected keyword argument %r" % key)
    map_words = _layout.option_words(mapping, _layout.MAP_OPTIONS, "PhotoImage()")
    # One plane is shown: only its samples are taken.
    if layout.get("plane") is None:
        layout["plane"] = 0
    tk = _prepare(master)
    kind, data, words = _classify(_try_numpy(), source, channels_last, layout, "PhotoImage()")
    if _format_reads(kind, mapping):
        if "gamma" in mapping:
            # The load's rule: the format's read would report a gamma
            # outside it on standard output and go on without it.
            probe = _tcl.call(tk, "vex::raw::load", "-data", b"\0", "-useheader", 0,
                              "-width", 1, "-height", 1,
                              "-gamma", _layout._number(mapping["gamma"]))
            tk.call("rename", probe, "")
        if kind == "array" and data.nbytes > 0x7FFFFFFF:
            raise Error("Image too large for a byte array: %d bytes" % data.nbytes,
                        ("VEXRAW", "SIZE"))
        photo = tkinter.PhotoImage(master=master, name=name)
        try:
            _tcl.photo_from_bytes(tk, photo.name, data, ("raw",) + tuple(words) + tuple(map_words))
        except BaseException:
            # A failed read has deleted the photo it was to replace.
            if photo.name in tk.splitlist(tk.call("image", "names")):
                tk.call("image", "delete", photo.name)
            raise
        return photo
    with load(master, source, channels_last=channels_last, **layout) as img:
        photo = tkinter.PhotoImage(master=master, name=name)
        try:
            img.map(photo, **mapping)
        except BaseException:
            photo.tk.call("image", "delete", photo.name)
            raise
    return photo
