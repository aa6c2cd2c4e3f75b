"""KeptImage: an image that vex::raw::load keeps, as a Python object over
its Tcl command, with the results of the subcommands as Python values."""
import math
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
        """The facts of the kept samples: width, height, channels,
        pixeltype, byteorder, scanorder, headerbytes, databytes (and
        filebytes for a file), depth, interleave, nodata (None when none)."""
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
    def depth(self):
        """The planes kept."""
        return self._info["depth"]

    @property
    def nodata(self):
        """The stored value marking no data, or None."""
        return self._info["nodata"]

    @property
    def dtype(self):
        """The numpy dtype of the samples (host byte order)."""
        return _layout.samples_dtype(_tcl._numpy(), self._info)

    @property
    def shape(self):
        """The shape of samples(): (rows, columns), (rows, columns,
        channels) for more than one, the planes first when there are
        several."""
        return _layout.samples_shape(self._info, self.height, self.width, self.depth)

    def __repr__(self):
        state = "closed" if self._name is None else self._name
        planes = " x %d planes" % self.depth if self.depth > 1 else ""
        return "<vexraw.KeptImage %s %dx%d x%d %s%s>" % (
            state, self.width, self.height, self.channels, self._info["pixeltype"], planes)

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

    @staticmethod
    def _plane_words(plane):
        return () if plane is None else ("-plane", _layout._value("plane", plane))

    @staticmethod
    def _planes_words(planes):
        return () if planes is None else ("-planes", tuple(_layout._value("ints", planes)))

    # The keywords of a figure computed in the background: an opened
    # image's (see OpenedImage), none of a loaded one's.
    _BACKGROUND = ()

    def _figure(self, sub, words, channel, one, background):
        """Runs a figure's subcommand: its result as Python values (one per
        channel unless a channel is given), or with a command in
        background, None at once and the result given to the command."""
        for key in background:
            if key not in self._BACKGROUND:
                raise TypeError("%s() got an unexpected keyword argument %r" % (sub, key))
        nchan = 1 if channel is not None else self.channels
        convert = lambda result: _per_channel(self._tk, result, nchan, one)   # noqa: E731
        if background.get("estimate") is not None:
            words += ["-estimate", 1 if background["estimate"] else 0]
        return self._run(sub, words, convert, background.get("command"),
                         background.get("progress"))

    def _run(self, sub, words, convert, command=None, progress=None):
        """convert(the subcommand's result); with a command (an opened
        image's), None at once and the converted result given to it."""
        if command is None:
            if progress is not None:
                raise TypeError("%s() got progress without command" % sub)
            return convert(self._call(sub, *words))
        return self._in_background(sub, words, convert, command, progress)

    def _kept(self, name):
        return KeptImage(self._master, self._tk, name)

    def _map_target(self, photo, options):
        """The photo map fills (a new one when none is given) and the words
        of its options; raises first for a closed image."""
        words = _layout.option_words(options, _layout.MAP_OPTIONS, "map()")
        if self._name is None:
            self._call()
        if photo is None:
            photo = tkinter.PhotoImage(master=self._master)
        return photo, words

    def stats(self, channel=None, plane=None, region=None, **background):
        """min, max, mean, stddev, count, nan, posinf, neginf of the finite
        samples (and nodata, the count of no-data ones, when the image has
        a no-data value) of plane 0, the plane given or every plane
        (plane="all"), or of the region x0, y0, x1, y1 of one plane: a
        dict, or for more than one channel and no channel given a list of
        one dict per channel."""
        words = list(self._channel_words(channel)) + list(self._plane_words(plane)) \
            + list(self._region_words(region))
        return self._figure("stats", words, channel, lambda v: _dict(self._tk, v), background)

    def histogram(self, channel=None, bins=None, range=None, plane=None, **background):
        """Counts of equal bins (256 unless bins is given) over the finite
        range, or over range=(lo, hi), of a plane (0 by default) or of all
        (plane="all"): a list of ints, or one per channel."""
        words = list(self._channel_words(channel)) + list(self._plane_words(plane))
        if bins is not None:
            words += ["-bins", _layout._value("int", bins)]
        if range is not None:
            words += ["-range", tuple(_layout._number(x) for x in range)]
        return self._figure("histogram", words, channel,
                            lambda v: [int(c) for c in _items(self._tk, v)], background)

    def percentile(self, p, channel=None, plane=None, **background):
        """The value at rank p/100 (n-1) of the sorted finite samples of a
        plane (0 by default) or of all (plane="all"), interpolated as
        numpy.percentile does; one per channel for more than one."""
        words = [_layout._number(p)] + list(self._channel_words(channel)) \
            + list(self._plane_words(plane))
        return self._figure("percentile", words, channel, number, background)

    def zscale(self, channel=None, plane=None, **background):
        """IRAF's zscale range (lo, hi) of a plane (0 by default), as
        astropy's ZScaleInterval computes it; NaN, NaN without a finite
        sample; one pair per channel for more than one and no channel."""
        words = list(self._channel_words(channel)) + list(self._plane_words(plane))
        return self._figure("zscale", words, channel,
                            lambda v: tuple(number(x) for x in _items(self._tk, v)), background)

    def value(self, x, y, plane=None):
        """The stored sample at column x, row y from the top left of a
        plane (0 by default): a number, or a tuple of every channel's;
        NaN and infinities as Python floats."""
        result = self._call("value", _layout._value("int", x), _layout._value("int", y),
                            *self._plane_words(plane))
        if self.channels == 1:
            return number(result)
        return tuple(number(v) for v in _items(self._tk, result))

    def profile(self, x, y, along=None, channel=None, plane=None):
        """The stored values at column x, row y as a list: across the
        planes (of channel 0 or the channel given), or along="bands"
        across the channels (of plane 0 or the plane given); across the
        planes by default when there are several."""
        words = [] if along is None else ["-along", str(along)]
        words += list(self._channel_words(channel)) + list(self._plane_words(plane))
        result = self._call("profile", _layout._value("int", x), _layout._value("int", y),
                            *words)
        return [number(v) for v in _items(self._tk, result)]

    def project(self, op, planes=None):
        """A new KeptImage of one plane of float samples: each the "max",
        "min", "mean" or "sum" of that pixel's finite samples over the
        planes (all, or planes=(first, last), both included), NaN where
        there are none."""
        return self._run("project", (str(op),) + self._planes_words(planes), self._kept)

    def map(self, photo=None, **options):
        """Puts the mapped image (or its -from region) of a plane (0, or
        plane=K) into a photo, a new tkinter.PhotoImage when none is given,
        and returns the photo. Options: min, max (a number, or one per
        channel), gamma, nomap, from_ (x0, y0[, x1, y1]), to (x, y),
        subsample, average, zoom, colormap (a name, _r reversed), nancolor,
        plane, bands (one, three or four kept channels: grey, RGB, RGB and
        alpha of bytes; by default the format's read's), stretch ("linear", "log", "sqrt", "square", "asinh", "sinh",
        "histeq"), stretchparam, range ("minmax", "zscale", "symmetric" or
        ("percentile", lo, hi); min and max still win)."""
        photo, words = self._map_target(photo, options)
        self._call("map", str(photo), *words)
        return photo

    def save(self, path, header=None, region=None, plane=None):
        """Writes the kept samples as stored (every plane, or plane K),
        or those of the region x0, y0, x1, y1, behind a header that names
        them: header "metaimage", "nrrd", "envi", "fits" or "raw", by
        default the one of the path's extension (.mha, .mhd, .nrrd, .nhdr,
        .hdr, .fits, .fit, .fts, .raw). Returns the files written, the
        header's first. Existing files are left as they were when it
        fails."""
        words = [] if header is None else ["-header", str(header)]
        words += list(self._region_words(region)) + list(self._plane_words(plane))
        result = self._call("save", _tcl.file_word(path), *words)
        return [str(f) for f in _items(self._tk, result)]

    def savefiles(self, path, header=None):
        """The files that save would write, without writing them."""
        words = [] if header is None else ["-header", str(header)]
        result = self._call("savefiles", _tcl.file_word(path), *words)
        return [str(f) for f in _items(self._tk, result)]

    def saveheaders(self, plane=None):
        """The header kinds that can name the samples, in that order."""
        result = self._call("saveheaders", *self._plane_words(plane))
        return [str(k) for k in _items(self._tk, result)]

    def samples(self, plane=None, region=None):
        """The stored samples (of the region x0, y0, x1, y1) as a read-only
        numpy array of the image's dtype (.copy() gives a writable one),
        rows x columns (x channels), top row first: of every plane, planes first,
        when there are several and no plane is given, else of plane 0 or
        the plane given. A plane's array is the byte array of `samples`
        itself where vexraw can reach it, otherwise a view of tkinter's
        copy; the planes of a stack are copied once into one array."""
        if region is None:
            rows, cols = self.height, self.width
        else:
            x0, y0, x1, y1 = _layout._value("ints", region)
            rows, cols = y1 - y0, x1 - x0
        if self._name is None:
            self._call()
        shape = _layout.samples_shape(self._info, rows, cols)
        if plane is not None or self.depth == 1:
            return self._plane_samples(plane, region).reshape(shape)
        np = _tcl._numpy()
        out = np.empty((self.depth,) + shape, self.dtype)
        for k in range(self.depth):
            out[k] = self._plane_samples(k, region).reshape(shape)
        out.flags.writeable = False
        return out

    def _plane_samples(self, plane, region):
        raw = _tcl.byte_result(self._tk, self._name, "samples", *self._plane_words(plane),
                               *self._region_words(region))
        return raw.view(self.dtype)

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
