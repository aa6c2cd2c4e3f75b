#!/usr/bin/python3
"""The header parsers against readers nobody here wrote: FITS files written
by astropy and fitsio, ENVI files written by Spectral Python, each parsed by
header_dump (VEX_HEADER_DUMP names it) and compared with what the library
that wrote the file reads of it: shape, sample type, byte order, offsets,
the scaling and blank keys, and the samples themselves, read with numpy
where the parsed layout says they lie.

Run by ctest. Exits 77 (skipped) when numpy or all three libraries are
missing; a class whose library is missing is skipped.
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import warnings

import tkfixture

np, = tkfixture.require("numpy")
fits = tkfixture.optional("astropy.io.fits")
fitsio = tkfixture.optional("fitsio")
envi = tkfixture.optional("spectral.io.envi")
spectral = tkfixture.optional("spectral") if envi else None
tkfixture.require_any(astropy=fits, fitsio=fitsio, spectral=spectral)

DUMP = os.environ.get("VEX_HEADER_DUMP", "")

# The numpy type of each pixel type word.
DTYPES = {"byte": "u1", "int8": "i1", "short": "u2", "int16": "i2", "int32": "i4",
          "uint32": "u4", "int64": "i8", "uint64": "u8", "float": "f4", "double": "f8"}


def dump(path, hdu=None):
    """The parsed layout of a file, as header_dump prints it."""
    args = [DUMP] + (["-hdu", str(hdu)] if hdu is not None else []) + [path]
    out = subprocess.run(args, check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def samples(layout, path):
    """The samples where the layout says they are, of its own type after the
    top-bit inversion, shaped (depth, height, width, nchan) in stored order."""
    dtype = np.dtype(DTYPES[layout["pixelType"]])
    order = ">" if layout["byteOrder"] == "Motorola" else "<"
    w, h, d, c = layout["width"], layout["height"], layout["depth"], layout["nchan"]
    count = w * h * d * c
    with open(path, "rb") as f:
        raw = f.read()
    start = (layout["headerBytes"] if layout["attached"] else 0) + layout["dataOffset"]
    if layout["dataAtEnd"]:
        start = len(raw) - count * dtype.itemsize
    unsigned = "u%d" % dtype.itemsize
    stored = np.frombuffer(raw, dtype=order + unsigned, count=count, offset=start).astype(unsigned)
    if layout["flipSignBit"]:
        stored ^= np.array(1 << (8 * dtype.itemsize - 1), dtype=unsigned)
    values = stored.view(dtype)
    if layout["interleave"] == "band":
        return values.reshape(d, c, h, w).transpose(0, 2, 3, 1)
    if layout["interleave"] == "line":
        return values.reshape(d, h, c, w).transpose(0, 1, 3, 2)
    return values.reshape(d, h, w, c)


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)


# The arrays of every FITS BITPIX and offset convention: values over the whole range.
def fits_arrays(shape):
    n = int(np.prod(shape))
    ramp = np.linspace(0.0, 1.0, n).reshape(shape)
    out = {}
    for t in ("u1", "i1", "i2", "u2", "i4", "u4", "i8", "u8"):
        info = np.iinfo(t)
        out[t] = (info.min + ramp * (float(info.max) - float(info.min))).astype(t)
        out[t].flat[0] = info.min
        out[t].flat[-1] = info.max
    out["f4"] = (ramp * 1e3 - 250).astype("f4")
    out["f4"].flat[1] = np.nan
    out["f8"] = (ramp * 1e-3 - 7).astype("f8")
    out["f8"].flat[2] = -np.inf
    return out


@unittest.skipIf(fits is None, "astropy missing")
class Astropy(Files):
    def check_hdu(self, path, index, hdu=None, expect_type=None):
        """The parse of HDU index (chosen by default when hdu is None) against astropy's read."""
        layout = dump(path, hdu)
        self.assertTrue(layout["ok"], layout)
        self.assertEqual(layout["kind"], "fits")
        with fits.open(path, uint=True) as f, \
                fits.open(path, do_not_scale_image_data=True) as raw:
            h, header = f[index], raw[index].header
            self.assertEqual(layout["headerBytes"], h.fileinfo()["datLoc"])
            self.assertEqual(layout["headerBytes"], h._data_offset)
            data = h.data
            shape = (layout["depth"], layout["height"], layout["width"])
            # The parsed sizes are astropy's shape, slowest first, without axes of size 1 beyond 3.
            self.assertEqual(shape[-min(3, data.ndim):] if data.ndim >= 3 else shape[1:],
                             data.shape[-min(3, data.ndim):])
            self.assertEqual(int(np.prod(shape)), data.size)
            self.assertEqual(layout["scanOrder"], "BottomUp")
            self.assertEqual(layout["byteOrder"], "Motorola")
            ours = samples(layout, path).reshape(data.shape)
            if expect_type:
                self.assertEqual(layout["pixelType"], expect_type)
            bzero, bscale = header.get("BZERO", 0), header.get("BSCALE", 1)
            blanked = "BLANK" in header and layout["pixelType"] not in ("float", "double")
            self.assertEqual(layout["hasNodata"], blanked)
            if layout["bzero"] == 0 and layout["bscale"] == 1 and not blanked:
                # Types that astropy and this parser both read as whole values.
                self.assertEqual(ours.dtype, data.dtype.newbyteorder("="))
                np.testing.assert_array_equal(ours, data)
            else:
                self.assertEqual((layout["bzero"], layout["bscale"]),
                                 (0, 1) if layout["flipSignBit"] else (bzero, bscale))
                if not layout["flipSignBit"]:
                    np.testing.assert_array_equal(ours, raw[index].data)
                # Blank: where the stored value is BLANK (astropy gives NaN there,
                # except for the unsigned convention, where it leaves BLANK out).
                physical = layout["bzero"] + layout["bscale"] * ours.astype("f8")
                expected = data.astype("f8")
                blank = np.zeros(ours.shape, dtype=bool)
                if blanked:
                    blank = raw[index].data == header["BLANK"]
                    self.assertTrue(blank.any())
                    offset = bzero if layout["flipSignBit"] else 0
                    self.assertEqual(layout["nodata"], header["BLANK"] + offset)
                    np.testing.assert_array_equal(ours == layout["nodata"], blank)
                np.testing.assert_allclose(physical[~blank], expected[~blank], rtol=1e-6)
            cards = [c for c in header.cards]
            self.assertEqual([k for k, _ in layout["fields"]][:len(cards)],
                             [c.keyword for c in cards])
        return layout

    def test_every_bitpix_and_offset_convention_of_a_primary_image(self):
        expected = {"u1": "byte", "i1": "int8", "i2": "int16", "u2": "short", "i4": "int32",
                    "u4": "uint32", "i8": "int64", "u8": "uint64", "f4": "float", "f8": "double"}
        for t, array in fits_arrays((5, 7)).items():
            with self.subTest(dtype=t):
                p = self.path("p_%s.fits" % t)
                fits.PrimaryHDU(array).writeto(p)
                layout = self.check_hdu(p, 0, expect_type=expected[t])
                self.assertEqual(layout["flipSignBit"], t in ("i1", "u2", "u4", "u8"))

    def test_scaled_data_keep_bzero_and_bscale(self):
        for t, zero, scale in (("int16", 100.0, 0.5), ("int32", -3.25, 2.0), ("uint8", 10.0, 0.25)):
            with self.subTest(type=t):
                p = self.path("s_%s.fits" % t)
                hdu = fits.PrimaryHDU(np.linspace(zero, zero + 50 * scale, 24).reshape(4, 6))
                hdu.scale(t, bzero=zero, bscale=scale)
                hdu.writeto(p)
                layout = self.check_hdu(p, 0)
                self.assertEqual((layout["bzero"], layout["bscale"]), (zero, scale))
                self.assertFalse(layout["flipSignBit"])

    def test_blank_gives_the_nodata_value(self):
        for t, blank in (("i2", -32768), ("u2", 0), ("i4", 7), ("u1", 255)):
            with self.subTest(dtype=t):
                p = self.path("b_%s.fits" % t)
                array = fits_arrays((3, 4))[t]
                array.flat[3] = blank
                hdu = fits.PrimaryHDU(array)
                # BLANK is stored: for unsigned data the stored value is blank - BZERO.
                stored = blank - (32768 if t == "u2" else 0)
                hdu.header["BLANK"] = stored
                hdu.writeto(p)
                layout = self.check_hdu(p, 0)
                self.assertEqual(layout["nodata"], blank)

    def test_cubes_and_axes_of_size_one(self):
        p = self.path("cube.fits")
        fits.PrimaryHDU(fits_arrays((4, 5, 6))["f4"]).writeto(p)
        layout = self.check_hdu(p, 0)
        self.assertEqual((layout["width"], layout["height"], layout["depth"]), (6, 5, 4))
        p = self.path("naxis4.fits")
        fits.PrimaryHDU(fits_arrays((1, 3, 5, 6))["i2"]).writeto(p)
        layout = self.check_hdu(p, 0)
        self.assertEqual((layout["width"], layout["height"], layout["depth"]), (6, 5, 3))

    def test_extensions_the_default_choice_and_hdu_numbers(self):
        p = self.path("ext.fits")
        table = fits.BinTableHDU.from_columns([fits.Column(name="x", format="E", array=np.arange(5.0))])
        fits.HDUList([fits.PrimaryHDU(), fits.ImageHDU(fits_arrays((6, 9))["u2"], name="SCI"),
                      table, fits.ImageHDU(fits_arrays((2, 3, 4))["f8"], name="ERR")]).writeto(p)
        layout = self.check_hdu(p, 1)
        self.assertEqual(layout["fields"][0], ["XTENSION", "IMAGE"])
        self.check_hdu(p, 1, hdu=1)
        self.check_hdu(p, 3, hdu=3)
        self.assertEqual(dump(p, 2), {"ok": False, "kind": "fits", "key": "XTENSION",
                                      "message": 'invalid XTENSION "BINTABLE": HDU 2 is not an image'})
        self.assertEqual(dump(p, 0)["key"], "NAXIS")
        self.assertEqual(dump(p, 4), {"ok": False, "kind": "fits", "key": "HDU",
                                      "message": "no HDU 4: the file holds HDUs 0 to 3"})


