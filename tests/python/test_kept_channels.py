#!/usr/bin/python3
"""The kept images of vex::raw::load with every channel of a file, of
channel counts the photo cannot show at once, against numpy's slicing: a
cube of 5 or 7 channels written by numpy in each interleave is loaded
without -bands; each channel is mapped by `map -bands` (against the
format's read of that band through the real Tk), and `value`, `profile
-along bands`, `samples`, `stats`, `histogram` and `percentile` see every
channel.

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter or numpy is missing.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import numpy as np
    from test_planes import HOST, Fixture, file_bytes, stack, write
except ImportError as missing:  # pragma: no cover - reported as a skip
    print("skipped: %s" % missing)
    sys.exit(77)


class KeptChannels(Fixture):
    """Every channel kept, in each interleave, planes kept or one."""

    def ev(self, script):
        return self.root.tk.eval(script)

    def numbers(self, script):
        return np.array([float(v) for v in self.root.tk.splitlist(self.ev(script))])

    def stats(self, d, words):
        st = self.root.tk.splitlist(self.ev("%s stats %s" % (d, words)))
        return dict(zip(st[::2], st[1::2]))

    def mapped(self, d, words):
        img = self.ev("image create photo")
        try:
            self.ev("%s map %s %s" % (d, img, words))
            return self.ev("%s data" % img)
        finally:
            self.ev("image delete %s" % img)

    def check_cube(self, ptype, nchan, interleave, order, source, plane, nodata=None):
        a = stack(ptype, 3, 4, 5, nchan, seed=61 + nchan + len(ptype) + len(interleave))
        extra = ""
        keep = np.isfinite(a.astype(np.float64))
        if nodata is not None:
            v = np.array(nodata).astype(a.dtype)
            flat = a.reshape(-1)
            flat[np.random.default_rng(3).choice(flat.size, flat.size // 5, replace=False)] = v
            keep &= a != v
            extra = " -nodata %r" % nodata
        data = file_bytes(a, interleave, order, 3, 2)
        path = write(self.path("cube.raw"), data)
        words = self.fmt(ptype, a, order, interleave, 3, 2, extra)[4:]
        self.root.tk.call("set", "::cubeBytes", data)
        src = "{%s}" % path if source == "file" else "-data $::cubeBytes -uuencode 0"
        kept = [plane] if plane is not None else [0, 1, 2]
        d = self.ev("vex::raw::load %s %s%s" % (
            src, words, " -plane %d" % plane if plane is not None else ""))
        try:
            facts = self.root.tk.splitlist(self.ev("%s info" % d))
            facts = dict(zip(facts[::2], facts[1::2]))
            # Every channel is kept, and its memory is the samples kept.
            self.assertEqual((facts["channels"], facts["depth"], facts["interleave"]),
                             (str(nchan), str(len(kept)), "pixel"))
            self.assertEqual(int(facts["databytes"]), a[kept].nbytes)
            x = a.astype(np.float64)
            for i, k in enumerate(kept):
                sel = "-plane %d" % i
                fmt = self.fmt(ptype, a, order, interleave, 3, 2, extra + " -plane %d" % k)
                raw = self.root.tk.call(d, "samples", "-plane", i)
                np.testing.assert_array_equal(
                    np.frombuffer(raw, dtype=a.dtype.newbyteorder("=")).reshape(4, 5, nchan),
                    a[k])
                np.testing.assert_array_equal(self.numbers("%s value 4 1 %s" % (d, sel)), x[k, 1, 4])
                np.testing.assert_array_equal(
                    self.numbers("%s profile 2 3 -along bands %s" % (d, sel)), x[k, 3, 2])
                # The default is the format's: channel 0 grey.
                self.assertEqual(self.mapped(d, sel), self.photo_data(fmt, file=path))
                for b in range(nchan):
                    self.assertEqual(self.mapped(d, "%s -bands %d" % (sel, b)),
                                     self.photo_data(fmt + " -bands %d" % b, file=path),
                                     "band %d" % b)
                    m = x[k, :, :, b][keep[k, :, :, b]]
                    st = self.stats(d, "%s -channel %d" % (sel, b))
                    self.assertEqual(int(st["count"]), m.size)
                    self.assertEqual((float(st["min"]), float(st["max"])), (m.min(), m.max()))
                    self.assertAlmostEqual(float(st["mean"]), m.mean(), delta=abs(m.mean()) * 1e-12)
                    pct = float(self.ev("%s percentile 40 %s -channel %d" % (d, sel, b)))
                    self.assertAlmostEqual(pct, np.percentile(m, 40), delta=abs(pct) * 1e-12)
                    hist = self.numbers("%s histogram %s -channel %d -bins 4 -range {-2000 2000}"
                                        % (d, sel, b))
                    np.testing.assert_array_equal(hist, np.histogram(m, 4, (-2000, 2000))[0])
                rgb = "{%d 0 %d}" % (nchan - 1, nchan - 1)
                self.assertEqual(self.mapped(d, "%s -bands %s" % (sel, rgb)),
                                 self.photo_data(fmt + " -bands %s" % rgb, file=path))
            # Without -channel, a figure of every channel.
            self.assertEqual(len(self.root.tk.splitlist(self.ev("%s stats" % d))), nchan)
            if len(kept) > 1:
                np.testing.assert_array_equal(
                    self.numbers("%s profile 1 2 -channel %d" % (d, nchan - 1)),
                    x[:, 2, 1, nchan - 1])
                m = x[..., nchan - 1][keep[..., nchan - 1]]
                st = self.stats(d, "-plane all -channel %d" % (nchan - 1))
                self.assertEqual((int(st["count"]), float(st["min"])), (m.size, m.min()))
                p = self.ev("%s project max" % d)
                try:
                    want = np.where(keep, x, -np.inf).max(axis=0)
                    want = np.where(keep.any(axis=0), want, np.nan).astype(np.float32)
                    got = np.frombuffer(self.root.tk.call(p, "samples"), dtype=np.float32)
                    np.testing.assert_array_equal(got.reshape(want.shape), want)
                finally:
                    self.ev("%s destroy" % p)
        finally:
            self.ev("%s destroy" % d)

    def test_every_channel_kept(self):
        """5 and 7 channels of several types, each interleave and byte
        order, every plane kept or one, from a file (read at its place)
        and from bytes (read forward)."""
        for ptype in ("float", "int16", "double", "byte"):
            for nchan in (5, 7):
                for interleave in ("pixel", "line", "band"):
                    order = "Motorola" if nchan == 5 else "Intel"
                    for source, plane in (("file", None), ("file", 2), ("data", None),
                                          ("data", 1)):
                        with self.subTest(ptype=ptype, nchan=nchan, interleave=interleave,
                                          source=source, plane=plane):
                            self.check_cube(ptype, nchan, interleave, order, source, plane)

    def test_every_channel_kept_with_nodata(self):
        """-nodata of a cube: each channel's range without its no-data
        samples, as the format's read measures the band it shows."""
        for ptype, nodata in (("float", -9999.0), ("int16", -32768)):
            for interleave in ("pixel", "band"):
                with self.subTest(ptype=ptype, interleave=interleave):
                    self.check_cube(ptype, 5, interleave, HOST, "file", None, nodata)

    def test_wide_rows(self):
        """Rows of more samples than a channel is measured in at a time:
        each band's range, with and without no-data samples, is the one
        the format's read measures."""
        rng = np.random.default_rng(71)
        a = rng.uniform(-50, 50, (1, 2, 40000, 5)).astype(np.float32)
        a[0, 1, 20000:, 3] = -7.0
        for interleave in ("pixel", "band"):
            for extra in ("", " -nodata -7"):
                with self.subTest(interleave=interleave, extra=extra):
                    path = write(self.path("wide.raw"), file_bytes(a, interleave, HOST))
                    fmt = self.fmt("float", a, HOST, interleave, 0, 0, extra)
                    d = self.ev("vex::raw::load {%s} %s" % (path, fmt[4:]))
                    try:
                        for b in range(5):
                            self.assertEqual(self.mapped(d, "-bands %d -subsample 7" % b),
                                             self.mapped_read(fmt, b, path), "band %d" % b)
                            v = a[0, :, :, b]
                            v = v[v != -7.0] if extra else v
                            st = self.stats(d, "-channel %d" % b)
                            self.assertEqual((float(st["min"]), float(st["max"])),
                                             (float(v.min()), float(v.max())))
                    finally:
                        self.ev("%s destroy" % d)

    def mapped_read(self, fmt, band, path):
        """The format's read of one band, subsampled by 7 as the map above."""
        img = self.ev("image create photo")
        sub = self.ev("image create photo")
        try:
            self.root.tk.call(img, "read", path, "-format", fmt + " -bands %d" % band)
            self.root.tk.call(sub, "copy", img, "-subsample", 7)
            return self.ev("%s data" % sub)
        finally:
            self.ev("image delete %s %s" % (img, sub))

    def test_three_channels_apart(self):
        """Three channels stored by line or band: kept as stored, shown and
        measured as the format's read shows them pixel by pixel."""
        for interleave in ("line", "band"):
            with self.subTest(interleave=interleave):
                self.check_cube("float", 3, interleave, HOST, "file", None)


if __name__ == "__main__":
    unittest.main()
