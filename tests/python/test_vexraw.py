"""The vexraw Python package against the built vex::raw: arrays of every
dtype and byte order, strided and Fortran-ordered, bytes and files loaded
and read back bit for bit, results as Python values, pictures as the
format reads the same samples, errors as vexraw.Error with their codes,
and installation by pip into a fresh virtual environment and by cmake.

Run by ctest with python3 -m pytest under a display; VEX_LIB_DIR names
the built package folder, VEX_SOURCE_DIR the source tree, VEX_BUILD_DIR
the build tree and VEX_VERSION the project's release.
"""
import gc
import math
import os
import pathlib
import shutil
import subprocess
import sys
import threading
import tkinter

import numpy as np
import pytest

SOURCE = pathlib.Path(os.environ.get("VEX_SOURCE_DIR", pathlib.Path(__file__).parents[2])).resolve()
sys.path.insert(0, str(SOURCE / "python"))
import vexraw  # noqa: E402
from vexraw import _tcl  # noqa: E402

LIB_DIR = os.environ["VEX_LIB_DIR"]
HOST = "Intel" if sys.byteorder == "little" else "Motorola"
WORDS = {"uint8": "byte", "uint16": "short", "int8": "int8", "int16": "int16", "int32": "int32",
         "uint32": "uint32", "float32": "float", "float64": "double"}
# Every dtype in both byte orders (a byte has none).
DTYPES = ["|u1", "|i1"] + [o + t for t in ("u2", "i2", "i4", "u4", "f4", "f8") for o in "<>"]


def sample_array(dtype, shape):
    """Values of a dtype across its range: negatives for signed types, the
    extremes, and for floats NaN and both infinities."""
    dt = np.dtype(dtype)
    n = int(np.prod(shape))
    if dt.kind == "f":
        v = np.linspace(-1e4, 3e4, n)
        v[1], v[2], v[3] = np.nan, np.inf, -np.inf
    else:
        info = np.iinfo(dt)
        v = np.linspace(float(info.min), float(info.max), n).round()
        v[1] = info.max
    return v.astype(dt.newbyteorder("=")).astype(dt).reshape(shape)


def format_photo(root, data, w, h, word, order, nchan=1, extra=""):
    """The photo the "raw" format reads from the same bytes."""
    return tkinter.PhotoImage(master=root, data=data, format=(
        "raw -useheader 0 -uuencode 0 -width %d -height %d -pixeltype %s -byteorder %s "
        "-nchan %d %s" % (w, h, word, order, nchan, extra)))


def pixels(photo):
    return photo.tk.call(photo, "data")


def commands(root, name):
    return root.tk.splitlist(root.tk.call("info", "commands", name))


# -- arrays ------------------------------------------------------------------

@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("nchan", [1, 3])
def test_load_every_dtype_and_byte_order(root, transfer, dtype, nchan):
    shape = (5, 7) if nchan == 1 else (5, 7, 3)
    a = sample_array(dtype, shape)
    order = {"<": "Intel", ">": "Motorola"}.get(a.dtype.byteorder, HOST)
    with vexraw.load(root, a, channels_last=True) as img:
        assert img.info["pixeltype"] == WORDS[a.dtype.name]
        assert img.info["byteorder"] == order
        assert (img.width, img.height, img.channels) == (7, 5, nchan)
        back = img.samples()
        assert back.dtype == a.dtype.newbyteorder("=") and back.dtype.isnative
        assert back.shape == shape
        assert back.tobytes() == a.astype(back.dtype).tobytes()
        assert img.value(6, 4) == (a[4, 6] if nchan == 1 else tuple(a[4, 6]))
        # The picture is the one the format reads from the same bytes.
        ours = vexraw.PhotoImage(root, a, channels_last=True)
        theirs = format_photo(root, a.tobytes(), 7, 5, WORDS[a.dtype.name], order, nchan)
        assert pixels(ours) == pixels(theirs)
        assert pixels(img.map()) == pixels(theirs)
        # PhotoImage reads through the format what load and map put.
        mapping = dict(gamma=2.2, min=-100, max=20000)
        assert pixels(vexraw.PhotoImage(root, a, channels_last=True, **mapping)) == \
            pixels(img.map(**mapping))
        assert pixels(vexraw.PhotoImage(root, a, channels_last=True, nomap=True)) == \
            pixels(img.map(nomap=True))


def test_int8_arrays_read_as_their_floats(root, transfer):
    """Signed bytes are mapped by the float rule over their values, so the
    same values as float32 give the same picture."""
    a = np.array([[-128, -1, 0], [1, 127, -1]], np.int8)
    with vexraw.load(root, a) as img:
        assert img.info["pixeltype"] == "int8" and img.dtype == np.int8
        assert (img.value(0, 0), img.value(1, 1)) == (-128, 127)
        assert (img.stats()["min"], img.stats()["max"]) == (-128, 127)
        np.testing.assert_array_equal(img.samples(), a)
        for mapping in ({}, dict(min=-1, max=1), dict(gamma=2.2)):
            assert pixels(img.map(**mapping)) == \
                pixels(vexraw.PhotoImage(root, a.astype(np.float32), **mapping))


