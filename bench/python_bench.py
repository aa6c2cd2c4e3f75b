"""The timing half of bench/python_bench.sh:

    python3 python_bench.py LIBDIR SIZE RUNS

vexraw.PhotoImage of a SIZE x SIZE float32 array against numpy's
normalisation plus Pillow's ImageTk.PhotoImage, and KeptImage.samples()
of the loaded image against a bytes copy of the same size. Each case runs
once as a warm-up, then RUNS times; the figure is the median, timed with
perf_counter around the call alone (what it made is dropped untimed).
"""
import os
import statistics
import sys
import time
import tkinter

import numpy as np
from PIL import Image, ImageTk

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))
import vexraw  # noqa: E402
from vexraw import _tcl  # noqa: E402

lib, size, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
vexraw.set_package_path(lib)
root = tkinter.Tk()
root.withdraw()


def timed(make, cleanup=lambda made: None):
    cleanup(make())
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        made = make()
        times.append(time.perf_counter() - t0)
        cleanup(made)
        del made
    return statistics.median(times) * 1000.0


def report(name, ms, against=None, what=""):
    line = "%-64s %8.1f ms" % (name, ms)
    if against is not None:
        line += "   %.2f x %s" % (ms / against, what)
    print(line, flush=True)


rng = np.random.default_rng(1)
a = (rng.normal(size=(size, size)) * 100 + 1000).astype(np.float32)


def pillow():
    lo, hi = np.nanmin(a), np.nanmax(a)
    grey = ((a - lo) * (255.0 / (hi - lo)) + 0.5).astype(np.uint8)
    return ImageTk.PhotoImage(Image.fromarray(grey), master=root)


def format_read():
    return tkinter.PhotoImage(master=root, data=a.tobytes(), format=(
        "raw -useheader 0 -uuencode 0 -width %d -height %d -pixeltype float" % (size, size)))


print("%d x %d float32, median of %d runs after a warm-up" % (size, size, runs))
base = timed(pillow)
report("numpy normalisation + Pillow ImageTk.PhotoImage", base)
report("vexraw.PhotoImage(root, a): the format's read of the byte array",
       timed(lambda: vexraw.PhotoImage(root, a)), base, "Pillow")
report("vexraw.PhotoImage(root, a, gamma=2.2)",
       timed(lambda: vexraw.PhotoImage(root, a, gamma=2.2)), base, "Pillow")


def load_and_map():
    with vexraw.load(root, a) as kept:
        return kept.map()


report("vexraw.load(root, a) and .map() into a new photo", timed(load_and_map), base, "Pillow")
report("vexraw.PhotoImage(root, a, colormap='viridis'): load and map",
       timed(lambda: vexraw.PhotoImage(root, a, colormap="viridis")), base, "Pillow")
report("tkinter.PhotoImage(data=a.tobytes(), format='raw ...')", timed(format_read), base,
       "Pillow")
report("  vexraw.load(root, a) alone", timed(lambda: vexraw.load(root, a).close()))
fortran = np.asfortranarray(a)
report("  vexraw.load(root, np.asfortranarray(a))", timed(lambda: vexraw.load(root, fortran).close()))
report("  Tk's new zero-filled photo of that size (every path)",
       timed(lambda: tkinter.PhotoImage(master=root, width=size, height=size)), base, "Pillow")
# The two other parts of vexraw.PhotoImage: the copy of the array into a
# new Tcl byte array, and the format's read of a byte array already in
# Tcl into a new photo (the photo's allocation included).
direct = _tcl.direct(root.tk)
if direct is not None:
    report("  the copy of a into a new Tcl byte array",
           timed(lambda: (_tcl.put_bytes(root.tk, direct, a),
                          root.tk.call("set", "::vexraw::py::data", ""))))
    _tcl.put_bytes(root.tk, direct, a)
    root.tk.eval("set ::vexraw_bench_data $::vexraw::py::data; set ::vexraw::py::data {}")
    fmt = "raw -useheader 0 -uuencode 0 -width %d -height %d -pixeltype float" % (size, size)
    report("  the format's read of a byte array in Tcl into a new photo",
           timed(lambda: root.tk.eval("image create photo -data $::vexraw_bench_data "
                                      "-format {%s}" % fmt),
                 lambda made: root.tk.call("image", "delete", made)), base, "Pillow")
    root.tk.eval("unset ::vexraw_bench_data")

img = vexraw.load(root, a)
copy_source = bytearray(a.tobytes())
view = memoryview(copy_source)
copy = timed(lambda: bytes(view))
report("bytes copy of %d MiB" % (a.nbytes >> 20), copy)
report("img.samples()", timed(img.samples), copy, "the copy")
assert np.array_equal(img.samples(), a)
real_direct = _tcl.direct
_tcl.direct = lambda tk: None
report("vexraw.PhotoImage(root, a), bytes through tkinter", timed(lambda: vexraw.PhotoImage(root, a)),
       base, "Pillow")
report("img.samples(), bytes through tkinter", timed(img.samples), copy, "the copy")
_tcl.direct = real_direct
img.close()
root.destroy()
