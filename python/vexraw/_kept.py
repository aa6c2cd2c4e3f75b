"""KeptImage: an image that vex::raw::load keeps, as a Python object over
its Tcl command, with the results of the subcommands as Python values."""
import math
import os
import re
import threading
import tkinter

from . import _layout, _tcl
from ._tcl import Error, call

# Numbers as the commands write them; NaN and the infinities by Tcl's names.
_INTEGER = re.compile(r"[-+]?[0-9]+\Z")
_REAL = re.compile(r"[-+]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?\Z")
_NAMED = {"NaN": math.nan, "Inf": math.inf, "-Inf": -math.inf, "+Inf": math.inf}

# Kept images dropped in a thread other than their interpreter's: their
# commands are destroyed by the next vexraw call from that thread.
_orphans = []
_orphans_lock = threading.Lock()


def number(v):
    """A result word as a Python int or float (tkinter gives Tcl's ints and
    doubles as such already, other words as text)."""
    if isinstance(v, (int, float)):
        return v
    s = str(v)
    if s in _NAMED:
        return _NAMED[s]
    if _INTEGER.match(s):
        return int(s)
    if _REAL.match(s):
        return float(s)
    raise Error("expected a number but got %r" % s, ("VEXRAW", "RESULT"))


def _items(tk, v):
    return v if isinstance(v, tuple) else tk.splitlist(v)


# The words of the header facts, and the number that may be empty (None).
FACT_WORDS = ("pixeltype", "byteorder", "scanorder", "interleave", "header",
              "wavelengthunits", "headerfile", "datafile")


# What another program's header holds beyond the layout: lists and FITS's cards.
NUMBER_LISTS = ("spacing", "origin", "wavelengths")
WORD_LISTS = ("units", "bandnames")


def _dict(tk, v, text=(), maybe=("nodata",)):
    words = _items(tk, v)
    out = {}
    for key, value in zip(words[::2], words[1::2]):
        key = str(key)
        if key in NUMBER_LISTS:
            out[key] = [number(x) for x in _items(tk, value)]
        elif key in WORD_LISTS:
            out[key] = [str(x) for x in _items(tk, value)]
        elif key == "cards":
            cards = _items(tk, value)
            out[key] = {str(k): str(c) for k, c in zip(cards[::2], cards[1::2])}
        elif key in text:
            out[key] = str(value)
        elif key in maybe and str(value) == "":
            out[key] = None
        else:
            out[key] = number(value)
    return out


def _per_channel(tk, v, nchan, one):
    """A result of one channel, or one per channel as a list."""
    if nchan == 1:
        return one(v)
    return [one(c) for c in _items(tk, v)]


def reap(tk):
    """Destroys the commands of kept images that were dropped elsewhere."""
    if not _orphans:
        return
    with _orphans_lock:
        mine = [o for o in _orphans if o[0] is tk]
        for o in mine:
            _orphans.remove(o)
    for _, name in mine:
        try:
            tk.call("rename", name, "")
        except tkinter.TclError:
            pass


