#!/usr/bin/python3
"""map's curves (-stretch) and ranges (-range zscale) against astropy's
stretches and ZScaleInterval, on real-looking images: a field of point
sources over noise with NaN and infinities (float), a fluorescence image
(16-bit), a log-normal radar scene (float).

The picture astropy's stretch gives over the format's normalisation is
rounded as the format rounds (trunc(255 y + 0.5)); the format's picture
must be that one at every pixel, or one step from it where the curve's
value lies so close to a rounding boundary that the table (its entries in
single precision, interpolated between nodes) falls on the other side:
test_differences_lie_at_boundaries says how close.

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter, numpy or astropy is missing.
"""
import os
import sys
import unittest

import tkfixture

tkinter, np, _ = tkfixture.require("tkinter", "numpy", "astropy.visualization")
from astropy.visualization import (AsinhStretch, HistEqStretch, LinearStretch,  # noqa: E402
                                   LogStretch, SinhStretch, SqrtStretch, SquaredStretch,
                                   ZScaleInterval)

HOST = "Intel" if sys.byteorder == "little" else "Motorola"

# How near a rounding boundary (in steps of 8 bits) a pixel one step off
# must lie: the table's error is about 1e-6 of the full scale.
BOUNDARY = 2e-3


def galaxy_field(rng, h=192, w=256):
    """Point sources of log-uniform flux over sky noise, with NaN and infinities."""
    y, x = np.mgrid[0:h, 0:w]
    img = rng.normal(100.0, 5.0, (h, w))
    for _ in range(40):
        cx, cy = rng.uniform(0, w), rng.uniform(0, h)
        flux, sigma = 10 ** rng.uniform(1.5, 4.5), rng.uniform(0.8, 3.0)
        img += flux * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * sigma ** 2))
    img = img.astype(np.float32)
    img[rng.integers(0, h, 30), rng.integers(0, w, 30)] = np.nan
    img[3, 5], img[10, 200] = np.inf, -np.inf
    return img


def fluorescence(rng, h=160, w=200):
    """Cells over a dim background, photon noise, 16 bits."""
    y, x = np.mgrid[0:h, 0:w]
    signal = np.full((h, w), 180.0)
    for _ in range(25):
        cx, cy, r = rng.uniform(0, w), rng.uniform(0, h), rng.uniform(4, 14)
        signal += rng.uniform(300, 3500) * np.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * r ** 2))
    return rng.poisson(signal).clip(0, 65535).astype(np.uint16)


def radar(rng, h=128, w=256):
    """Log-normal speckle over a scene of a few patches."""
    scene = np.ones((h, w))
    scene[20:70, 30:120] = 8.0
    scene[80:120, 150:240] = 0.2
    return (scene * rng.lognormal(0.0, 1.0, (h, w))).astype(np.float32)


def write_raw(path, array):
    h, w = array.shape
    kind = "short" if array.dtype == np.uint16 else "float"
    header = ("Magic=RAW\nWidth=%d\nHeight=%d\nNumChan=1\nByteOrder=%s\n"
              "ScanOrder=TopDown\nPixelType=%s\n" % (w, h, HOST, kind))
    with open(path, "wb") as f:
        f.write(header.encode("ascii"))
        f.write(array.tobytes())


def normalised(array, lo, hi):
    """The format's normalised samples (float32), as its curve is looked up
    with: floats v * scale + offset clipped to 0..1 in single precision,
    shorts to 0..65535 truncated, then over 65535. NaN and -Inf 0, +Inf 1."""
    f32 = np.float32
    if array.dtype == np.uint16:
        scale = f32(65535.0) / (f32(hi) - f32(lo))
        offset = f32(0.0) - f32(lo) * scale
        r = array.astype(f32) * scale + offset
        r = np.where(r > 0, r, f32(0))
        r = np.where(r < f32(65535), r, f32(65535))
        return (np.trunc(r).astype(np.float64) / 65535.0).astype(f32)
    scale = f32(1.0) / (f32(hi) - f32(lo))
    offset = f32(0.0) - f32(lo) * scale
    with np.errstate(invalid="ignore"):
        r = array * scale + offset
        r = np.where(r < 0, f32(0), r)
        r = np.where(r > 1, f32(1), r)
    r = np.where(array == np.inf, f32(1), r)
    r = np.where(np.isnan(array) | (array == -np.inf), f32(0), r)
    return r.astype(f32)


def read_ppm(path):
    """The red plane of a PPM file as Tk writes it: P6, width height, 255."""
    with open(path, "rb") as f:
        magic, size, depth, data = f.read().split(b"\n", 3)
    w, h = (int(v) for v in size.split())
    return np.frombuffer(data, np.uint8).reshape(h, w, 3)[:, :, 0].astype(int)


