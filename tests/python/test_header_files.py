#!/usr/bin/python3
"""Files written by programs nobody here wrote, read through the real Tk and
through the interface: FITS by astropy and fitsio in every BITPIX, with
BZERO/BSCALE, BLANK, cubes and extensions; ENVI by Spectral Python in each
interleave and data type. What the format shows of each is compared with
what it shows of the values the writing library reads back from the same
file, laid out as a headerless file of those values (FITS rows bottom-first,
flipped here; 64-bit integers and scaled values as their nearest floats);
the interface's kept samples are compared with those values themselves
(64-bit integers exactly).

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter, numpy or all three libraries are
missing; a class whose library is missing is skipped.
"""
import unittest
import warnings

import tkfixture

tkinter, np = tkfixture.require("tkinter", "numpy")
fits = tkfixture.optional("astropy.io.fits")
fitsio = tkfixture.optional("fitsio")
envi = tkfixture.optional("spectral.io.envi")
tkfixture.require_any(astropy=fits, fitsio=fitsio, spectral=envi)

PIXELTYPES = tkfixture.PIXELTYPES


class Files(tkfixture.TkCase):
    def photo(self, path, options=""):
        """The photo's pixels of a file read by the format."""
        tk = self.root.tk
        name = tk.call("image", "create", "photo", "-file", path, "-format", "raw " + options)
        try:
            return tk.call(name, "data")
        finally:
            tk.call("image", "delete", name)

    def expected(self, values, options=""):
        """The pixels the format shows of the values (rows x columns, or
        x channels, top row first) laid out without a header: 64-bit
        integers as their nearest floats (one rounding, not two through a double)."""
        values = np.ascontiguousarray(values)
        if values.dtype.kind in "iu" and values.dtype.itemsize == 8:
            values = values.astype(np.float32)
        code = values.dtype.newbyteorder("=").str[1:]
        nchan = values.shape[2] if values.ndim == 3 else 1
        path = self.path("expected.bin")
        with open(path, "wb") as f:
            f.write(values.astype(values.dtype.newbyteorder("=")).tobytes())
        return self.photo(path, "-useheader 0 -width %d -height %d -nchan %d -pixeltype %s %s"
                          % (values.shape[1], values.shape[0], nchan, PIXELTYPES[code], options))

    def info(self, path, *options):
        tk = self.root.tk
        words = tk.splitlist(tk.call("vex::raw::info", path, *options))
        return {str(k): v for k, v in zip(words[::2], words[1::2])}

    def kept(self, path, *options):
        """The interface's kept samples of a file, as numpy values, top row first."""
        tk = self.root.tk
        name = tk.call("vex::raw::load", path, *options)
        try:
            facts = tk.splitlist(tk.call(name, "info"))
            facts = {str(k): str(v) for k, v in zip(facts[::2], facts[1::2])}
            raw = tk.call(name, "samples")
            if isinstance(raw, str):
                raw = raw.encode("latin-1")
            codes = {"byte": "u1", "int8": "i1", "short": "u2", "int16": "i2", "int32": "i4",
                     "uint32": "u4", "int64": "i8", "uint64": "u8", "float": "f4",
                     "double": "f8"}
            a = np.frombuffer(bytes(raw), dtype=np.dtype(codes[facts["pixeltype"]]))
            a = a.reshape(int(facts["height"]), int(facts["width"]), -1)
            if facts["scanorder"] == "BottomUp":
                a = a[::-1]
            return a[..., 0] if a.shape[2] == 1 else a
        finally:
            tk.call("rename", name, "")


def ramp(shape, dtype, lo, hi):
    """Values spread over lo..hi, of the type, in the shape."""
    n = int(np.prod(shape))
    v = np.linspace(lo, hi, n)
    return v.astype(dtype).reshape(shape)