class KeptImage:
    """The samples of one image, loaded once by vexraw.load and kept as
    stored (host byte order) in the Tcl interpreter: figures, values, the
    samples as a numpy array and mappings into photos without reading the
    source again. close() (or the end of a with block, or the object's
    end) frees them."""

    def __init__(self, master, tk, name):
        self._master = master
        self._tk = tk
        self._name = str(name)
        # The interpreter's thread: a command dropped in another is
        # destroyed by the next call from this one.
        self._thread = int(tk.call("set", "::vexraw::py::thread"))
        self._info = _dict(tk, call(tk, self._name, "info"), text=FACT_WORDS)

    # -- identity and layout ------------------------------------------------
    @property
    def name(self):
        """The Tcl command of the kept image (rawdata1, ...); None once closed."""
        return self._name

    @property
    def closed(self):
        return self._name is None

    @property
    def info(self):
        """The header facts: width, height, channels, pixeltype, byteorder,
        scanorder, headerbytes, databytes (and filebytes for a file)."""
        return dict(self._info)

    @property
    def width(self):
        return self._info["width"]

    @property
    def height(self):
        return self._info["height"]

    @property
    def channels(self):
        return self._info["channels"]

    @property
    def dtype(self):
        """The numpy dtype of the samples (host byte order)."""
        return _layout.samples_dtype(_tcl._numpy(), self._info)

    @property
    def shape(self):
        """(rows, columns), or (rows, columns, 3) for RGB."""
        return _layout.samples_shape(self._info, self.height, self.width)

    def __repr__(self):
        state = "closed" if self._name is None else self._name
        return "<vexraw.KeptImage %s %dx%d x%d %s>" % (
            state, self.width, self.height, self.channels, self._info["pixeltype"])

    # -- the subcommands ---------------------------------------------------
    def _call(self, *args):
        if self._name is None:
            raise Error("the kept image is closed", ("VEXRAW", "CLOSED"))
        reap(self._tk)
        return call(self._tk, self._name, *args)

    @staticmethod
    def _region_words(region):
        if region is None:
            return ()
        return ("-region", tuple(_layout._value("ints", region)))

    @staticmethod
    def _channel_words(channel):
        return () if channel is None else ("-channel", _layout._value("int", channel))

    def stats(self, channel=None, region=None):
        """min, max, mean, stddev, count, nan, posinf, neginf of the finite
        samples (of the region x0, y0, x1, y1): a dict, or for RGB without
        a channel a list of three dicts."""
        result = self._call("stats", *self._channel_words(channel),
                            *self._region_words(region))
        nchan = 1 if channel is not None else self.channels
        return _per_channel(self._tk, result, nchan, lambda v: _dict(self._tk, v))

    def histogram(self, channel=None, bins=None, range=None):
        """Counts of equal bins (256 unless bins is given) over the finite
        range, or over range=(lo, hi): a list of ints, or one per channel."""
        words = list(self._channel_words(channel))
        if bins is not None:
            words += ["-bins", _layout._value("int", bins)]
        if range is not None:
            words += ["-range", tuple(_layout._number(x) for x in range)]
        result = self._call("histogram", *words)
        nchan = 1 if channel is not None else self.channels
        return _per_channel(self._tk, result, nchan,
                            lambda v: [int(c) for c in _items(self._tk, v)])

    def percentile(self, p, channel=None):
        """The value at rank p/100 (n-1) of the sorted finite samples,
        interpolated as numpy.percentile does; one per channel for RGB."""
        result = self._call("percentile", _layout._number(p), *self._channel_words(channel))
        nchan = 1 if channel is not None else self.channels
        return _per_channel(self._tk, result, nchan, number)

    def value(self, x, y):
        """The stored sample at column x, row y from the top left (a tuple
        of three for RGB); NaN and infinities as Python floats."""
        result = self._call("value", _layout._value("int", x), _layout._value("int", y))
        if self.channels == 1:
            return number(result)
        return tuple(number(v) for v in _items(self._tk, result))

    def map(self, photo=None, **options):
        """Puts the mapped image (or its -from region) into a photo, a new
        tkinter.PhotoImage when none is given, and returns the photo.
        Options: min, max (a number, or one per channel), gamma, nomap,
        from_ (x0, y0[, x1, y1]), to (x, y), subsample, average, zoom,
        colormap, nancolor."""
        words = _layout.option_words(options, _layout.MAP_OPTIONS, "map()")
        if self._name is None:
            self._call()
        if photo is None:
            photo = tkinter.PhotoImage(master=self._master)
        self._call("map", str(photo), *words)
        return photo

    def samples(self, region=None):
        """The stored samples (of the region x0, y0, x1, y1) as a numpy
        array of the image's dtype, shaped rows x columns (x 3), top row
        first, read-only (.copy() gives a writable one). It is the byte
        array of `samples` itself where vexraw can reach it, otherwise a
        view of tkinter's copy; either way no further copy is made."""
        if region is None:
            rows, cols = self.height, self.width
        else:
            x0, y0, x1, y1 = _layout._value("ints", region)
            rows, cols = y1 - y0, x1 - x0
        if self._name is None:
            self._call()
        raw = _tcl.byte_result(self._tk, self._name, "samples", *self._region_words(region))
        return raw.view(self.dtype).reshape(_layout.samples_shape(self._info, rows, cols))

    def save(self, path, header=None, region=None, plane=None):
        """Writes the stored samples, their type and every bit of their
        values, behind a header that names them (`$d save`): header one of
        "metaimage", "nrrd", "envi", "fits", "raw", else the kind of the
        path's extension; region (x0, y0, x1, y1); plane an int or "all"
        (every plane, the default). The header's facts of the loaded file
        (spacing, origin, units, band names, wavelengths) go where the kind
        holds them. Returns the files written as a list of str, the
        header's first."""
        name = os.fsdecode(os.fspath(path))
        # As Python takes it: Tcl would expand a leading ~.
        if name.startswith("~"):
            name = os.path.join(".", name)
        words = []
        if header is not None:
            words += ["-header", str(header)]
        words += self._region_words(region)
        if plane is not None:
            words += ["-plane", "all" if plane == "all" else _layout._value("int", plane)]
        result = self._call("save", name, *words)
        return [str(f) for f in _items(self._tk, result)]

    # -- lifetime ----------------------------------------------------------
    def close(self):
        """Frees the samples; later calls raise vexraw.Error. Closing again,
        or after the command was destroyed from Tcl, does nothing."""
        name, self._name = self._name, None
        if name is not None:
            try:
                self._tk.call("rename", name, "")
            except tkinter.TclError:
                pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            name = self._name
            if name is None:
                return
            if threading.get_ident() == self._thread:
                self.close()
            else:
                self._name = None
                with _orphans_lock:
                    _orphans.append((self._tk, name))
        except Exception:
            pass
