#!/usr/bin/python3
"""The kept samples of 64-bit integers and of FITS's scaled values, through
the vexraw package: FITS files written by astropy (BITPIX 64, unsigned
64-bit by BZERO 2^63, BITPIX 32 with BSCALE 0.001) and NRRD files of
int64 and uint64 built here, with values beyond 2^53 where a double would
round them. value and samples are compared with numpy exactly, stats and
percentile with numpy's figures (the extremes and ranks exactly, the mean
and deviation in double), and map with the format's read of the file.

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter or numpy is missing; the FITS
cases are skipped without astropy.
"""
import os
import unittest
import warnings

import tkfixture

tkinter, np = tkfixture.require("tkinter", "numpy")
fits = tkfixture.optional("astropy.io.fits")
vexraw = tkfixture.vexraw()

# Values no double holds, and the ends of each range.
INT64 = np.array([[2 ** 62 + 1, -(2 ** 62) - 3, 2 ** 53 + 1, -1],
                  [2 ** 63 - 1, -(2 ** 63), 9007199254740993, 123456789012345679]], np.int64)
UINT64 = np.array([[2 ** 64 - 1, 2 ** 63 + 1, 2 ** 53 + 1, 0],
                   [2 ** 63 - 1, 18446744073709551557, 3, 2 ** 60 + 2 ** 36 + 1]], np.uint64)


