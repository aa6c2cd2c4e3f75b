#!/usr/bin/python3
"""vex::raw from Python's tkinter: the "raw" photo format through
PhotoImage, and the interface commands through tk.call, with numpy arrays
shown through load -data ... map and read back through samples.

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter or numpy is missing.
"""
import os
import sys
import unittest

import tkfixture

tkinter, np = tkfixture.require("tkinter", "numpy")

HOST = "Intel" if sys.byteorder == "little" else "Motorola"


def raw_file(path, array, scan="TopDown"):
    """Writes a float32 array (h x w) as a RAW file in host byte order."""
    h, w = array.shape
    header = ("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=1\nByteOrder=%s\n"
              "ScanOrder=%s\nPixelType=float\n" % (w, h, HOST, scan))
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(array.astype(np.float32).tobytes())


def float_rule(values, lo, hi):
    """The 8-bit values of the float rule without gamma, in double precision."""
    n = np.clip((values.astype(np.float64) - lo) / (hi - lo), 0.0, 1.0)
    return np.floor(n * 255 + 0.5).astype(int)


class Interface(tkfixture.TkCase):
    def reds(self, photo):
        w, h = photo.width(), photo.height()
        return np.array([[photo.get(x, y)[0] for x in range(w)] for y in range(h)])

    def rgb(self, photo):
        w, h = photo.width(), photo.height()
        return [[tuple(photo.get(x, y)) for x in range(w)] for y in range(h)]

    def test_photoimage_reads_the_format(self):
        """PhotoImage(file=..., format="raw ...") maps as the float rule says."""
        values = np.array([[0.0, 1.0, 2.5, 4.0], [5.5, 7.5, 9.25, 10.0]], dtype=np.float32)
        path = os.path.join(self.dir.name, "grey.raw")
        raw_file(path, values)
        plain = tkinter.PhotoImage(file=path, format="raw")
        np.testing.assert_array_equal(self.reds(plain), float_rule(values, 0.0, 10.0))
        # With a gamma the picture is the one the interface maps.
        gamma = tkinter.PhotoImage(file=path, format="raw -gamma 2.2")
        data = self.root.tk.call("vex::raw::load", path)
        mapped = tkinter.PhotoImage()
        self.root.tk.call(data, "map", mapped, "-gamma", 2.2)
        self.assertEqual(self.rgb(gamma), self.rgb(mapped))
        self.assertGreater(self.reds(gamma)[0, 1], self.reds(plain)[0, 1])
        self.root.tk.call(data, "destroy")

    def test_info_and_stats_through_tk_call(self):
        values = np.arange(12, dtype=np.float32).reshape(3, 4)
        values[1, 1] = np.nan
        path = os.path.join(self.dir.name, "stats.raw")
        raw_file(path, values, scan="BottomUp")
        info = self.root.tk.splitlist(self.root.tk.call("vex::raw::info", path))
        facts = dict(zip(info[::2], info[1::2]))
        self.assertEqual(int(facts["width"]), 4)
        self.assertEqual(str(facts["scanorder"]), "BottomUp")
        self.assertEqual(int(facts["databytes"]), 48)
        data = self.root.tk.call("vex::raw::load", path)
        stats = self.root.tk.splitlist(self.root.tk.call(data, "stats"))
        s = dict(zip(map(str, stats[::2]), stats[1::2]))
        finite = values[~np.isnan(values)]
        self.assertEqual(float(s["min"]), finite.min())
        self.assertEqual(float(s["max"]), finite.max())
        self.assertAlmostEqual(float(s["mean"]), finite.astype(np.float64).mean(), places=12)
        self.assertEqual(int(s["nan"]), 1)
        # BottomUp: the first stored row shows at the bottom.
        self.assertEqual(float(self.root.tk.call(data, "value", 0, 2)), 0.0)
        self.root.tk.call(data, "destroy")

    def test_numpy_array_shown_and_read_back(self):
        """A computed array through load -data ... map with a colour map,
        and back through samples, unchanged."""
        rng = np.random.default_rng(5)
        array = rng.normal(size=(30, 40)).astype(np.float32)
        array[3, 4] = np.inf
        array[5, 6] = np.nan
        data = self.root.tk.call("vex::raw::load", "-data", array.tobytes(), "-useheader", 0,
                                 "-width", 40, "-height", 30, "-pixeltype", "float",
                                 "-byteorder", HOST)
        back = np.frombuffer(self.root.tk.call(data, "samples"), dtype=np.float32).reshape(30, 40)
        np.testing.assert_array_equal(back, array)
        self.assertEqual(back.tobytes(), array.tobytes())
        photo = tkinter.PhotoImage()
        self.root.tk.call(data, "map", photo, "-colormap", "viridis", "-nancolor", "#ff00ff",
                          "-min", -1, "-max", 1)
        self.assertEqual((photo.width(), photo.height()), (40, 30))
        colours = self.rgb(photo)
        self.assertEqual(colours[5][6], (255, 0, 255))      # NaN
        self.assertEqual(colours[3][4], (253, 231, 37))     # +Inf: the top of viridis
        low = np.unravel_index(np.argmin(np.where(np.isfinite(array), array, 9)), array.shape)
        self.assertEqual(colours[low[0]][low[1]], (68, 1, 84))  # below -1: the bottom
        # A region of the samples: rows top first, as numpy slices them.
        part = np.frombuffer(self.root.tk.call(data, "samples", "-region", "2 3 7 9"),
                             dtype=np.float32).reshape(6, 5)
        np.testing.assert_array_equal(part, array[3:9, 2:7])
        self.root.tk.call(data, "destroy")

    def test_integer_arrays_of_the_wider_types(self):
        for dtype, word in ((np.int16, "int16"), (np.int32, "int32"), (np.uint32, "uint32"),
                            (np.float64, "double")):
            array = (np.arange(24).reshape(4, 6) * 1000 - 9000).astype(dtype)
            data = self.root.tk.call("vex::raw::load", "-data", array.tobytes(), "-useheader", 0,
                                     "-width", 6, "-height", 4, "-pixeltype", word,
                                     "-byteorder", HOST)
            back = np.frombuffer(self.root.tk.call(data, "samples"), dtype=dtype).reshape(4, 6)
            np.testing.assert_array_equal(back, array)
            photo = tkinter.PhotoImage()
            self.root.tk.call(data, "map", photo)
            lo, hi = float(array.min()), float(array.max())
            np.testing.assert_array_equal(self.reds(photo), float_rule(array, lo, hi), word)
            self.root.tk.call(data, "destroy")


    def test_stats_of_doubles_far_from_one(self):
        """stats of doubles whose sums or squares leave the double range agree
        with numpy's figures of the samples scaled by a power of two."""
        rng = np.random.default_rng(20)
        big = rng.standard_normal((37, 23)) * 1e307
        big[::5, ::3] = 1.7976931348623157e308
        big[1::7, ::4] = -1.7976931348623157e308
        tiny = rng.standard_normal((19, 31)) * 1e-200
        tiny[3, :] = 5e-324
        mixed = rng.standard_normal((3, 401)) * 1e300
        mixed[0, 0], mixed[1, 7], mixed[2, 9] = np.nan, np.inf, -np.inf
        mixed[1, 100:200] = 1e308
        for name, array in (("big", big), ("tiny", tiny), ("mixed", mixed)):
            h, w = array.shape
            data = self.root.tk.call("vex::raw::load", "-data", array.tobytes(), "-useheader", 0,
                                     "-width", w, "-height", h, "-pixeltype", "double",
                                     "-byteorder", HOST)
            stats = self.root.tk.splitlist(self.root.tk.call(data, "stats"))
            s = dict(zip(map(str, stats[::2]), stats[1::2]))
            finite = array[np.isfinite(array)]
            scale = 2.0 ** -np.frexp(np.abs(finite).max())[1]
            mean = np.mean(finite * scale) / scale
            std = np.std(finite * scale) / scale
            with np.errstate(over="ignore", under="ignore", invalid="ignore"):
                # The samples as they are overflow or underflow in numpy too.
                self.assertFalse(np.isclose(np.std(finite), std, rtol=1e-3, atol=0), name)
            self.assertEqual(float(s["min"]), finite.min(), name)
            self.assertEqual(float(s["max"]), finite.max(), name)
            self.assertEqual(int(s["count"]), finite.size, name)
            self.assertLessEqual(abs(float(s["mean"]) - mean), 1e-14 * np.abs(finite).max(), name)
            self.assertLessEqual(abs(float(s["stddev"]) - std), 1e-14 * std, name)
            self.root.tk.call(data, "destroy")

if __name__ == "__main__":
    unittest.main(verbosity=2)