@unittest.skipIf(fits is None, "astropy missing")
class AstropyFits(Files):
    CASES = [("u1", 0, 255), ("i1", -128, 127), ("i2", -32768, 32767), ("u2", 0, 65535),
             ("i4", -2 ** 31, 2 ** 31 - 1), ("u4", 0, 2 ** 32 - 1),
             ("i8", -2 ** 62, 2 ** 62), ("u8", 0, 2 ** 63), ("f4", -1e3, 1e3), ("f8", -1e30, 1e30)]

    def test_every_bitpix(self):
        for code, lo, hi in self.CASES:
            with self.subTest(type=code):
                data = ramp((5, 7), np.dtype(code), lo, hi)
                path = self.path("img.fits")
                fits.PrimaryHDU(data).writeto(path)
                back = fits.getdata(path)
                self.assertEqual(self.photo(path), self.expected(back[::-1]))
                self.assertEqual(str(self.info(path)["header"]), "fits")
                kept = self.kept(path)
                self.assertEqual(kept.dtype, back.dtype.newbyteorder("="))
                np.testing.assert_array_equal(kept, back)

    def test_bzero_bscale_scaled_values(self):
        data = ramp((4, 6), np.float64, -50.0, 70.0)
        path = self.path("scaled.fits")
        hdu = fits.PrimaryHDU(data)
        hdu.scale("int16", bscale=0.25, bzero=10.0)
        hdu.writeto(path)
        back = fits.getdata(path)
        want = back.astype(np.float32)
        self.assertEqual(self.photo(path), self.expected(want[::-1]))
        np.testing.assert_array_equal(self.kept(path), want)
        facts = self.info(path)
        self.assertEqual(float(facts["bscale"]), 0.25)
        self.assertEqual(float(facts["bzero"]), 10.0)

    def test_blank_is_the_default_nodata(self):
        data = ramp((4, 5), np.int16, -100, 300)
        data[1, 2] = -999
        path = self.path("blank.fits")
        hdu = fits.PrimaryHDU(data)
        hdu.header["BLANK"] = -999
        hdu.writeto(path)
        # astropy reads the blank sample as NaN, which the float rule shows as the format
        # shows a no-data sample.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            back = fits.getdata(path)
        self.assertTrue(np.isnan(back[1, 2]))
        self.assertEqual(self.photo(path), self.expected(back.astype(np.float32)[::-1]))
        self.assertEqual(self.photo(path), self.expected(data[::-1], "-nodata -999"))
        self.assertNotEqual(self.photo(path), self.expected(data[::-1]))
        self.assertEqual(float(self.info(path)["nodata"]), -999.0)

    def test_blank_of_unsigned_shorts(self):
        data = ramp((3, 4), np.uint16, 0, 60000)
        data[0, 0] = 65535
        path = self.path("ublank.fits")
        hdu = fits.PrimaryHDU(data)
        hdu.header["BLANK"] = 32767  # stored value of 65535 under BZERO 32768
        hdu.writeto(path)
        back = fits.getdata(path, do_not_scale_image_data=False)
        self.assertEqual(back.dtype, np.uint16)
        self.assertEqual(self.photo(path), self.expected(back[::-1], "-nodata 65535"))

    def test_cube_planes(self):
        data = ramp((3, 4, 5), np.float32, 0, 100)
        path = self.path("cube.fits")
        fits.PrimaryHDU(data).writeto(path)
        back = fits.getdata(path)
        for k in range(3):
            self.assertEqual(self.photo(path, "-plane %d" % k), self.expected(back[k][::-1]))
        self.assertEqual(int(self.info(path)["depth"]), 3)
        np.testing.assert_array_equal(self.kept(path, "-plane", 1), back[1])

    def test_extensions_and_hdu(self):
        a = ramp((4, 5), np.float32, 0, 10)
        b = ramp((6, 3), np.int32, -5, 500)
        path = self.path("ext.fits")
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(a), fits.ImageHDU(b)]).writeto(path)
        with fits.open(path) as f:
            one, two = f[1].data.copy(), f[2].data.copy()
        self.assertEqual(self.photo(path), self.expected(one[::-1]))
        self.assertEqual(self.photo(path, "-hdu 2"), self.expected(two[::-1]))
        self.assertEqual(int(self.info(path, "-hdu", 2)["width"]), 3)
        with self.assertRaises(tkinter.TclError) as e:
            self.photo(path, "-hdu 0")
        self.assertIn("NAXIS", str(e.exception))

    def test_cards(self):
        data = np.zeros((2, 3), np.float32)
        path = self.path("cards.fits")
        hdu = fits.PrimaryHDU(data)
        hdu.header["OBJECT"] = "M31"
        hdu.header["EXPTIME"] = 30.5
        hdu.writeto(path)
        cards = self.root.tk.splitlist(self.info(path)["cards"])
        cards = {str(k): str(v) for k, v in zip(cards[::2], cards[1::2])}
        self.assertEqual(cards["BITPIX"], "-32")
        self.assertEqual(cards["NAXIS1"], "3")
        self.assertIn("M31", cards["OBJECT"])
        self.assertEqual(float(cards["EXPTIME"]), 30.5)


