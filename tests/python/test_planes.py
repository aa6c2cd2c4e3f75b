#!/usr/bin/python3
"""Planes, bands and no-data values of the "raw" photo format, against
numpy's own slicing: a stack of planes of many channels is written by
numpy in each interleave, byte order and pixel type, with gaps and a
skip, NaN, infinities and no-data values; each plane and choice of bands
is read through the real Tk and compared with the photo of a plain file
of one plane, pixel-interleaved, that numpy sliced out of the same array
(a layout the reader has always read).

Run by ctest under a display, with VEX_LIB_DIR naming the built package
folder. Exits 77 (skipped) when tkinter or numpy is missing.
"""
import base64
import os
import sys
import threading
import unittest

import tkfixture

tkinter, np = tkfixture.require("tkinter", "numpy")

HOST = "Intel" if sys.byteorder == "little" else "Motorola"
TYPES = {"byte": "u1", "short": "u2", "int16": "i2", "int32": "i4", "uint32": "u4",
         "float": "f4", "double": "f8"}


def stack(ptype, depth, h, w, nchan, seed, specials=True):
    """Samples of depth planes of h rows of w pixels of nchan channels."""
    rng = np.random.default_rng(seed)
    dt = np.dtype(TYPES[ptype])
    if dt.kind == "f":
        a = rng.uniform(-1000, 1000, (depth, h, w, nchan)).astype(dt)
        if specials:
            flat = a.reshape(-1)
            picks = rng.choice(flat.size, 6, replace=False)
            flat[picks[:2]] = np.nan
            flat[picks[2:4]] = np.inf
            flat[picks[4:]] = -np.inf
    else:
        info = np.iinfo(dt)
        lo, hi = max(info.min, -100000), min(info.max, 100000)
        a = rng.integers(lo, hi, (depth, h, w, nchan), endpoint=True).astype(dt)
    return a


def plane_bytes(plane, interleave, order):
    """One plane (h, w, nchan) as stored in an interleave and byte order."""
    arranged = {"pixel": plane, "line": plane.transpose(0, 2, 1),
                "band": plane.transpose(2, 0, 1)}[interleave]
    dt = plane.dtype.newbyteorder("<" if order == "Intel" else ">")
    return np.ascontiguousarray(arranged).astype(dt).tobytes()


def file_bytes(a, interleave, order, skip=0, gap=0):
    """The whole stack: skip bytes, then the planes, gap bytes apart."""
    parts = [b"S" * skip]
    for k in range(a.shape[0]):
        if k:
            parts.append(b"G" * gap)
        parts.append(plane_bytes(a[k], interleave, order))
    return b"".join(parts)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


class Fixture(tkfixture.TkCase):
    """The Tk root, a scratch folder and the reads the tests compare."""

    def photo_data(self, fmt, file=None, data=None):
        """The photo's pixels as `data` gives them, or the read's error."""
        tk = self.root.tk
        args = ["-format", fmt] + (["-file", file] if file is not None else ["-data", data])
        try:
            img = tk.call("image", "create", "photo", *args)
        except tkinter.TclError as e:
            return "error: %s" % e
        try:
            return tk.eval("%s data" % img)
        finally:
            tk.call("image", "delete", img)

    def oracle(self, view, ptype, extra=""):
        """The photo of view (h, w, C) written as a plain file of one plane."""
        h, w, c = view.shape
        path = write(self.path("oracle.raw"), plane_bytes(view, "pixel", HOST))
        fmt = ("raw -useheader 0 -width %d -height %d -nchan %d -pixeltype %s -byteorder %s %s"
               % (w, h, c, ptype, HOST, extra))
        return self.photo_data(fmt, file=path)

    @staticmethod
    def fmt(ptype, a, order, interleave, skip, gap, rest=""):
        depth, h, w, nchan = a.shape
        return ("raw -useheader 0 -width %d -height %d -nchan %d -pixeltype %s -byteorder %s"
                " -depth %d -gap %d -skip %d -interleave %s %s"
                % (w, h, nchan, ptype, order, depth, gap, skip, interleave, rest))