@pytest.mark.parametrize("view", [
    lambda a: a[::2, ::3],
    lambda a: a[::-1, 1:],
    lambda a: a.T,
    lambda a: np.asfortranarray(a),
    lambda a: a.astype(">f4")[:, ::-2],
])
def test_strided_and_fortran_arrays(root, transfer, view):
    a = view(np.arange(20 * 30, dtype=np.float32).reshape(20, 30) * 0.25 - 7)
    with vexraw.load(root, a) as img:
        assert img.shape == a.shape
        assert img.samples().tobytes() == np.ascontiguousarray(a, a.dtype.newbyteorder("=")).tobytes()
        assert img.value(1, 2) == a[2, 1]


@pytest.mark.parametrize("make", [
    lambda: np.asfortranarray(np.arange(601 * 700, dtype=np.float32).reshape(601, 700)),
    lambda: np.arange(700 * 601, dtype=">f8").reshape(700, 601).T[::-1],
    lambda: np.asfortranarray(np.arange(700 * 301 * 3, dtype=np.uint16).reshape(700, 301, 3)),
    lambda: np.arange(1 * 700 * 601, dtype=np.int32).reshape(1, 700, 601).transpose(0, 2, 1),
])
def test_large_column_major_arrays(root, transfer, make):
    """Above 1 MiB a column-major array is copied in tiles, the last ones
    cut short by the edges."""
    a = make()
    with vexraw.load(root, a, channels_last=a.ndim == 3 and a.shape[2] == 3) as img:
        want = np.ascontiguousarray(a, a.dtype.newbyteorder("="))
        assert img.samples().tobytes() == want.tobytes()