def segment_of(x):
    """The segment of the format's curve table that each normalised x
    (float32, 0..1) falls in: 0 below 2^-32, else its exponent and upper
    10 mantissa bits."""
    bits = np.asarray(x, np.float32).view(np.uint32).astype(np.int64)
    low = 0x2F800000
    return np.where(bits < low, 0, ((bits - low) >> 13) + 1)


def to_bytes(y):
    return np.clip(np.trunc(y * 255.0 + 0.5), 0, 255).astype(int)


class Stretches(tkfixture.TkCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        rng = np.random.default_rng(23)
        cls.images = {"galaxies": galaxy_field(rng), "fluorescence": fluorescence(rng),
                      "radar": radar(rng)}
        cls.kept = {}
        for name, array in cls.images.items():
            path = os.path.join(cls.dir.name, name + ".raw")
            write_raw(path, array)
            cls.kept[name] = cls.root.tk.call("vex::raw::load", path)

    @classmethod
    def tearDownClass(cls):
        for d in cls.kept.values():
            cls.root.tk.call(d, "destroy")
        super().tearDownClass()

    def mapped(self, name, *options):
        """The grey picture of map with the options, read back from a PPM file."""
        photo = tkinter.PhotoImage()
        self.root.tk.call(self.kept[name], "map", photo, *options)
        path = os.path.join(self.dir.name, "out.ppm")
        photo.write(path, format="ppm")
        return read_ppm(path)

    def range_of(self, name, rule):
        array = self.images[name]
        finite = array[np.isfinite(array)]
        if rule == "zscale":
            lo, hi = ZScaleInterval().get_limits(array)
        else:
            lo, hi = finite.min(), finite.max()
        return float(np.float32(lo)), float(np.float32(hi))

    def oracle(self, name, stretch, rule="minmax"):
        """astropy's curve over the format's normalisation, in double precision."""
        array = self.images[name]
        lo, hi = self.range_of(name, rule)
        x = normalised(array, lo, hi)
        if stretch == "histeq":
            curve = HistEqStretch(x[np.isfinite(array)])
        else:
            curve = {"linear": LinearStretch(), "log": LogStretch(), "sqrt": SqrtStretch(),
                     "square": SquaredStretch(), "asinh": AsinhStretch(),
                     "sinh": SinhStretch()}[stretch]
        y = curve(x.astype(np.float64))
        y = np.where(np.isnan(array) | (array == -np.inf), 0.0, y)
        return y

    def slack(self, name, stretch, rule):
        """How far from a boundary (in steps) each pixel may lie and still
        round the other way: BOUNDARY, and under histeq also the rise of the
        curve over the samples within the pixel's segment of the table,
        which the table draws as one straight line (each sample raises the
        empirical curve by 1 / (n - 1))."""
        if stretch != "histeq" or self.images[name].dtype == np.uint16:
            return BOUNDARY
        array = self.images[name]
        lo, hi = self.range_of(name, rule)
        x = normalised(array, lo, hi)
        knots = x[np.isfinite(array)]
        counts = np.bincount(segment_of(knots), minlength=32771)
        return BOUNDARY + counts[segment_of(x)] / (knots.size - 1) * 255.0

    def check(self, name, stretch, rule="minmax"):
        y = self.oracle(name, stretch, rule)
        expected = to_bytes(y)
        if stretch == "linear" and self.images[name].dtype == np.uint16:
            # Shorts without a curve show the upper 8 bits of their
            # normalised value, as they always have.
            lo, hi = self.range_of(name, rule)
            n = np.rint(normalised(self.images[name], lo, hi).astype(np.float64) * 65535)
            expected = n.astype(int) >> 8
        got = self.mapped(name, "-stretch", stretch, "-range", rule)
        diff = np.abs(got - expected)
        where = np.argwhere(diff > 0)
        self.assertLessEqual(diff.max(), 1, "%s %s %s" % (name, stretch, rule))
        t = y * 255.0 + 0.5
        slack = np.broadcast_to(self.slack(name, stretch, rule), y.shape)
        off = diff > 0
        self.assertTrue(np.all(np.abs(t[off] - np.rint(t[off])) < slack[off]),
                        "%s %s: %d pixels one step off away from a boundary, first at %s"
                        % (name, stretch, len(where), where[:3].tolist()))
        return int((diff > 0).sum())

    def test_curves_over_the_measured_range(self):
        """Every curve, every image, at every pixel."""
        for name in self.images:
            for stretch in ("linear", "log", "sqrt", "square", "asinh", "sinh", "histeq"):
                with self.subTest(image=name, stretch=stretch):
                    self.check(name, stretch)

    def test_curves_over_zscale(self):
        """zscale clips much of each image to its ends, which histeq counts as knots."""
        for name in self.images:
            for stretch in ("linear", "log", "asinh", "histeq"):
                with self.subTest(image=name, stretch=stretch):
                    self.check(name, stretch, "zscale")

    def test_linear_is_the_mapping_without_a_curve(self):
        for name in self.images:
            with self.subTest(image=name):
                np.testing.assert_array_equal(self.mapped(name, "-stretch", "linear"),
                                              self.mapped(name))
                np.testing.assert_array_equal(
                    self.mapped(name, "-stretch", "linear", "-gamma", 2.2),
                    self.mapped(name, "-gamma", 2.2))

    def test_differences_lie_at_boundaries(self):
        """The pixels one step off are few, and each lies within BOUNDARY of a
        rounding boundary (check asserts it): the curve's value in the table's
        single precision is within about 1e-6 of astropy's double."""
        total = sum(self.check(name, s) for name in self.images
                    for s in ("log", "sqrt", "asinh", "sinh", "square"))
        pixels = sum(a.size for a in self.images.values()) * 5
        self.assertLess(total, pixels // 1000)

    def test_zscale_values(self):
        """$d zscale against ZScaleInterval's limits."""
        for name, array in self.images.items():
            with self.subTest(image=name):
                lo, hi = ZScaleInterval().get_limits(array)
                got = [float(v) for v in self.root.tk.splitlist(
                    self.root.tk.call(self.kept[name], "zscale"))]
                np.testing.assert_allclose(got, [lo, hi], rtol=1e-9, atol=1e-9)

    def test_parameters(self):
        """-stretchparam reaches the curve: astropy's with the same a."""
        cases = [("log", 10.0, LogStretch(10.0)), ("asinh", 0.5, AsinhStretch(0.5)),
                 ("sinh", 0.9, SinhStretch(0.9))]
        for stretch, a, curve in cases:
            with self.subTest(stretch=stretch, a=a):
                array = self.images["radar"]
                lo, hi = self.range_of("radar", "minmax")
                y = curve(normalised(array, lo, hi).astype(np.float64))
                got = self.mapped("radar", "-stretch", stretch, "-stretchparam", a)
                diff = np.abs(got - to_bytes(y))
                self.assertLessEqual(diff.max(), 1)
                t = y[diff > 0] * 255.0 + 0.5
                self.assertTrue(np.all(np.abs(t - np.rint(t)) < BOUNDARY))

    def test_the_format_reads_as_map_maps(self):
        """The format's -stretch gives map's picture."""
        for name in ("galaxies", "fluorescence"):
            for stretch in ("log", "sqrt", "asinh", "histeq"):
                with self.subTest(image=name, stretch=stretch):
                    path = os.path.join(self.dir.name, name + ".raw")
                    photo = tkinter.PhotoImage(file=path, format="raw -stretch " + stretch)
                    out = os.path.join(self.dir.name, "read.ppm")
                    photo.write(out, format="ppm")
                    np.testing.assert_array_equal(read_ppm(out),
                                                  self.mapped(name, "-stretch", stretch))

    def test_histeq_of_few_values_each_many_times(self):
        """Images of few values, each many times (counts of photons as int16
        and int8, through the float rule; floats rounded to whole numbers):
        histeq's curve jumps at each value, inside a segment of the table,
        by the value's share of the samples. Every pixel is astropy's byte,
        over the measured range and over a percentile range that clips."""
        rng = np.random.default_rng(41)
        images = {"int16": (rng.poisson(8, (120, 160)) - 3).astype(np.int16),
                  "int16 wider": (rng.poisson(300, (120, 160)) - 100).astype(np.int16),
                  "int8": rng.poisson(8, (120, 160)).astype(np.int8),
                  "float": np.round(rng.normal(0.0, 3.0, (120, 160))).astype(np.float32)}
        for kind, array in images.items():
            h, w = array.shape
            d = self.root.tk.call("vex::raw::load", "-data", array.tobytes(), "-useheader", 0,
                                  "-width", w, "-height", h, "-pixeltype",
                                  "float" if kind == "float" else kind.split()[0],
                                  "-byteorder", HOST, "-uuencode", 0)
            self.kept["few " + kind] = d
            self.images["few " + kind] = array.astype(np.float32)
            try:
                for rule in ("minmax", "percentile 5 95"):
                    with self.subTest(image=kind, range=rule):
                        finite = array.astype(np.float64)
                        if rule == "minmax":
                            lo, hi = float(finite.min()), float(finite.max())
                        else:
                            lo, hi = (float(self.root.tk.call(d, "percentile", p))
                                      for p in (5, 95))
                        x = normalised(array.astype(np.float32), lo, hi)
                        y = HistEqStretch(x)(x.astype(np.float64))
                        got = self.mapped("few " + kind, "-stretch", "histeq", "-range",
                                          rule)
                        diff = np.abs(got - to_bytes(y))
                        self.assertEqual(diff.max(), 0, "%d pixels off" % (diff > 0).sum())
            finally:
                del self.kept["few " + kind], self.images["few " + kind]
                self.root.tk.call(d, "destroy")


if __name__ == "__main__":
    unittest.main(verbosity=1)