class Planes(Fixture):
    """Each plane and band through the real Tk against numpy's slices."""

    def test_every_plane_and_band(self):
        """Every type, byte order and interleave; each plane and a choice
        of bands (one, three with a repeat, the default) from a file, from
        a byte array and from base64 text; a file read once into a buffer
        that both passes take, and read twice."""
        for paths in ("", "read-once"):
            os.environ["VEX_FAST_PATHS_OFF"] = paths
            try:
                self.every_plane_and_band()
            finally:
                del os.environ["VEX_FAST_PATHS_OFF"]

    def test_large_planes_on_threads(self):
        """Planes large enough to be cut into pieces on several threads."""
        a = stack("float", 2, 700, 1100, 4, seed=21)
        for interleave in ("pixel", "line", "band"):
            path = write(self.path("big.raw"), file_bytes(a, interleave, "Motorola", 3, 9))
            for bands in ("{3 1 2}", "2"):
                with self.subTest(interleave=interleave, bands=bands):
                    fmt = self.fmt("float", a, "Motorola", interleave, 3, 9,
                                   "-plane 1 -bands %s" % bands)
                    shown = [int(b) for b in bands.strip("{}").split()]
                    self.assertEqual(self.photo_data(fmt, file=path),
                                     self.oracle(a[1][:, :, shown], "float"))

    def every_plane_and_band(self):
        for ptype in TYPES:
            for order in ("Intel", "Motorola"):
                for interleave in ("pixel", "line", "band"):
                    a = stack(ptype, 3, 4, 7, 5, seed=len(ptype) * 7 + len(order) + len(interleave))
                    skip, gap = 5, 3
                    data = file_bytes(a, interleave, order, skip, gap)
                    path = write(self.path("cube.raw"), data)
                    for k in range(3):
                        for bands in ([4], [1], [3, 0, 3], None):
                            shown = bands if bands is not None else [0]
                            opt = "-plane %d" % k + (" -bands {%s}" % " ".join(map(str, bands))
                                                      if bands is not None else "")
                            with self.subTest(ptype=ptype, order=order, interleave=interleave,
                                              plane=k, bands=bands):
                                want = self.oracle(a[k][:, :, shown], ptype)
                                self.assertFalse(want.startswith("error"), want)
                                fmt = self.fmt(ptype, a, order, interleave, skip, gap, opt)
                                self.assertEqual(self.photo_data(fmt, file=path), want)
                                if k == 1 and bands == [3, 0, 3]:
                                    self.assertEqual(
                                        self.photo_data(fmt + " -uuencode 0", data=data), want)
                                    self.assertEqual(self.photo_data(
                                        fmt, data=base64.b64encode(data).decode("ascii")), want)

    def test_default_bands(self):
        """One channel is grey, three are RGB, in any interleave; a
        bottom-up plane flips as a one-plane file does."""
        for nchan in (1, 3):
            for interleave in ("pixel", "line", "band"):
                for scan in ("TopDown", "BottomUp"):
                    a = stack("short", 4, 5, 6, nchan, seed=nchan + len(interleave))
                    path = write(self.path("s.raw"), file_bytes(a, interleave, "Motorola", 2, 0))
                    with self.subTest(nchan=nchan, interleave=interleave, scan=scan):
                        fmt = self.fmt("short", a, "Motorola", interleave, 2, 0,
                                       "-plane 3 -scanorder %s" % scan)
                        want = self.oracle(a[3], "short", "-scanorder %s" % scan)
                        self.assertEqual(self.photo_data(fmt, file=path), want)

    def test_window_of_the_shown_plane(self):
        """-min/-max window the shown plane; without them it is measured
        alone: a plane of other values changes nothing."""
        a = stack("float", 2, 3, 4, 2, seed=3, specials=False)
        a[0] *= 1000
        path = write(self.path("w.raw"), file_bytes(a, "line", "Intel"))
        for rest in ("", "-min -50 -max 300", "-gamma 2.2"):
            with self.subTest(rest=rest):
                fmt = self.fmt("float", a, "Intel", "line", 0, 0, "-plane 1 -bands 1 " + rest)
                self.assertEqual(self.photo_data(fmt, file=path),
                                 self.oracle(a[1][:, :, [1]], "float", rest))

    def test_nodata(self):
        """A no-data value is left out of the measured range and shows as
        NaN does (0); one the type cannot hold matches nothing."""
        for ptype in TYPES:
            for interleave in ("pixel", "band"):
                a = stack(ptype, 2, 4, 6, 2, seed=11 + len(ptype), specials=False)
                dt = a.dtype
                nodata = {"u1": 7, "u2": 65000, "i2": -32768, "i4": -9999, "u4": 4000000000,
                          "f4": -9999.5, "f8": -1e300}[dt.str[1:]]
                flat = a[1, :, :, 1].reshape(-1)
                flat[::3] = nodata  # far outside the others: it would stretch the range
                path = write(self.path("nd.raw"), file_bytes(a, interleave, "Motorola", 1, 2))
                fmt = self.fmt(ptype, a, "Motorola", interleave, 1, 2,
                               "-plane 1 -bands 1 -nodata %r" % nodata)
                view = a[1][:, :, [1]]
                mask = view[:, :, 0] == nodata
                with self.subTest(ptype=ptype, interleave=interleave):
                    got = self.photo_data(fmt, file=path)
                    if dt.kind == "f":
                        want = self.oracle(np.where(view == nodata, np.nan, view), ptype)
                    else:
                        rest = ""
                        if ptype != "byte":
                            kept = view[~mask[:, :, None].repeat(1, 2)].astype(np.float32)
                            rest = "-min %r -max %r" % (float(kept.min()), float(kept.max()))
                        want = self.oracle(view, ptype, rest)
                        rows = [r.split() for r in self.root.tk.splitlist(want)]
                        for y, x in zip(*np.nonzero(mask)):
                            rows[y][x] = "#000000"
                        want = " ".join("{%s}" % " ".join(r) for r in rows)
                        got = " ".join("{%s}" % " ".join(r.split())
                                       for r in self.root.tk.splitlist(got))
                    self.assertEqual(got, want)
        # Not held by the type: matches nothing, the plane reads as without it.
        a = stack("short", 1, 3, 3, 1, seed=5)
        a[0, 0, 0, 0] = 7
        path = write(self.path("nd2.raw"), file_bytes(a, "pixel", "Intel"))
        for value in ("7.5", "-1", "70000"):
            with self.subTest(value=value):
                self.assertEqual(
                    self.photo_data(self.fmt("short", a, "Intel", "pixel", 0, 0, "-nodata " + value),
                                    file=path),
                    self.oracle(a[0], "short"))

    def test_fifo_skips_forward(self):
        """A stream that can be read only once (a named pipe) is read
        forward to the shown plane."""
        a = stack("int16", 4, 3, 5, 3, seed=9)
        data = file_bytes(a, "line", "Intel", 7, 5)
        fifo = self.path("fifo")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:
                f.write(data)

        for k, bands in ((2, "{2 1 0}"), (3, "1")):
            with self.subTest(plane=k):
                t = threading.Thread(target=feed)
                t.start()
                got = self.photo_data(self.fmt("int16", a, "Intel", "line", 7, 5,
                                               "-plane %d -bands %s" % (k, bands)), file=fifo)
                t.join()
                shown = [int(b) for b in bands.strip("{}").split()]
                self.assertEqual(got, self.oracle(a[k][:, :, shown], "int16"))