@pytest.mark.parametrize("size, threads", [
    ((4 << 21) + 12, 4),   # two runs of huge pages and one of 12 bytes
    ((3 << 21) + 4, 4),    # three runs of one huge page and one of 4 bytes
    ((8 << 21) - 4, 3),    # three runs, the last one short
])
def test_split_copy_into_the_byte_array(root, monkeypatch, size, threads):
    """A large C-ordered array reaches the byte array copied by several
    threads: every byte in its place, the edges of the runs included; a
    view that is not C-contiguous is copied as before."""
    monkeypatch.setattr(_tcl, "COPY_THREADS", threads)
    monkeypatch.setattr(_tcl, "SPLIT_COPY_BYTES", min(size, _tcl.SPLIT_COPY_BYTES))
    monkeypatch.setattr(os, "cpu_count", lambda: 8)
    a = (np.arange(size // 4, dtype=np.uint32) * 2654435761).astype("<u4").reshape(1, -1)
    split = []
    real = _tcl.split_copy
    monkeypatch.setattr(_tcl, "split_copy", lambda address, array: split.append(
        real(address, array)) or split[-1])
    with vexraw.load(root, a) as img:
        assert img.samples().tobytes() == a.tobytes()
    strided = np.arange(2 * size // 4, dtype=np.uint32).reshape(2, -1)[:, ::2]
    with vexraw.load(root, strided) as img:
        assert img.samples().tobytes() == strided.tobytes()
    if _tcl.direct(root.tk) is not None:
        assert split == [True, False]


def test_split_copy_thread_that_cannot_start(monkeypatch):
    """A copy whose second thread cannot start raises only once the first
    has ended: the caller frees the byte array on that error, so no thread
    may still be writing into it."""
    started = []

    class Helper(threading.Thread):
        def start(self):
            if started:
                raise RuntimeError("can't start new thread")
            started.append(self)
            super().start()

        def run(self):
            # Late enough that a copy not waiting for it returns first.
            threading.Event().wait(0.5)
            super().run()

    monkeypatch.setattr(_tcl.threading, "Thread", Helper)
    monkeypatch.setattr(_tcl, "COPY_THREADS", 4)
    monkeypatch.setattr(os, "cpu_count", lambda: 8)
    src = np.arange(_tcl.SPLIT_COPY_BYTES, dtype=np.uint8)
    dest = np.zeros_like(src)
    try:
        with pytest.raises(RuntimeError, match="can't start"):
            _tcl.split_copy(dest.ctypes.data, src)
        assert len(started) == 1 and not started[0].is_alive()
    finally:
        for t in started:
            t.join()   # dest outlives a thread left running


@pytest.mark.parametrize("view", [
    lambda c: c[:, :, ::-1],
    lambda c: c[1:, ::2, :],
    lambda c: np.asfortranarray(c),
    lambda c: c.transpose(1, 0, 2),
])
def test_strided_rgb_arrays(root, transfer, view):
    c = view(np.arange(6 * 8 * 3, dtype=np.uint16).reshape(6, 8, 3) * 97)
    with vexraw.load(root, c, channels_last=True) as img:
        assert img.samples().tobytes() == np.ascontiguousarray(c).tobytes()
        assert img.value(2, 1) == tuple(int(v) for v in c[1, 2])


@pytest.mark.parametrize("bits,dtype", [
    ([0x7FC00001, 0xFFC12345, 0x7F800001, 0x7FBFFFFF, 0x80000000], "f4"),
    ([0x7FF8000000000001, 0xFFF0000000000ABC, 0x7FF4000000000000, 0x8000000000000000], "f8"),
])
@pytest.mark.parametrize("order", "<>")
def test_nan_payloads_survive_samples(root, transfer, bits, dtype, order):
    uint = np.dtype(order + ("u4" if dtype == "f4" else "u8"))
    a = np.array(bits * 3, dtype=uint).view(order + dtype).reshape(3, len(bits))
    with vexraw.load(root, a) as img:
        back = img.samples()
        want = np.array(bits * 3, dtype=uint.newbyteorder("=")).reshape(3, -1)
        np.testing.assert_array_equal(back.view(want.dtype), want)


def test_samples_region_and_lifetime(root, transfer):
    a = np.random.default_rng(3).normal(size=(40, 50)).astype(np.float32)
    img = vexraw.load(root, a)
    part = img.samples(region=(5, 7, 25, 19))
    np.testing.assert_array_equal(part, a[7:19, 5:25])
    whole = img.samples()
    assert not whole.flags.writeable
    name = img.name
    img.close()
    # The numpy arrays outlive the kept image.
    np.testing.assert_array_equal(whole, a)
    assert not commands(root, name)


def test_samples_array_of_the_byte_array_itself(root):
    """With ctypes the array's memory is the Tcl byte array's, held by a
    reference released when the array goes; no bytes object is made."""
    a = np.arange(64 * 64, dtype=np.float32).reshape(64, 64)
    d = _tcl.direct(root.tk)
    assert d is not None
    released = []
    real = d.release
    d.release = lambda obj, thread: (released.append(obj), real(obj, thread))
    try:
        with vexraw.load(root, a) as img:
            back = img.samples()
            memory = back
            while not isinstance(memory, _tcl._Memory):
                memory = memory.base
            obj = memory._obj
            np.testing.assert_array_equal(back, a)
            assert obj not in released
            del back, memory
            gc.collect()
            assert obj in released
    finally:
        del d.release


def test_single_planes_and_the_size_limit(root):
    with vexraw.load(root, np.arange(20, dtype=np.int16).reshape(1, 4, 5)) as img:
        assert img.shape == (4, 5)
    with vexraw.load(root, np.zeros((1, 4, 5, 3), np.uint8)) as img:
        assert img.shape == (4, 5, 3)
    # 2 GiB of zeros that are never touched: refused before any copy.
    big = np.zeros((1 << 16, 1 << 15), np.uint8)
    images = root.tk.call("image", "names")
    for make in (vexraw.load, vexraw.PhotoImage):
        with pytest.raises(vexraw.Error) as e:
            make(root, big)
        assert e.value.code == ("VEXRAW", "SIZE")
    assert root.tk.call("image", "names") == images


# -- bytes and files ---------------------------------------------------------

def raw_header(w, h, nchan=1, pixeltype="float", order=HOST, scan="TopDown"):
    return ("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=%d\nByteOrder=%s\nScanOrder=%s\n"
            "PixelType=%s\n" % (w, h, nchan, order, scan, pixeltype)).encode("ascii")


def every_other_byte(b):
    """A memoryview of the bytes that is not contiguous: every second byte
    of a buffer twice as long."""
    buf = bytearray(b"\xaa" * (2 * len(b)))
    buf[::2] = b
    return memoryview(buf)[::2]


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, every_other_byte])
def test_byte_sources(root, transfer, wrap):
    a = (np.arange(12).reshape(3, 4) * 1000).astype(">u2")
    headerless = wrap(b"\x00" * 6 + a.tobytes())
    with vexraw.load(root, headerless, width=4, height=3, pixeltype="short",
                     byteorder="Motorola", skip=6) as img:
        np.testing.assert_array_equal(img.samples(), a)
    # A dtype names the pixel type too.
    with vexraw.load(root, wrap(a.tobytes()), width=4, height=3, pixeltype=np.uint16,
                     byteorder="Motorola") as img:
        assert img.info["pixeltype"] == "short"
    # Bytes with a header, as bytes and not base64 text; BottomUp rows
    # come back top row first.
    f = np.arange(6, dtype=np.float32).reshape(2, 3)
    with vexraw.load(root, wrap(raw_header(3, 2, scan="BottomUp") + f.tobytes())) as img:
        assert img.info["scanorder"] == "BottomUp"
        np.testing.assert_array_equal(img.samples(), f[::-1])


def test_typed_buffers_are_arrays(root):
    """A typed or shaped buffer is taken as the array it describes; a 1-D
    one is no image, as a 1-D array is none."""
    import array
    with vexraw.load(root, memoryview(np.ones((2, 3), ">f4"))) as img:
        assert (img.shape, img.dtype, img.info["byteorder"]) == ((2, 3), np.float32, "Motorola")
    with vexraw.load(root, memoryview(np.eye(3, dtype=np.int32))) as img:
        np.testing.assert_array_equal(img.samples(), np.eye(3))
    with pytest.raises(vexraw.Error) as e:
        vexraw.load(root, array.array("f", [1.5]))
    assert e.value.code == ("VEXRAW", "ARGUMENT", "shape")


def test_file_sources(root, tmp_path):
    f = np.arange(12, dtype=np.float32).reshape(3, 4)
    path = tmp_path / "scan.raw"
    path.write_bytes(raw_header(4, 3) + f.tobytes())
    for source in (path, str(path)):
        with vexraw.load(root, source) as img:
            assert img.info["filebytes"] == path.stat().st_size
            np.testing.assert_array_equal(img.samples(), f)
    facts = vexraw.info(root, path)
    assert facts == {"width": 4, "height": 3, "channels": 1, "pixeltype": "float",
                     "byteorder": HOST, "scanorder": "TopDown", "headerbytes": len(raw_header(4, 3)),
                     "databytes": 48, "filebytes": path.stat().st_size,
                     "depth": 1, "interleave": "pixel", "nodata": None, "header": "raw"}
    raw = tmp_path / "dem.f32"
    raw.write_bytes(f.astype(">f4").tobytes())
    with vexraw.load(root, raw, useheader=False, width=4, height=3, pixeltype="float",
                     byteorder="Motorola") as img:
        np.testing.assert_array_equal(img.samples(), f)
    photo = vexraw.PhotoImage(root, raw, useheader=0, width=4, height=3, pixeltype="float",
                              byteorder="Motorola", gamma=2.2)
    theirs = tkinter.PhotoImage(master=root, file=str(raw), format=(
        "raw -useheader 0 -width 4 -height 3 -pixeltype float -byteorder Motorola -gamma 2.2"))
    assert pixels(photo) == pixels(theirs)


# -- results -----------------------------------------------------------------

def test_results_are_python_values(root):
    a = np.arange(20, dtype=np.float32).reshape(4, 5)
    a[0, 1], a[0, 2], a[0, 3] = np.nan, np.inf, -np.inf
    with vexraw.load(root, a) as img:
        assert all(type(v) is int for k, v in img.info.items() if k not in
                   ("pixeltype", "byteorder", "scanorder", "interleave", "nodata", "header"))
        assert type(img.info["interleave"]) is str and img.info["nodata"] is None
        s = img.stats()
        finite = a[np.isfinite(a)].astype(np.float64)
        assert s == {"min": 0.0, "max": 19.0, "mean": pytest.approx(finite.mean(), abs=1e-12),
                     "stddev": pytest.approx(finite.std(), abs=1e-12), "count": 17, "nan": 1,
                     "posinf": 1, "neginf": 1}
        assert [type(s[k]) for k in ("min", "mean", "count")] == [float, float, int]
        assert math.isnan(img.value(1, 0))
        assert (img.value(2, 0), img.value(3, 0)) == (math.inf, -math.inf)
        assert img.stats(region=(0, 1, 2, 3))["count"] == 4
        h = img.histogram(bins=4)
        assert h == np.histogram(finite, bins=4)[0].tolist() and type(h[0]) is int
        assert img.histogram(bins=2, range=(0, 10)) == [2, 6]    # 0 4 | 5 ... 10
        assert img.percentile(30) == np.percentile(finite, 30)
    # A numpy float32 reaches Tcl as its exact value, not its shortest
    # text: 0.7f lies below 0.7, so a range from "0.7" would leave it out.
    f = np.array([[0.7, 1.5]], np.float32)
    with vexraw.load(root, f) as img:
        assert img.histogram(bins=1, range=(f[0, 0], 2)) == [2]
        assert type(img.percentile(50)) is float
    # An all-NaN float image: NaN figures stay NaN floats.
    with vexraw.load(root, np.full((2, 2), np.nan, np.float32)) as img:
        s = img.stats()
        assert s["count"] == 0 and s["nan"] == 4
    # RGB: one dict (list, value) per channel; integer samples as ints.
    c = np.arange(4 * 3 * 3, dtype=np.uint16).reshape(4, 3, 3)
    with vexraw.load(root, c, channels_last=True) as img:
        s = img.stats()
        assert isinstance(s, list) and len(s) == 3
        assert [d["min"] for d in s] == [0, 1, 2] and type(s[0]["min"]) is int
        assert img.stats(channel=2) == s[2]
        assert img.value(1, 2) == tuple(int(v) for v in c[2, 1])
        assert len(img.histogram(bins=8)) == 3 and img.histogram(channel=1, bins=3) == [4, 4, 4]
        assert img.percentile(50) == [float(np.percentile(c[..., k], 50)) for k in range(3)]


def test_map_options(root):
    """Each keyword reaches map as its Tcl option: the photo is the one
    map puts with the same words."""
    a = np.random.default_rng(7).normal(size=(30, 40)).astype(np.float32)
    a[3, 4] = np.nan
    c = np.random.default_rng(8).normal(size=(30, 40, 3)).astype(np.float32)
    cases = [
        (a, dict(min=-1, max=np.float32(0.1), gamma=2.2), ["-min", -1, "-max", float(np.float32(0.1)), "-gamma", 2.2]),
        (a, dict(colormap="viridis", nancolor="#ff00ff"), ["-colormap", "viridis", "-nancolor", "#ff00ff"]),
        (a, dict(from_=(4, 5, 24, 25), to=(3, 2), zoom=2), ["-from", 4, 5, 24, 25, "-to", 3, 2, "-zoom", 2]),
        (a, dict(from_=(10, 10), subsample=3, average=True), ["-from", 10, 10, "-subsample", 3, "-average", 1]),
        (a, dict(nomap=True), ["-nomap", 1]),
        (c, dict(min=(-1, -2, -3), max=[1, 2, np.float64(3)]), ["-min", "-1 -2 -3", "-max", "1 2 3"]),
        (a, dict(stretch="asinh", stretchparam=np.float32(0.05)),
         ["-stretch", "asinh", "-stretchparam", float(np.float32(0.05))]),
        (a, dict(stretch="log", gamma=2.2, min=-2, max=2), ["-stretch", "log", "-gamma", 2.2,
                                                          "-min", -2, "-max", 2]),
        (a, dict(range="zscale", colormap="viridis_r"), ["-range", "zscale", "-colormap", "viridis_r"]),
        (a, dict(range=("percentile", 1, np.float64(99.5)), stretch="sqrt"),
         ["-range", "percentile", 1, 99.5, "-stretch", "sqrt"]),
        (c, dict(stretch="histeq", range="symmetric"), ["-stretch", "histeq", "-range", "symmetric"]),
    ]
    for array, kwargs, words in cases:
        with vexraw.load(root, array, channels_last=True) as img:
            ours = img.map(tkinter.PhotoImage(master=root), **kwargs)
            theirs = tkinter.PhotoImage(master=root)
            root.tk.call(img.name, "map", theirs, *words)
            assert pixels(ours) == pixels(theirs), kwargs
            assert pixels(vexraw.PhotoImage(root, array, channels_last=True, **kwargs)) == pixels(theirs)


def test_zscale(root):
    """zscale gives the range that map's range="zscale" maps, as Python
    floats; one pair per channel; NaN, NaN without a finite sample."""
    rng = np.random.default_rng(12)
    a = rng.normal(100, 10, size=(2, 60, 80)).astype(np.float32)
    a[1] *= 3
    with vexraw.load(root, a) as img:
        for plane in (None, 1):
            lo, hi = img.zscale(plane=plane)
            assert type(lo) is float and lo < hi
            assert pixels(img.map(range="zscale", plane=plane)) == \
                pixels(img.map(min=lo, max=hi, plane=plane))
        assert img.zscale(plane=1) != img.zscale()
    c = np.stack([a[0], a[1], a[0] * 0 + 7], axis=-1)
    with vexraw.load(root, c, channels_last=True) as img:
        pairs = img.zscale()
        assert len(pairs) == 3 and pairs[1] == img.zscale(channel=1)
    with vexraw.load(root, np.full((4, 4), np.nan, np.float32)) as img:
        assert all(math.isnan(v) for v in img.zscale())
    with vexraw.load(root, np.arange(16, dtype=np.uint16).reshape(4, 4)) as img:
        assert all(type(v) is int for v in img.zscale())


def test_stretch_errors_on_both_paths(root):
    """A curve or range refused is the same vexraw.Error whether the
    format reads the array or load and map show it; no photo stays."""
    a = np.linspace(0, 1, 64, dtype=np.float32).reshape(8, 8)
    images = root.tk.call("image", "names")
    for options, code in ((dict(stretch="cubic"), "-stretch"),
                          (dict(stretch="cubic", colormap="magma"), "-stretch"),
                          (dict(stretch="log", stretchparam=-1), "-stretchparam"),
                          (dict(range="median"), "-range"),
                          (dict(range=("percentile", 99, 1)), "-range")):
        with pytest.raises(vexraw.Error) as e:
            vexraw.PhotoImage(root, a, **options)
        assert e.value.code == ("VEXRAW", "OPTION", code), (options, e.value.message)
    assert root.tk.call("image", "names") == images


def test_photoimage_options(root):
    a = np.linspace(0, 1, 64, dtype=np.float32).reshape(8, 8)
    photo = vexraw.PhotoImage(root, a, name="vexraw_test_photo", gamma=2.2)
    assert isinstance(photo, tkinter.PhotoImage) and photo.name == "vexraw_test_photo"
    theirs = format_photo(root, a.tobytes(), 8, 8, "float", HOST, extra="-gamma 2.2")
    assert pixels(photo) == pixels(theirs)
    assert not commands(root, "rawdata*")  # the kept image went
    # Bytes, through the format's read, as load and map put them.
    b = (np.arange(48, dtype=np.uint16) * 1000).tobytes()
    with vexraw.load(root, b, width=8, height=6, pixeltype="short") as img:
        assert pixels(vexraw.PhotoImage(root, bytearray(b), width=8, height=6, pixeltype="short",
                                        gamma=0.5, max=30000)) == \
            pixels(img.map(gamma=0.5, max=30000))
    # A gamma the load refuses is an error, as it is for map; no photo stays.
    images = root.tk.call("image", "names")
    for source in (a, b):
        with pytest.raises(vexraw.Error) as e:
            vexraw.PhotoImage(root, source, width=8, height=8, gamma=500) if source is b \
                else vexraw.PhotoImage(root, source, gamma=500)
        assert e.value.code == ("VEXRAW", "OPTION", "-gamma")
    with pytest.raises(vexraw.Error) as e:
        vexraw.PhotoImage(root, b"\0" * 10, width=8, height=8)
    assert e.value.code == ("VEXRAW", "TRUNCATED")
    assert root.tk.call("image", "names") == images
    assert not commands(root, "rawdata*")
    for bad in ("stretches", "ranges", "width"):
        with pytest.raises(TypeError, match=repr(bad)):
            vexraw.PhotoImage(root, a, **{bad: 1})
    with pytest.raises(TypeError, match="'colour'"):
        vexraw.load(root, a).map(colour="grey")
    with pytest.raises(TypeError, match="'width'"):
        vexraw.load(root, a, width=8)


# -- errors ------------------------------------------------------------------

def test_save(root, tmp_path):
    """KeptImage.save: the files of $d save, its header, region and plane,
    the samples and the header's facts loaded back, its errors."""
    a = np.arange(24, dtype=np.int16).reshape(4, 6) - 12
    with vexraw.load(root, a) as img:
        assert img.save(tmp_path / "a.mhd") == [str(tmp_path / "a.mhd"), str(tmp_path / "a.raw")]
        files = img.save(str(tmp_path / "part.dat"), header="nrrd", region=(1, 1, 4, 3))
        assert files == [str(tmp_path / "part.dat")]
        with pytest.raises(vexraw.Error) as e:
            img.save(tmp_path / "x.png")
        assert e.value.code == ("VEXRAW", "ARGUMENT", "-header")
        with pytest.raises(vexraw.Error) as e:
            img.save(tmp_path / "x.fits", plane=1)
        assert e.value.code == ("VEXRAW", "ARGUMENT", "-plane")
    with vexraw.load(root, tmp_path / "a.mhd") as back:
        assert back.dtype == np.int16
        np.testing.assert_array_equal(back.samples(), a)
    with vexraw.load(root, tmp_path / "part.dat") as back:
        np.testing.assert_array_equal(back.samples(), a[1:3, 1:4])
    # A volume with a spacing: one plane, or all of them, and the spacing kept.
    v = np.arange(3 * 2 * 4, dtype=np.float32).reshape(3, 2, 4)
    (tmp_path / "vol.raw").write_bytes(v.astype("<f4").tobytes())
    (tmp_path / "vol.mhd").write_text(
        "ObjectType = Image\nNDims = 3\nDimSize = 4 2 3\nElementType = MET_FLOAT\n"
        "BinaryDataByteOrderMSB = False\nElementSpacing = 0.5 0.25 2\nElementDataFile = vol.raw\n")
    with vexraw.load(root, tmp_path / "vol.mhd") as vol:
        vol.save(tmp_path / "one.fits", plane=1)
        vol.save(tmp_path / "all.nrrd", plane="all")
    facts = vexraw.info(root, tmp_path / "all.nrrd")
    assert (facts["depth"], facts["spacing"]) == (3, [0.5, 0.25, 2.0])
    assert vexraw.info(root, tmp_path / "one.fits")["spacing"] == [0.5, 0.25]
    with vexraw.load(root, tmp_path / "one.fits") as back:
        np.testing.assert_array_equal(back.samples(), v[1])


def test_errors_carry_message_and_code(root, tmp_path):
    grey = vexraw.load(root, np.zeros((4, 5), np.float32))
    cases = [
        (lambda: grey.stats(channel=1), 'invalid value "1" for -channel: must be 0',
         ("VEXRAW", "ARGUMENT", "-channel")),
        (lambda: grey.stats(region=(0, 0, 9, 1)),
         'invalid value "0 0 9 1" for -region: must be x0 y0 x1 y1 with 0 <= x0 < x1 <= 5 and 0 <= y0 < y1 <= 4',
         ("VEXRAW", "ARGUMENT", "-region")),
        (lambda: grey.percentile(101), 'invalid value "101" for percentile: must be a number from 0 to 100',
         ("VEXRAW", "ARGUMENT", "percentile")),
        (lambda: grey.value(5, 0), 'invalid value "5" for x: must be an integer from 0 to 4',
         ("VEXRAW", "ARGUMENT", "x")),
        (lambda: grey.map("nosuchphoto"), 'image "nosuchphoto" doesn\'t exist or is not a photo image',
         ("TK", "LOOKUP", "PHOTO", "nosuchphoto")),
        (lambda: grey.histogram(bins=0), 'invalid value "0" for -bins: must be an integer from 1 to 1048576',
         ("VEXRAW", "ARGUMENT", "-bins")),
        (lambda: vexraw.load(root, b"\0" * 10, width=4, height=4, pixeltype="byte"),
         None, ("VEXRAW", "TRUNCATED")),
        (lambda: vexraw.load(root, tmp_path / "missing.raw"), None, ("POSIX", "ENOENT")),
        (lambda: vexraw.load(root, np.zeros((2, 4, 4), np.float32), plane=2),
         'invalid value "2" for plane: must be an integer from 0 to 1',
         ("VEXRAW", "ARGUMENT", "plane")),
        (lambda: vexraw.load(root, np.zeros((1, 2, 3, 4, 3), np.uint8)), None,
         ("VEXRAW", "ARGUMENT", "shape")),
        (lambda: vexraw.load(root, np.zeros((4, 4, 2), np.uint8), channels_last=True).map(
            bands=(2,)), "RAW handler: Invalid value 2 for option -bands: each must be from 0 to 1",
         ("VEXRAW", "OPTION", "-bands")),
        (lambda: vexraw.load(root, np.zeros((4, 4), np.int64)), None, ("VEXRAW", "ARGUMENT", "dtype")),
        (lambda: vexraw.load(root, np.zeros((4, 4), np.complex64)), None, ("VEXRAW", "ARGUMENT", "dtype")),
        (lambda: vexraw.load(root, np.zeros((0, 4), np.uint8)), None, ("VEXRAW", "ARGUMENT", "shape")),
        (lambda: vexraw.load(root, np.zeros(4, np.uint8)), None, ("VEXRAW", "ARGUMENT", "shape")),
        (lambda: vexraw.load(root, np.zeros((4, 4), np.float32), gamma=1000),
         None, ("VEXRAW", "OPTION", "-gamma")),
        (lambda: vexraw.load(root, b"Magic=RAW\nWidth=x\n"), None, ("VEXRAW", "HEADER", "Width")),
    ]
    for run, message, code in cases:
        with pytest.raises(vexraw.Error) as e:
            run()
        assert isinstance(e.value, tkinter.TclError)
        if message is not None:
            assert e.value.message == message == str(e.value)
        assert e.value.code[:len(code)] == code, (e.value.message, e.value.code)
    grey.close()
    with pytest.raises(vexraw.Error) as e:
        grey.stats()
    assert e.value.code == ("VEXRAW", "CLOSED")


def test_error_code_is_the_one_of_this_error(root):
    """An error without a code after one with a code: NONE, not the old code."""
    img = vexraw.load(root, np.zeros((2, 2), np.uint8))
    with pytest.raises(vexraw.Error):
        img.stats(channel=4)
    root.tk.eval("proc vexraw_test_fails {} {error plain}")
    with pytest.raises(vexraw.Error) as e:
        _tcl.call(root.tk, "vexraw_test_fails")
    assert (e.value.message, e.value.code) == ("plain", ("NONE",))
    img.close()


def test_lifetime(root):
    img = vexraw.load(root, np.zeros((2, 2), np.uint8))
    name = img.name
    assert commands(root, name) == (name,)
    del img
    gc.collect()
    assert not commands(root, name)
    with vexraw.load(root, np.zeros((2, 2), np.uint8)) as img:
        name = img.name
        root.tk.call(name, "destroy")     # destroyed from Tcl: close is quiet
    assert img.closed and not commands(root, name)
    img.close()


def in_thread(work):
    t = threading.Thread(target=work)
    t.start()
    t.join()


def test_objects_dropped_in_another_thread(root):
    """A kept image or a samples array whose last reference goes in another
    thread is freed by the next call from the interpreter's thread."""
    a = np.arange(12, dtype=np.float32).reshape(3, 4)
    held = [vexraw.load(root, a)]
    name = held[0].name
    arrays = [held[0].samples()]
    d = _tcl.direct(root.tk)
    in_thread(held.clear)
    in_thread(arrays.clear)
    assert commands(root, name) == (name,) and len(d.pending) == 1
    with vexraw.load(root, a) as img:
        img.info
    assert not commands(root, name) and d.pending == []


def test_a_thread_other_than_the_interpreters_goes_through_tkinter(root):
    """From another thread tkinter sends the calls to the interpreter's
    thread while it runs the event loop; the bytes go with them, not by
    ctypes, and a kept image dropped there is freed in the interpreter's."""
    a = np.arange(12, dtype=np.float32).reshape(3, 4)
    out = {}

    def work():
        try:
            out["direct"] = _tcl.direct(root.tk)
            img = vexraw.load(root, a)
            out["name"] = img.name
            out["back"] = img.samples()
            del img
        finally:
            root.after(0, root.quit)

    t = threading.Thread(target=work)
    root.after(10, t.start)
    root.mainloop()
    t.join()
    assert out["direct"] is None and _tcl.direct(root.tk) is not None
    np.testing.assert_array_equal(out["back"], a)
    assert commands(root, out["name"]) == (out["name"],)
    vexraw.load(root, a).close()
    assert not commands(root, out["name"])


def test_destroyed_interpreter_and_a_second_one():
    caught = []
    hook, sys.unraisablehook = sys.unraisablehook, caught.append
    try:
        other = tkinter.Tk()
        other.withdraw()
        img = vexraw.load(other, np.eye(3, dtype=np.float32))
        back = img.samples()
        np.testing.assert_array_equal(back, np.eye(3))
        other.destroy()
        del img, back
        gc.collect()
    finally:
        sys.unraisablehook = hook
    assert caught == []


def test_paths_as_python_takes_them(root, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    f = np.arange(4, dtype=np.float32).reshape(2, 2)
    for name in ("~tilde.raw", "-data"):
        (tmp_path / name).write_bytes(raw_header(2, 2) + f.tobytes())
        with vexraw.load(root, name) as img:
            np.testing.assert_array_equal(img.samples(), f)


# -- finding the package, installing -----------------------------------------

def run_python(python, code, env_extra, cwd):
    env = {k: v for k, v in os.environ.items() if k not in ("VEX_LIB_DIR", "PYTHONPATH")}
    env.update(env_extra)
    return subprocess.run([python, "-c", code], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=120)


SMALL_LOAD = """
import tkinter, numpy as np, vexraw
root = tkinter.Tk(); root.withdraw()
%s
with vexraw.load(root, np.arange(6, dtype=np.uint16).reshape(2, 3)) as img:
    print(vexraw.__file__)
    print(img.stats()['max'], img.samples().tolist())
print(root.tk.call('package', 'ifneeded', 'vex::raw', root.tk.call('package', 'present', 'vex::raw')))
"""


def test_package_path_given_once(tmp_path):
    code = "import sys; sys.path.insert(0, %r)\n" % str(SOURCE / "python")
    code += SMALL_LOAD % ("vexraw.set_package_path(%r)" % LIB_DIR)
    out = run_python(sys.executable, code, {}, tmp_path)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[1] == "5 [[0, 1, 2], [3, 4, 5]]"
    assert LIB_DIR in lines[2]


def test_pip_install_into_a_fresh_venv(tmp_path):
    """Debian's python3 with python3-venv, pip and setuptools only, no
    index: the copied folder installs and its package loads an array."""
    python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
    src = tmp_path / "src"
    shutil.copytree(SOURCE / "python", src, ignore=shutil.ignore_patterns("__pycache__", "*.egg-info", "build"))
    venv = tmp_path / "venv"
    subprocess.run([python, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120)
    pip = subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "--no-index",
                          "--no-build-isolation", "--no-cache-dir", str(src)],
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, PIP_DISABLE_PIP_VERSION_CHECK="1"))
    assert pip.returncode == 0, pip.stdout + pip.stderr
    out = run_python(str(venv / "bin" / "python"), SMALL_LOAD % "", {"VEX_LIB_DIR": LIB_DIR}, tmp_path)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0].startswith(str(venv)), lines
    assert lines[1] == "5 [[0, 1, 2], [3, 4, 5]]"