@unittest.skipIf(fitsio is None, "fitsio missing")
class Fitsio(Files):
    def check(self, path, hdu, array):
        layout = dump(path, hdu)
        self.assertTrue(layout["ok"], layout)
        with fitsio.FITS(path) as f:
            info = f[hdu].get_info()
            self.assertEqual(layout["headerBytes"], info["data_start"])
            self.assertEqual(tuple(info["dims"]), array.shape)
        ours = samples(layout, path).reshape(array.shape)
        self.assertEqual(ours.dtype, array.dtype.newbyteorder("="))
        np.testing.assert_array_equal(ours, array)
        np.testing.assert_array_equal(ours, fitsio.read(path, ext=hdu))
        return layout

    def test_images_and_extensions_fitsio_writes(self):
        arrays = fits_arrays((3, 4, 5))
        p = self.path("fio.fits")
        # fitsio 1.1 writes no unsigned 64-bit images.
        order = ["u2", "i1", "u4", "i8", "f8", "u1", "i2", "i4", "f4"]
        for i, t in enumerate(order):
            fitsio.write(p, arrays[t], clobber=(i == 0))
        for i, t in enumerate(order):
            with self.subTest(dtype=t):
                self.check(p, i, arrays[t])

    def test_tile_compressed_images_are_refused(self):
        p = self.path("rice.fits")
        fitsio.write(p, np.arange(24, dtype="i4").reshape(4, 6), compress="rice", clobber=True)
        self.assertEqual(dump(p), {"ok": False, "kind": "fits", "key": "ZIMAGE",
                                   "message": "tile-compressed images (HDU 1) are not read"})