class KeptPlanes(Fixture):
    """vex::raw::load of a file of planes, and the subcommands over them,
    against numpy."""

    def load(self, path, fmt_words):
        return self.root.tk.eval("vex::raw::load {%s} %s" % (path, fmt_words))

    def ev(self, script):
        return self.root.tk.eval(script)

    def test_planes_kept(self):
        for ptype, nchan in (("float", 1), ("int16", 3), ("double", 3), ("byte", 1), ("uint32", 1)):
            a = stack(ptype, 4, 5, 6, nchan, seed=31 + nchan)
            path = write(self.path("k.raw"), file_bytes(a, "pixel", "Motorola", 3, 2))
            words = self.fmt(ptype, a, "Motorola", "pixel", 3, 2)[4:]
            d = self.load(path, words)
            try:
                with self.subTest(ptype=ptype, nchan=nchan):
                    info = self.ev("dict get [%s info] depth" % d)
                    self.assertEqual(info, "4")
                    for k in range(4):
                        # map -plane K: the format's read of that plane.
                        img = self.ev("image create photo")
                        self.ev("%s map %s -plane %d" % (d, img, k))
                        self.assertEqual(self.ev("%s data" % img),
                                         self.photo_data(self.fmt(ptype, a, "Motorola", "pixel",
                                                                  3, 2, "-plane %d" % k), file=path))
                        self.ev("image delete %s" % img)
                        # value -plane K and samples -plane K: the stored samples.
                        got = [float(v) for v in self.root.tk.splitlist(
                            self.ev("%s value 5 2 -plane %d" % (d, k)))]
                        np.testing.assert_array_equal(np.array(got), a[k, 2, 5].astype(np.float64))
                        raw = self.root.tk.call(d, "samples", "-plane", k)
                        np.testing.assert_array_equal(
                            np.frombuffer(raw, dtype=a.dtype.newbyteorder("=")).reshape(5, 6, nchan),
                            a[k])
                        # stats -plane K over the plane's finite samples.
                        st = self.root.tk.splitlist(self.ev("%s stats -plane %d -channel 0" % (d, k)))
                        st = dict(zip(st[::2], st[1::2]))
                        v = a[k, :, :, 0].astype(np.float64)
                        v = v[np.isfinite(v)]
                        self.assertEqual(float(st["min"]), v.min())
                        self.assertEqual(float(st["max"]), v.max())
                    # profiles: across the planes, and across the channels.
                    prof = [float(v) for v in self.root.tk.splitlist(
                        self.ev("%s profile 4 3 -channel %d" % (d, nchan - 1)))]
                    np.testing.assert_array_equal(np.array(prof), a[:, 3, 4, nchan - 1].astype(np.float64))
                    prof = [float(v) for v in self.root.tk.splitlist(
                        self.ev("%s profile 1 2 -along bands -plane 3" % d))]
                    np.testing.assert_array_equal(np.array(prof), a[3, 2, 1].astype(np.float64))
                    # projections over planes 1..3, against numpy's over the finite values.
                    v = a[1:4].astype(np.float64)
                    finite = np.isfinite(v)
                    count = finite.sum(axis=0)
                    acc = np.zeros(v.shape[1:])
                    for plane, keep in zip(v, finite):
                        acc += np.where(keep, plane, 0.0)
                    with np.errstate(invalid="ignore", divide="ignore"):
                        want = {"max": np.where(finite, v, -np.inf).max(axis=0),
                                "min": np.where(finite, v, np.inf).min(axis=0),
                                "sum": acc, "mean": acc / count}
                    for kind, w in want.items():
                        w = np.where(count > 0, w, np.nan).astype(np.float32)
                        p = self.ev("%s project %s -planes {1 3}" % (d, kind))
                        got = np.frombuffer(self.root.tk.call(p, "samples"), dtype=np.float32)
                        np.testing.assert_array_equal(got.reshape(w.shape), w, err_msg=kind)
                        self.assertEqual(self.ev("dict get [%s info] pixeltype" % p), "float")
                        self.ev("%s destroy" % p)
            finally:
                self.ev("%s destroy" % d)

    def test_bands_kept(self):
        """load -bands of a cube in each interleave, every plane or one, from
        a file (read at its place), plain bytes and base64 text (read
        forward): the kept samples are numpy's slice, map shows what the
        format's read with the same options shows."""
        for ptype in ("float", "int16", "byte"):
            for interleave in ("pixel", "line", "band"):
                a = stack(ptype, 3, 4, 5, 5, seed=41 + len(ptype) + len(interleave))
                data = file_bytes(a, interleave, "Motorola", 2, 3)
                path = write(self.path("cube.raw"), data)
                words = self.fmt(ptype, a, "Motorola", interleave, 2, 3)[4:]
                b64 = base64.b64encode(data).decode("ascii")
                for bands in ("4", "{3 0 3}"):
                    shown = [int(b) for b in bands.strip("{}").split()]
                    for source in ("{%s}" % path, "-data $::planesBytes -uuencode 0",
                                   "-data $::planesText -uuencode 1"):
                        for plane in (None, 2):
                            with self.subTest(ptype=ptype, interleave=interleave, bands=bands,
                                              source=source[:5], plane=plane):
                                self.root.tk.call("set", "::planesBytes", data)
                                self.root.tk.call("set", "::planesText", b64)
                                extra = " -bands %s" % bands + (
                                    " -plane %d" % plane if plane is not None else "")
                                d = self.ev("vex::raw::load %s %s%s" % (source, words, extra))
                                try:
                                    facts = self.root.tk.splitlist(self.ev("%s info" % d))
                                    facts = dict(zip(facts[::2], facts[1::2]))
                                    self.assertEqual((facts["channels"], facts["depth"]),
                                                     (str(len(shown)), "1" if plane is not None else "3"))
                                    self.assertEqual(self.ev("dict get [vex::raw::info {%s} %s] channels"
                                                             % (path, words)), "5")
                                    k = 2
                                    sel = "" if plane is not None else " -plane 2"
                                    raw = self.root.tk.call(d, "samples", *sel.split())
                                    np.testing.assert_array_equal(
                                        np.frombuffer(raw, dtype=a.dtype.newbyteorder("=")).reshape(
                                            4, 5, len(shown)), a[k][:, :, shown])
                                    img = self.ev("image create photo")
                                    self.ev("%s map %s%s" % (d, img, sel))
                                    self.assertEqual(self.ev("%s data" % img), self.photo_data(
                                        self.fmt(ptype, a, "Motorola", interleave, 2, 3,
                                                 "-plane 2 -bands %s" % bands), file=path))
                                    self.ev("image delete %s" % img)
                                finally:
                                    self.ev("%s destroy" % d)

    def stats(self, d, words):
        st = self.root.tk.splitlist(self.ev("%s stats %s" % (d, words)))
        return dict(zip(st[::2], st[1::2]))

    def test_nodata_kept(self):
        """load -nodata: the samples stay as stored; the figures, map and
        project leave the no-data samples out, as numpy's masked arrays
        and the format's read with the same -nodata do. The value is
        compared in the samples' type: -1e30 is the float nearest it."""
        cases = (("float", 1, "-1e30"), ("int16", 3, "-9999"), ("uint32", 1, "4000000000"),
                 ("double", 3, "1e300"), ("short", 1, "65535"))
        for ptype, nchan, nodata in cases:
            a = stack(ptype, 3, 6, 7, nchan, seed=53 + nchan + len(ptype))
            v = np.array(float(nodata)).astype(a.dtype)
            flat = a.reshape(-1)
            rng = np.random.default_rng(7)
            flat[rng.choice(flat.size, flat.size // 4, replace=False)] = v
            path = write(self.path("nd.raw"), file_bytes(a, "pixel", HOST))
            words = self.fmt(ptype, a, HOST, "pixel", 0, 0, "-nodata %s" % nodata)[4:]
            d = self.load(path, words)
            try:
                with self.subTest(ptype=ptype, nchan=nchan):
                    x = a.astype(np.float64)
                    keep = np.isfinite(x) & (a != v)
                    for k in range(3):
                        img = self.ev("image create photo")
                        self.ev("%s map %s -plane %d" % (d, img, k))
                        self.assertEqual(self.ev("%s data" % img), self.photo_data(
                            "raw " + words + " -plane %d" % k, file=path))
                        self.ev("image delete %s" % img)
                        raw = self.root.tk.call(d, "samples", "-plane", k)
                        np.testing.assert_array_equal(
                            np.frombuffer(raw, dtype=a.dtype.newbyteorder("=")).reshape(6, 7, nchan),
                            a[k])
                        for c in range(nchan):
                            m = np.ma.masked_array(x[k, :, :, c], ~keep[k, :, :, c])
                            st = self.stats(d, "-plane %d -channel %d" % (k, c))
                            self.assertEqual(int(st["count"]), m.count())
                            self.assertEqual(int(st["nodata"]), int((a[k, :, :, c] == v).sum()))
                            self.assertEqual(float(st["min"]), m.min())
                            self.assertEqual(float(st["max"]), m.max())
                            self.assertAlmostEqual(float(st["mean"]), m.mean(),
                                                   delta=abs(m.mean()) * 1e-12)
                            self.assertAlmostEqual(float(st["stddev"]), m.std(),
                                                   delta=m.std() * 1e-9)
                            pct = float(self.ev("%s percentile 30 -plane %d -channel %d"
                                                % (d, k, c)))
                            self.assertAlmostEqual(pct, np.percentile(m.compressed(), 30),
                                                   delta=abs(pct) * 1e-12)
                            hist = [int(n) for n in self.root.tk.splitlist(self.ev(
                                "%s histogram -plane %d -channel %d -bins 5" % (d, k, c)))]
                            self.assertEqual(sum(hist), m.count())
                    st = self.stats(d, "-plane all -channel 0")
                    self.assertEqual(int(st["nodata"]), int((a[..., 0] == v).sum()))
                    self.assertEqual(int(st["count"]), int(keep[..., 0].sum()))
                    want = np.where(keep, x, -np.inf).max(axis=0)
                    want = np.where(keep.any(axis=0), want, np.nan).astype(np.float32)
                    p = self.ev("%s project max" % d)
                    got = np.frombuffer(self.root.tk.call(p, "samples"), dtype=np.float32)
                    np.testing.assert_array_equal(got.reshape(want.shape), want)
                    self.ev("%s destroy" % p)
            finally:
                self.ev("%s destroy" % d)

    def test_projection_of_nothing_finite_is_nan(self):
        a = np.full((3, 1, 2, 1), np.nan, dtype=np.float32)
        a[1, 0, 1, 0] = 5.0
        path = write(self.path("nan.raw"), file_bytes(a, "pixel", HOST))
        d = self.load(path, self.fmt("float", a, HOST, "pixel", 0, 0)[4:])
        try:
            p = self.ev("%s project mean" % d)
            self.assertEqual(self.ev("%s value 0 0" % p), "NaN")
            self.assertEqual(self.ev("%s value 1 0" % p), "5.0")
            self.ev("%s destroy" % p)
        finally:
            self.ev("%s destroy" % d)


if __name__ == "__main__":
    unittest.main()