def test_cmake_install_beside_the_tcl_modules(tmp_path):
    """The install step puts the package in the Python folder it was
    configured with, its configuration naming the Tcl package folder."""
    build = os.environ.get("VEX_BUILD_DIR")
    cmake = os.environ.get("VEX_CMAKE", "cmake")
    if not build:
        pytest.skip("VEX_BUILD_DIR not set")
    stage = tmp_path / "stage"
    subprocess.run([cmake, "--install", build], check=True, capture_output=True, timeout=300,
                   env=dict(os.environ, DESTDIR=str(stage)))
    site = os.environ["VEX_PYTHON_SITE_DIR"]
    tcl_dir = os.environ["VEX_TCL_PACKAGE_DIR"]
    staged_site = pathlib.Path(str(stage) + site)
    assert (staged_site / "vexraw" / "__init__.py").is_file()
    config = (staged_site / "vexraw" / "_config.py").read_text()
    want = "%s/vexraw%s" % (tcl_dir, os.environ["VEX_VERSION"])
    assert "PACKAGE_DIR = %r" % want in config
    assert os.path.isfile(str(stage) + want + "/pkgIndex.tcl")
    # The installed copy runs, the staged Tcl package standing in for the
    # folder its configuration names.
    code = "import sys; sys.path.insert(0, %r)\n" % str(staged_site)
    code += "import vexraw._config as c; assert c.PACKAGE_DIR == %r\n" % want
    out = run_python(sys.executable, code + SMALL_LOAD % "",
                     {"VEX_LIB_DIR": str(stage) + want}, tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines()[0].startswith(str(staged_site))


def test_version_is_the_project_release():
    assert vexraw.__version__ == os.environ["VEX_VERSION"]