@unittest.skipIf(spectral is None, "spectral missing")
class Spectral(Files):
    INTERLEAVES = {"bsq": "band", "bil": "line", "bip": "pixel"}

    def check(self, hdr, array=None):
        layout = dump(hdr)
        self.assertTrue(layout["ok"], layout)
        self.assertEqual(layout["kind"], "envi")
        img = envi.open(hdr)
        self.assertEqual((layout["height"], layout["width"], layout["nchan"]), img.shape)
        self.assertEqual(layout["dataOffset"], img.offset)
        self.assertEqual(layout["interleave"],
                         {spectral.BSQ: "band", spectral.BIL: "line", spectral.BIP: "pixel"}[img.interleave])
        self.assertEqual(layout["byteOrder"], "Motorola" if img.byte_order == 1 else "Intel")
        self.assertEqual(np.dtype(DTYPES[layout["pixelType"]]), np.dtype(img.dtype).newbyteorder("="))
        self.assertFalse(layout["attached"])
        ours = samples(layout, img.filename)[0]
        stored = np.asarray(img.load(dtype=img.dtype, scale=False))
        self.assertEqual(stored.dtype, np.dtype(img.dtype))
        np.testing.assert_array_equal(ours, stored)
        if array is not None:
            np.testing.assert_array_equal(ours, array)
        return layout, img

    def test_every_data_type_interleave_and_byte_order(self):
        rng = np.random.default_rng(22)
        for t in ("u1", "i2", "i4", "f4", "f8", "u2", "u4", "i8", "u8"):
            for interleave in ("bsq", "bil", "bip"):
                for order in (0, 1):
                    with self.subTest(dtype=t, interleave=interleave, order=order):
                        if t[0] == "f":
                            array = rng.normal(size=(4, 6, 3)).astype(t)
                        else:
                            info = np.iinfo(t)
                            array = rng.integers(info.min, info.max, size=(4, 6, 3), dtype=t,
                                                 endpoint=True)
                        hdr = self.path("c_%s_%s_%d.hdr" % (t, interleave, order))
                        envi.save_image(hdr, array, dtype=t, interleave=interleave,
                                        byteorder=order, force=True)
                        layout, _ = self.check(hdr, array)
                        self.assertEqual(layout["interleave"], self.INTERLEAVES[interleave])

    def test_the_display_and_spectral_keys(self):
        md = {"default bands": [3, 2, 1], "data ignore value": -9999,
              "band names": ["red", "green band", "blue"], "wavelength": [650.5, 550, 450.25],
              "wavelength units": "Nanometers"}
        hdr = self.path("m.hdr")
        envi.save_image(hdr, np.ones((3, 4, 3), dtype="f4"), interleave="bip", metadata=md, force=True)
        layout, img = self.check(hdr)
        self.assertEqual(layout["defaultBands"], [int(b) - 1 for b in img.metadata["default bands"]])
        self.assertEqual(layout["nodata"], float(img.metadata["data ignore value"]))
        self.assertEqual(layout["bandNames"], img.metadata["band names"])
        self.assertEqual(layout["wavelengths"], [float(w) for w in img.metadata["wavelength"]])
        self.assertEqual(layout["wavelengthUnits"], img.metadata["wavelength units"])

    def test_a_header_offset(self):
        hdr = self.path("o.hdr")
        array = np.arange(60, dtype="i2").reshape(3, 4, 5)
        envi.save_image(hdr, array, interleave="bsq", byteorder=1, force=True)
        with open(hdr) as f:
            text = f.read().replace("header offset = 0", "header offset = 100")
        with open(hdr, "w") as f:
            f.write(text)
        data = self.path("o.img")
        with open(data, "rb") as f:
            body = f.read()
        with open(data, "wb") as f:
            f.write(b"\x7f" * 100 + body)
        layout, _ = self.check(hdr, array)
        self.assertEqual(layout["dataOffset"], 100)

    def test_complex_data_are_refused(self):
        hdr = self.path("cx.hdr")
        envi.save_image(hdr, np.ones((3, 4, 2), dtype="c8"), force=True)
        self.assertEqual(dump(hdr), {"ok": False, "kind": "envi", "key": "data type",
                                     "message": 'invalid data type "6": complex samples are not read'})


if __name__ == "__main__":
    if not DUMP:
        print("VEX_HEADER_DUMP must name the header_dump program")
        sys.exit(2)
    warnings.simplefilter("ignore")
    unittest.main()