@unittest.skipIf(fitsio is None, "fitsio missing")
class FitsioFits(Files):
    def test_types(self):
        for code, lo, hi in [("u1", 0, 255), ("i2", -3000, 3000), ("u2", 0, 65535),
                             ("i4", -10 ** 6, 10 ** 6), ("u4", 0, 4 * 10 ** 9),
                             ("i8", -10 ** 12, 10 ** 12), ("f4", -1, 1), ("f8", 0, 1e5)]:
            with self.subTest(type=code):
                data = ramp((6, 4), np.dtype(code), lo, hi)
                path = self.path("fio.fits")
                fitsio.write(path, data, clobber=True)
                back = fitsio.read(path)
                self.assertEqual(self.photo(path), self.expected(back[::-1]))
                kept = self.kept(path)
                self.assertEqual(kept.dtype, back.dtype.newbyteorder("="))
                np.testing.assert_array_equal(kept, back)

    def test_cube(self):
        data = ramp((2, 3, 4), np.int16, -7, 7)
        path = self.path("fiocube.fits")
        fitsio.write(path, data, clobber=True)
        back = fitsio.read(path)
        self.assertEqual(self.photo(path, "-plane 1"), self.expected(back[1][::-1]))


@unittest.skipIf(envi is None, "spectral missing")
class SpectralEnvi(Files):
    TYPES = [("u1", 0, 255), ("i2", -3000, 3000), ("i4", -10 ** 6, 10 ** 6), ("f4", -1, 1),
             ("f8", 0, 1e5), ("u2", 0, 65535), ("u4", 0, 4 * 10 ** 9), ("i8", -10 ** 12, 10 ** 12),
             ("u8", 0, 10 ** 15)]

    def read_back(self, hdr, img):
        """The samples as Spectral Python reads them, rows x columns x bands, of their own type."""
        return np.array(envi.open(hdr, img).open_memmap(interleave="bip"))

    def save(self, data, interleave, **kw):
        hdr = self.path("cube.hdr")
        envi.save_image(hdr, data, interleave=interleave, ext=".img", force=True, **kw)
        return hdr, hdr[:-4] + ".img"

    def test_every_interleave_and_type(self):
        for interleave in ("bsq", "bil", "bip"):
            for code, lo, hi in self.TYPES:
                with self.subTest(interleave=interleave, type=code):
                    data = ramp((4, 5, 3), np.dtype(code), lo, hi)
                    hdr, img = self.save(data, interleave)
                    back = self.read_back(hdr, img)
                    self.assertEqual(back.dtype, np.dtype(code))
                    self.assertEqual(self.photo(hdr), self.expected(back))
                    self.assertEqual(self.photo(img), self.expected(back))
                    kept = self.kept(hdr)
                    self.assertEqual(kept.dtype, back.dtype.newbyteorder("="))
                    np.testing.assert_array_equal(kept, back)

    def test_big_endian(self):
        data = ramp((3, 4, 1), np.float32, -5, 5)
        hdr, img = self.save(data, "bsq", byteorder=1)
        back = self.read_back(hdr, img)
        self.assertEqual(self.photo(hdr), self.expected(back[..., 0].astype(np.float32)))

    def test_metadata_default_bands_and_ignore_value(self):
        data = ramp((3, 4, 5), np.int16, -100, 100)
        data[0, 0, 3] = -999
        meta = {"default bands": [4, 2, 1], "data ignore value": -999,
                "band names": ["a", "b", "c", "d", "e"],
                "wavelength": [400.0, 500.0, 600.0, 700.0, 800.0], "wavelength units": "nm"}
        hdr, img = self.save(data, "bil", metadata=meta)
        back = self.read_back(hdr, img)
        self.assertEqual(self.photo(hdr), self.expected(back[..., [3, 1, 0]], "-nodata -999"))
        facts = self.info(hdr)
        tk = self.root.tk
        self.assertEqual(str(facts["header"]), "envi")
        self.assertEqual([str(b) for b in tk.splitlist(facts["bandnames"])], list("abcde"))
        self.assertEqual([float(w) for w in tk.splitlist(facts["wavelengths"])],
                         meta["wavelength"])
        self.assertEqual(str(facts["wavelengthunits"]), "nm")
        self.assertEqual(float(facts["nodata"]), -999.0)

    def test_complex_refused(self):
        data = (np.arange(12).reshape(2, 3, 2) * (1 + 1j)).astype(np.complex64)
        hdr, _ = self.save(data, "bsq")
        with self.assertRaises(tkinter.TclError) as e:
            self.photo(hdr)
        self.assertIn("data type", str(e.exception))


if __name__ == "__main__":
    unittest.main()
