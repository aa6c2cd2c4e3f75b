#!/usr/bin/python3
"""$d save against readers nobody here wrote: samples of every type kept by
vex::raw::load (from numpy's bytes) and saved as FITS and ENVI, read back
by astropy, fitsio and Spectral Python: the same values bit for bit, the dtype
each library gives them, the planes and channels where astropy's cubes and
ENVI's bands put them, FITS's first row at the bottom, the no-data value
as BLANK and as ENVI's data ignore value; the band names and wavelengths
of an ENVI cube as Spectral Python reads them back.

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter, numpy or both libraries are
missing; a class whose library is missing is skipped.
"""
import os
import unittest
import warnings

import tkfixture

tkinter, np = tkfixture.require("tkinter", "numpy")
fits = tkfixture.optional("astropy.io.fits")
fitsio = tkfixture.optional("fitsio")
envi = tkfixture.optional("spectral.io.envi")
tkfixture.require_any(astropy=fits, fitsio=fitsio, spectral=envi)

TYPES = tkfixture.PIXELTYPES
# Shapes (planes, rows, columns, channels).
SHAPES = [(1, 5, 7, 1), (3, 4, 5, 1), (1, 3, 4, 3), (2, 3, 2, 3), (1, 2, 3, 5)]


def pattern(dtype, shape):
    """Samples that tell each other apart to the bit: every byte varies,
    all-zero and all-one samples among them (NaNs with payloads, for
    floats)."""
    n = int(np.prod(shape)) * dtype.itemsize
    raw = ((np.arange(n, dtype=np.uint64) * 151 + 13) & 255).astype(np.uint8)
    raw[: 2 * dtype.itemsize] = [0] * dtype.itemsize + [255] * dtype.itemsize
    return raw.view(dtype).reshape(shape)


def bits(a):
    """The array's samples as unsigned integers of their width, in native order."""
    a = np.ascontiguousarray(a)
    return a.astype(a.dtype.newbyteorder("=")).view("u%d" % a.dtype.itemsize)


class Saved(tkfixture.TkCase):
    def save(self, values, name, *options):
        """Keeps the samples (planes, rows, columns, channels) and saves them to name."""
        d, h, w, c = values.shape
        path = os.path.join(self.dir.name, name)
        kept = self.root.tk.call(
            "vex::raw::load", "-data", values.astype(values.dtype.newbyteorder("=")).tobytes(),
            "-useheader", 0, "-width", w, "-height", h, "-depth", d, "-nchan", c,
            "-pixeltype", TYPES[values.dtype.str[1:]], *options)
        try:
            self.root.tk.call(kept, "save", path)
        finally:
            self.root.tk.call(kept, "destroy")
        return path


@unittest.skipIf(fits is None, "astropy is not installed")
class Fits(Saved):
    def test_every_type_and_shape(self):
        """astropy's array: planes' channels as its first axis, FITS's first
        row the picture's bottom, values and dtype those kept (unsigned and
        signed bytes through BZERO)."""
        for code in TYPES:
            for shape in SHAPES:
                with self.subTest(dtype=code, shape=shape):
                    values = pattern(np.dtype(code), shape)
                    path = self.save(values, "a_%s_%d_%d.fits" % (code, shape[0], shape[3]))
                    with fits.open(path) as hdul:
                        data = hdul[0].data
                        self.assertEqual(os.path.getsize(path) % 2880, 0)
                        self.assertEqual(data.dtype.newbyteorder("="), np.dtype(code))
                        d, h, w, c = shape
                        want = values.transpose(0, 3, 1, 2).reshape(d * c, h, w)[:, ::-1, :]
                        if d * c == 1:
                            want = want[0]
                        self.assertEqual(data.shape, want.shape)
                        np.testing.assert_array_equal(bits(data), bits(want))

    def test_blank_of_integers(self):
        """The no-data value as BLANK, stored as BZERO makes it; astropy
        shows the blanks of signed integers as NaN and keeps unsigned ones."""
        values = np.array([[[[7], [-3], [7]], [[0], [7], [1]]]], dtype="i2")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            with fits.open(self.save(values, "blank.fits", "-nodata", 7)) as hdul:
                self.assertEqual(hdul[0].header["BLANK"], 7)
                data = hdul[0].data
        np.testing.assert_array_equal(np.isnan(data), (values[0, ::-1, :, 0] == 7))
        unsigned = np.array([[[[65535], [1]], [[2], [65535]]]], dtype="u2")
        with fits.open(self.save(unsigned, "blank16.fits", "-nodata", 65535)) as hdul:
            self.assertEqual(hdul[0].header["BLANK"], 32767)
            self.assertEqual(hdul[0].header["BZERO"], 32768)
            np.testing.assert_array_equal(hdul[0].data, unsigned[0, ::-1, :, 0])


