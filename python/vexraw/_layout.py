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
    "depth": ("-depth", "int"), "gap": ("-gap", "int"),
    "interleave": ("-interleave", "word"), "plane": ("-plane", "int"),
    "bands": ("-bands", "list"), "nodata": ("-nodata", "number"),
    "min": ("-min", "number"), "max": ("-max", "number"),
    "gamma": ("-gamma", "number"), "nomap": ("-nomap", "flag"),
}
# Those that an array's dtype and shape decide.
ARRAY_LAYOUT = ("useheader", "width", "height", "nchan", "pixeltype", "byteorder",
                "scanorder", "skip", "depth", "gap", "interleave")

# The keyword arguments of map (from_ for Python's reserved word).
MAP_OPTIONS = {
    "min": ("-min", "range"), "max": ("-max", "range"), "gamma": ("-gamma", "number"),
    "nomap": ("-nomap", "flag"), "from_": ("-from", "ints"), "to": ("-to", "ints"),
    "subsample": ("-subsample", "int"), "average": ("-average", "flag"),
    "zoom": ("-zoom", "int"), "colormap": ("-colormap", "word"),
    "nancolor": ("-nancolor", "word"), "plane": ("-plane", "int"),
    "stretch": ("-stretch", "word"), "stretchparam": ("-stretchparam", "number"),
    "range": ("-range", "choice"), "bands": ("-bands", "list"),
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
    if kind in ("ints", "list"):
        return tuple(operator.index(x) for x in v)
    if kind == "plane":
        return "all" if v == "all" else operator.index(v)
    if kind == "choice":
        # A word, or a word and its numbers: ("percentile", 1, 99).
        if isinstance(v, str):
            return v
        word, *numbers = v
        return (str(word),) + tuple(_number(x) for x in numbers)
    return str(v)


def option_words(kwargs, table, what):
    """The Tcl words of the keyword arguments, in the order given; a name
    outside the table is a TypeError naming it, as Python's own calls
    report an unexpected keyword. None means not given."""
    words = []
    for name, v in kwargs.items():
        if name not in table:
            raise TypeError("%s got an unexpected keyword argument %r" % (what, name))
        if v is None:
            continue
        option, kind = table[name]
        value = _value(kind, v)
        if kind == "ints":
            words.append(option)
            words.extend(value)
        else:
            words.extend((option, value))
    return words


def array_stack(array, channels_last):
    """The samples of a numpy array as a view planes x rows x columns x
    channels (no copy): 2-D rows x columns; 3-D planes x rows x columns,
    or rows x columns x channels with channels_last; 4-D planes x rows x
    columns x channels, of any count. Refuses what vex::raw cannot hold
    as vexraw.Error."""
    dtype = array.dtype
    word = PIXEL_TYPES.get(dtype.name) if dtype.kind in "uif" else None
    if word is None:
        raise Error("unsupported dtype %s: must be one of %s" % (
            dtype.str if dtype.fields is None else dtype, ", ".join(PIXEL_TYPES)),
            ("VEXRAW", "ARGUMENT", "dtype"))
    if array.ndim == 2:
        stack = array[None, :, :, None]
    elif array.ndim == 3:
        stack = array[None] if channels_last else array[..., None]
    elif array.ndim == 4:
        stack = array
    else:
        raise Error("array of %d dimensions: must be rows x columns, rows x columns x "
                    "channels (channels_last=True), planes x rows x columns or planes x "
                    "rows x columns x channels" % array.ndim,
                    ("VEXRAW", "ARGUMENT", "shape"))
    planes, rows, cols, chans = stack.shape
    if planes < 1 or rows < 1 or cols < 1 or chans < 1:
        raise Error("empty array of shape %s" % (array.shape,),
                    ("VEXRAW", "ARGUMENT", "shape"))
    return stack


def one_plane(stack, plane):
    """The plane of a stack that plane= names, as a stack of one."""
    if plane is None:
        return stack
    k = operator.index(plane)
    if not 0 <= k < stack.shape[0]:
        raise Error('invalid value "%d" for plane: must be an integer from 0 to %d'
                    % (k, stack.shape[0] - 1), ("VEXRAW", "ARGUMENT", "plane"))
    return stack[k:k + 1]


def stack_layout(stack):
    """The load options of a stack's samples in C order: its dtype's pixel
    type and byte order, planes, rows, columns and channels."""
    dtype = stack.dtype
    order = {"<": "Intel", ">": "Motorola"}.get(dtype.byteorder, HOST_ORDER)
    planes, rows, cols, chans = stack.shape
    return ["-useheader", 0, "-width", cols, "-height", rows, "-nchan", chans,
            "-depth", planes, "-pixeltype", PIXEL_TYPES[dtype.name], "-byteorder", order,
            "-uuencode", 0]


def samples_dtype(np, info):
    """The numpy dtype of a kept image's samples (host order)."""
    return np.dtype(DTYPES[info["pixeltype"]])


def samples_shape(info, rows, cols, planes=1):
    """rows x columns (x channels), planes first when more than one."""
    chans = info["channels"]
    shape = (rows, cols) if chans == 1 else (rows, cols, chans)
    return shape if planes == 1 else (planes,) + shape
