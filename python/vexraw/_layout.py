"""Layouts: the vex::raw options that describe an array's samples, the
numpy dtype and shape of a kept image's samples, and the keyword
arguments of load, map and PhotoImage as Tcl option words."""
import operator
import sys

from ._tcl import Error

HOST_ORDER = "Intel" if sys.byteorder == "little" else "Motorola"

# numpy's dtype names and the -pixeltype words, both ways.
PIXEL_TYPES = {
    "uint8": "byte", "uint16": "short", "int8": "int8", "int16": "int16", "int32": "int32",
    "uint32": "uint32", "float32": "float", "float64": "double",
}
DTYPES = {word: name for name, word in PIXEL_TYPES.items()}
# Kept images of another program's 64-bit integers; no -pixeltype names them.
DTYPES.update({"int64": "int64", "uint64": "uint64"})

# The keyword arguments of load that describe a headerless layout or set
# the defaults of map, each with its Tcl option and the kind of its value.
LOAD_OPTIONS = {
    "useheader": ("-useheader", "flag"), "width": ("-width", "int"),
    "height": ("-height", "int"), "nchan": ("-nchan", "int"),
    "pixeltype": ("-pixeltype", "word"), "byteorder": ("-byteorder", "word"),
    "scanorder": ("-scanorder", "word"), "skip": ("-skip", "int"),
    "min": ("-min", "number"), "max": ("-max", "number"),
    "gamma": ("-gamma", "number"), "nomap": ("-nomap", "flag"),
}
# Those that an array's dtype and shape decide.
ARRAY_LAYOUT = ("useheader", "width", "height", "nchan", "pixeltype", "byteorder",
                "scanorder", "skip")

# The keyword arguments of map (from_ for Python's reserved word).
MAP_OPTIONS = {
    "min": ("-min", "range"), "max": ("-max", "range"), "gamma": ("-gamma", "number"),
    "nomap": ("-nomap", "flag"), "from_": ("-from", "ints"), "to": ("-to", "ints"),
    "subsample": ("-subsample", "int"), "average": ("-average", "flag"),
    "zoom": ("-zoom", "int"), "colormap": ("-colormap", "word"),
    "nancolor": ("-nancolor", "word"),
}


def _number(v):
    """A Python int or float: numpy scalars become the exact Python
    number, not their shortest text (which a float32 would not survive)."""
    try:
        return operator.index(v)
    except TypeError:
        return float(v)


def _value(kind, v):
    if kind == "flag":
        return 1 if v else 0
    if kind == "int":
        return operator.index(v)
    if kind == "number":
        return _number(v)
    if kind == "range":
        if isinstance(v, (str, bytes)) or not hasattr(v, "__iter__"):
            return _number(v)
        return tuple(_number(x) for x in v)
    if kind == "ints":
        return tuple(operator.index(x) for x in v)
    return str(v)


def option_words(kwargs, table, what):
    """The Tcl words of the keyword arguments, in the order given; a name
    outside the table is a TypeError naming it, as Python's own calls
    report an unexpected keyword."""
    words = []
    for name, v in kwargs.items():
        if name not in table:
            raise TypeError("%s got an unexpected keyword argument %r" % (what, name))
        option, kind = table[name]
        value = _value(kind, v)
        if kind == "ints":
            words.append(option)
            words.extend(value)
        else:
            words.extend((option, value))
    return words


def array_layout(array, channels_last):
    """The load options of a numpy array's samples in C order: its dtype's
    pixel type and byte order, rows x columns (x channels). Refuses what
    vex::raw cannot hold as vexraw.Error."""
    dtype = array.dtype
    word = PIXEL_TYPES.get(dtype.name) if dtype.kind in "uif" else None
    if word is None:
        raise Error("unsupported dtype %s: must be one of %s" % (
            dtype.str if dtype.fields is None else dtype, ", ".join(PIXEL_TYPES)),
            ("VEXRAW", "ARGUMENT", "dtype"))
    order = {"<": "Intel", ">": "Motorola"}.get(dtype.byteorder, HOST_ORDER)
    shape = array.shape
    if len(shape) == 4:
        planes, rows, cols, chans = shape
    elif len(shape) == 3 and channels_last:
        planes, (rows, cols, chans) = 1, shape
    elif len(shape) == 3:
        (planes, rows, cols), chans = shape, 1
    elif len(shape) == 2:
        planes, (rows, cols), chans = 1, shape, 1
    else:
        raise Error("array of %d dimensions: must be rows x columns, rows x columns x "
                    "channels (channels_last=True) or planes x rows x columns" % len(shape),
                    ("VEXRAW", "ARGUMENT", "shape"))
    if planes != 1:
        raise Error("array of %d planes: more than one plane is not read yet (rows x columns"
                    " x channels needs channels_last=True)" % planes,
                    ("VEXRAW", "ARGUMENT", "planes"))
    if chans not in (1, 3):
        raise Error("array of %d channels: must be 1 or 3" % chans, ("VEXRAW", "CHANNELS"))
    if rows < 1 or cols < 1:
        raise Error("empty array of %d x %d pixels" % (cols, rows),
                    ("VEXRAW", "ARGUMENT", "shape"))
    return ["-useheader", 0, "-width", cols, "-height", rows, "-nchan", chans,
            "-pixeltype", word, "-byteorder", order, "-uuencode", 0]


def samples_dtype(np, info):
    """The numpy dtype of a kept image's samples (host order)."""
    return np.dtype(DTYPES[info["pixeltype"]])


def samples_shape(info, rows, cols):
    chans = info["channels"]
    return (rows, cols) if chans == 1 else (rows, cols, chans)