@unittest.skipIf(fitsio is None, "fitsio is not installed")
class FitsIo(Saved):
    def test_every_type_and_shape(self):
        """cfitsio's reading of the same files: the types and values kept."""
        for code in TYPES:
            for shape in SHAPES:
                with self.subTest(dtype=code, shape=shape):
                    values = pattern(np.dtype(code), shape)
                    data = fitsio.read(self.save(values, "io_%s_%d_%d.fits" % (code, shape[0], shape[3])))
                    self.assertEqual(data.dtype.newbyteorder("="), np.dtype(code))
                    d, h, w, c = shape
                    want = values.transpose(0, 3, 1, 2).reshape(d * c, h, w)[:, ::-1, :]
                    if d * c == 1:
                        want = want[0]
                    np.testing.assert_array_equal(bits(data), bits(want))


@unittest.skipIf(envi is None, "spectral is not installed")
class Envi(Saved):
    def test_every_type_and_shape(self):
        """Spectral Python's (rows, columns, bands): each plane's channels
        in turn as the bands, values and dtype those kept; int8, which ENVI
        lacks, is refused."""
        for code in TYPES:
            for shape in SHAPES:
                with self.subTest(dtype=code, shape=shape):
                    values = pattern(np.dtype(code), shape)
                    name = "e_%s_%d_%d.hdr" % (code, shape[0], shape[3])
                    if code == "i1":
                        with self.assertRaisesRegex(tkinter.TclError, "ENVI header cannot name int8"):
                            self.save(values, name)
                        continue
                    img = envi.open(self.save(values, name))
                    self.assertEqual(img.interleave, 2)  # bip
                    # load() would turn them into float32: the memory map keeps the type.
                    data = np.array(img.open_memmap(interleave="bip"))
                    d, h, w, c = shape
                    want = values.transpose(1, 2, 0, 3).reshape(h, w, d * c)
                    self.assertEqual(np.dtype(img.dtype).newbyteorder("="), np.dtype(code))
                    self.assertEqual(data.shape, want.shape)
                    np.testing.assert_array_equal(bits(data), bits(want))

    def test_band_names_and_wavelengths(self):
        """A cube Spectral Python writes with band names and wavelengths,
        loaded whole or with -bands and saved: Spectral reads back the
        names, wavelengths and samples of the bands saved, in their order."""
        values = pattern(np.dtype("f4"), (4, 5, 3))
        names = ["red band", "green", "blue"]
        lengths = [650.5, 550.0, 450.25]
        source = os.path.join(self.dir.name, "named.hdr")
        envi.save_image(source, values, interleave="bsq", force=True, metadata={
            "band names": names, "wavelength": lengths, "wavelength units": "nm"})
        tk = self.root.tk
        for n, bands in enumerate([None, (2, 0, 1), (1,)]):
            with self.subTest(bands=bands):
                kept = tk.call("vex::raw::load", source, *(("-bands", bands) if bands else ()))
                saved = os.path.join(self.dir.name, "named_%d.hdr" % n)
                try:
                    tk.call(kept, "save", saved)
                finally:
                    tk.call(kept, "destroy")
                chosen = list(bands) if bands else [0, 1, 2]
                img = envi.open(saved)
                self.assertEqual(img.metadata["band names"], [names[i] for i in chosen])
                self.assertEqual([float(w) for w in img.metadata["wavelength"]],
                                 [lengths[i] for i in chosen])
                self.assertEqual(img.metadata["wavelength units"], "nm")
                data = np.array(img.open_memmap(interleave="bip"))
                np.testing.assert_array_equal(bits(data), bits(values[:, :, chosen]))

    def test_data_ignore_value(self):
        values = np.array([[[[-9999.5], [1.5]], [[2.0], [-9999.5]]]], dtype="f4")
        img = envi.open(self.save(values, "nodata.hdr", "-nodata", -9999.5))
        self.assertEqual(float(img.metadata["data ignore value"]), -9999.5)


if __name__ == "__main__":
    unittest.main(verbosity=1)