class Exact(tkfixture.TkCase):
    def nrrd(self, values):
        path = self.path("v.nrrd")
        kind = {"i8": "int64", "u8": "uint64"}[values.dtype.str[1:]]
        with open(path, "wb") as f:
            f.write(("NRRD0004\ntype: %s\ndimension: 2\nsizes: %d %d\nendian: big\n"
                     "encoding: raw\n\n" % (kind, values.shape[1], values.shape[0])).encode())
            f.write(values.astype(values.dtype.newbyteorder(">")).tobytes())
        return path

    def same_map(self, path):
        """The format's pixels of the file, and those map shows of its kept samples."""
        tk = self.root.tk
        a = tk.call("image", "create", "photo", "-file", path, "-format", "raw")
        b = tk.call("image", "create", "photo")
        try:
            with vexraw.load(self.root, path) as kept:
                kept.map(b)
            return tk.call(a, "data"), tk.call(b, "data")
        finally:
            tk.call("image", "delete", a, b)

    def check(self, path, want):
        """The kept samples of a file against want (rows from the top)."""
        with vexraw.load(self.root, path) as kept:
            self.assertEqual(kept.dtype, want.dtype.newbyteorder("="))
            got = kept.samples()
            np.testing.assert_array_equal(got, want)
            self.assertTrue(all(kept.value(x, y) == int(want[y, x]) if want.dtype.kind in "iu"
                                else kept.value(x, y) == float(want[y, x])
                                for y in range(want.shape[0]) for x in range(want.shape[1])))
            s = kept.stats()
            finite = want[np.isfinite(want)] if want.dtype.kind == "f" else want.ravel()
            self.assertEqual(s["min"], finite.min())
            self.assertEqual(s["max"], finite.max())
            self.assertEqual(s["count"], finite.size)
            wide = finite.astype(np.float64)
            # Within a few roundings of the largest magnitude.
            scale = 1e-13 * np.max(np.abs(wide))
            self.assertLess(abs(s["mean"] - np.mean(wide)), scale)
            self.assertLess(abs(s["stddev"] - np.std(wide)), scale)
            # The ends are samples, exactly; between ranks a value in double.
            self.assertEqual(kept.percentile(0), finite.min())
            self.assertEqual(kept.percentile(100), finite.max())
            for p in (25, 50, 90):
                self.assertLess(abs(kept.percentile(p) - np.percentile(wide, p)), scale)
        a, b = self.same_map(path)
        self.assertEqual(a, b)

    def test_nrrd_int64_and_uint64(self):
        for values in (INT64, UINT64):
            with self.subTest(dtype=values.dtype):
                self.check(self.nrrd(values), values)

    @unittest.skipIf(fits is None, "astropy missing")
    def test_fits_bitpix_64_and_uint64_by_bzero(self):
        for values in (INT64, UINT64):
            with self.subTest(dtype=values.dtype):
                path = self.path("v.fits")
                fits.PrimaryHDU(values).writeto(path)
                with fits.open(path) as f:
                    self.assertEqual(f[0].header["BITPIX"], 64)
                    if values.dtype.kind == "u":
                        self.assertEqual(f[0].header["BZERO"], 2 ** 63)
                back = fits.getdata(path)
                np.testing.assert_array_equal(back, values)
                # FITS's first row is the bottom one.
                self.check(path, back[::-1])

    @unittest.skipIf(fits is None, "astropy missing")
    def test_fits_bitpix_32_scaled_by_0_001(self):
        stored = np.array([[-2 ** 31, 123456789, 7, -1], [2 ** 31 - 1, 0, -123456789, 42]],
                          np.int32)
        path = self.path("scaled.fits")
        hdu = fits.PrimaryHDU(stored)
        hdu.header["BSCALE"] = 0.001
        hdu.header["BZERO"] = 0.0
        hdu.writeto(path)
        raw = fits.getdata(path, do_not_scale_image_data=True)
        np.testing.assert_array_equal(raw, stored)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            back = fits.getdata(path)
        want = (0.0 + 0.001 * raw.astype(np.float64))[::-1]
        np.testing.assert_array_equal(back[::-1], want)
        self.check(path, want)
        # 123456.789 needs more than a float's 24 bits.
        self.assertNotEqual(float(np.float32(want[1, 1])), want[1, 1])
        facts = vexraw.info(self.root, path)
        self.assertEqual(facts["pixeltype"], "int32")

    @unittest.skipIf(fits is None, "astropy missing")
    def test_fits_blank_of_64_bit_integers(self):
        """BLANK of 2^63 - 1 and 2^53 + 1 (and 2^64 - 1 under BZERO 2^63) in
        files astropy writes: the samples equal to it exactly are no data,
        their neighbours of the same double are not; save writes the same
        BLANK, which astropy reads back."""
        cases = (
            (np.array([[2 ** 63 - 1, 5], [2 ** 63 - 2, 2 ** 63 - 1]], np.int64), 2 ** 63 - 1),
            (np.array([[2 ** 53, 2 ** 53 + 1], [2 ** 53, 3]], np.int64), 2 ** 53 + 1),
            (np.array([[2 ** 64 - 1, 2 ** 64 - 2], [7, 2 ** 64 - 1]], np.uint64), 2 ** 64 - 1),
        )
        for values, blank in cases:
            with self.subTest(dtype=values.dtype, blank=blank):
                path = self.path("blank.fits")
                hdu = fits.PrimaryHDU(values)
                # The stored integer: unsigned values are stored offset by BZERO.
                stored = blank - 2 ** 63 if values.dtype.kind == "u" else blank
                hdu.header["BLANK"] = stored
                hdu.writeto(path)
                with fits.open(path, do_not_scale_image_data=True) as f:
                    self.assertEqual(f[0].header["BLANK"], stored)
                marked = values == np.array(blank, values.dtype)
                rest = values[~marked]
                with vexraw.load(self.root, path) as kept:
                    s = kept.stats()
                    self.assertEqual(s["nodata"], int(marked.sum()))
                    self.assertEqual(s["count"], rest.size)
                    self.assertEqual(s["min"], rest.min())
                    self.assertEqual(s["max"], rest.max())
                    out = self.path("saved.fits")
                    self.root.tk.call(kept.name, "save", out)
                with fits.open(out, do_not_scale_image_data=True) as f:
                    self.assertEqual(f[0].header["BLANK"], stored)
                a, b = self.same_map(path)
                self.assertEqual(a, b)


    @unittest.skipIf(fits is None, "astropy missing")
    def test_saved_fits_read_by_astropy(self):
        """$d save of kept int64, uint64 and scaled (float64) samples: astropy
        reads back the very values."""
        scaled = self.path("s.fits")
        hdu = fits.PrimaryHDU(np.array([[-2 ** 31, 123456789, 7]], np.int32))
        hdu.header["BSCALE"] = 0.001
        hdu.writeto(scaled)
        for source in (self.nrrd(INT64), self.nrrd(UINT64), scaled):
            with self.subTest(source=os.path.basename(source)):
                out = self.path("saved.fits")
                with vexraw.load(self.root, source) as kept:
                    want = kept.samples().copy()
                    self.root.tk.call(kept.name, "save", out)
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    back = fits.getdata(out)
                self.assertEqual(back.dtype.newbyteorder("="), want.dtype)
                np.testing.assert_array_equal(back[::-1], want)


if __name__ == "__main__":
    unittest.main()
