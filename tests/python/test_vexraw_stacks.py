"""vexraw's stacks of planes: arrays of planes x rows x columns (x
channels) and files of several planes loaded whole or one plane alone,
the samples of every plane or one read back bit for bit, and the
subcommands that take a plane (value, profile, project, stats, histogram,
percentile, map) against numpy's slices of the same array.

Run by ctest with python3 -m pytest under a display, beside
test_vexraw.py, whose fixtures (root, transfer) it shares through
conftest.py.
"""
import os
import tkinter

import numpy as np
import pytest

import vexraw
from vexraw import _tcl

HOST = "Intel" if np.little_endian else "Motorola"


def stack4(dtype, shape, seed):
    """planes x rows x columns x channels of a dtype; floats with a NaN
    and both infinities in plane 1."""
    rng = np.random.default_rng(seed)
    dt = np.dtype(dtype)
    if dt.kind == "f":
        a = rng.uniform(-500, 500, shape)
        a[1, 0, 0, 0], a[1, 1, 2, 0], a[1, 2, 1, -1] = np.nan, np.inf, -np.inf
    else:
        info = np.iinfo(dt)
        a = rng.integers(max(info.min, -30000), min(info.max, 30000), shape, endpoint=True)
    return a.astype(dt.newbyteorder("=")).astype(dt)


def pixels(photo):
    return photo.tk.call(photo, "data")


def finite(v):
    v = np.asarray(v, np.float64)
    return v[np.isfinite(v)]


# The array as the caller gives it, and the same samples as planes x rows
# x columns x channels; channels_last for a 3-D array of channels.
LAYOUTS = [
    ("planes", lambda s: s[..., 0], False),
    ("planes-rgb", lambda s: s, False),
    ("rgb", lambda s: s[0], True),
    ("planes-reversed", lambda s: s[::-1, :, :, 0], False),
    ("planes-transposed", lambda s: s[:, :, :, 0].transpose(0, 2, 1), False),
    ("planes-fortran", lambda s: np.asfortranarray(s), False),
    ("planes-strided", lambda s: s[::2, 1:, ::2, ::-1], False),
]


def as_stack(a, channels_last):
    if a.ndim == 2:
        return a[None, :, :, None]
    if a.ndim == 3:
        return a[None] if channels_last else a[..., None]
    return a


@pytest.mark.parametrize("dtype", ["|u1", "<u2", ">i2", "<i4", ">u4", "<f4", ">f4", ">f8", "|i1"])
@pytest.mark.parametrize("name,make,channels_last", LAYOUTS, ids=[x[0] for x in LAYOUTS])
def test_stacks_of_every_layout(root, transfer, dtype, name, make, channels_last):
    a = make(stack4(dtype, (4, 5, 6, 3), seed=len(name)))
    s = as_stack(a, channels_last)
    depth, rows, cols, chans = s.shape
    native = a.dtype.newbyteorder("=")
    facts = vexraw.info(root, a, channels_last=channels_last)
    assert (facts["depth"], facts["height"], facts["width"], facts["channels"]) == s.shape
    with vexraw.load(root, a, channels_last=channels_last) as img:
        assert (img.depth, img.height, img.width, img.channels) == s.shape
        assert img.info["depth"] == depth and img.info["databytes"] == a.nbytes
        assert img.shape == a.shape and img.dtype == native
        back = img.samples()
        assert back.shape == a.shape and back.dtype == native
        assert back.tobytes() == np.ascontiguousarray(a, native).tobytes()
        for k in range(depth):
            plane = img.samples(plane=k)
            assert plane.shape == s[k, :, :, 0].shape if chans == 1 else s[k].shape
            np.testing.assert_array_equal(plane.reshape(rows, cols, chans), s[k])
            want = s[k, rows - 1, cols - 2]
            assert img.value(cols - 2, rows - 1, plane=k) == (
                want[0] if chans == 1 else tuple(want.tolist()))
        part = img.samples(plane=depth - 1, region=(1, 2, 3, 4))
        np.testing.assert_array_equal(part.reshape(2, 2, chans), s[depth - 1, 2:4, 1:3])


def test_a_plane_alone(root, transfer, monkeypatch):
    """plane=K keeps that plane; from an array only its samples are copied
    (a stack of 64 planes costs the copy of one)."""
    a = stack4("<f4", (64, 20, 30, 1), seed=3)[..., 0]
    copied = []
    real = _tcl.copy_samples
    monkeypatch.setattr(_tcl, "copy_samples",
                        lambda np_, view, array: (copied.append(array.shape), real(np_, view, array)))
    with vexraw.load(root, a, plane=37) as img:
        assert img.depth == 1 and img.shape == (20, 30)
        np.testing.assert_array_equal(img.samples(), a[37])
        photo = vexraw.PhotoImage(root, a, plane=37, gamma=2.2)
        assert pixels(photo) == pixels(img.map(gamma=2.2))
        photo = vexraw.PhotoImage(root, a, plane=37, colormap="magma")
        assert pixels(photo) == pixels(img.map(colormap="magma"))
        # Without plane=, plane 0 is shown, and only it is copied.
        with vexraw.load(root, a, plane=0) as first:
            assert pixels(vexraw.PhotoImage(root, a)) == pixels(first.map())
            assert pixels(vexraw.PhotoImage(root, a, colormap="magma")) == \
                pixels(first.map(colormap="magma"))
    if transfer == "ctypes":
        assert copied == [(1, 20, 30, 1)] * 6
    # Of bytes, the format's read and the load take -plane: the same picture.
    data = a.tobytes()
    layout = dict(width=30, height=20, depth=64, pixeltype="float", byteorder="little")
    with vexraw.load(root, data, plane=37, **layout) as img:
        np.testing.assert_array_equal(img.samples(), a[37])
        assert pixels(vexraw.PhotoImage(root, data, plane=37, **layout)) == pixels(img.map())


def test_plane_samples_are_the_byte_array_itself(root):
    """One plane of a stack comes back as the byte array of `samples`, no
    copy made; the stack of every plane is one new array."""
    a = np.arange(3 * 8 * 9, dtype=np.uint16).reshape(3, 8, 9)
    with vexraw.load(root, a) as img:
        plane = img.samples(plane=2)
        memory = plane
        while memory is not None and not isinstance(memory, _tcl._Memory):
            memory = memory.base
        assert isinstance(memory, _tcl._Memory)
        whole = img.samples()
        assert whole.base is None and not whole.flags.writeable
        np.testing.assert_array_equal(whole, a)


def test_plane_subcommands_against_numpy(root, transfer):
    s = stack4("<f4", (5, 6, 7, 3), seed=11)
    with vexraw.load(root, s) as img:
        # profile: across the planes (channel 0 or given), across the bands.
        assert img.profile(3, 2) == s[:, 2, 3, 0].tolist()
        assert img.profile(3, 2, channel=2) == s[:, 2, 3, 2].tolist()
        assert img.profile(3, 2, along="bands", plane=4) == s[4, 2, 3].tolist()
        assert img.profile(3, 2, along="planes", channel=1) == s[:, 2, 3, 1].tolist()
        # stats, histogram, percentile of a plane, of a channel, of all planes.
        for plane, values in ((None, s[0]), (3, s[3]), ("all", s)):
            for c in range(3):
                v = finite(values[..., c])
                st = img.stats(channel=c, plane=plane)
                assert (st["min"], st["max"], st["count"]) == (v.min(), v.max(), v.size)
                assert st["mean"] == pytest.approx(v.mean(), rel=1e-12)
                assert img.histogram(channel=c, plane=plane, bins=7) == \
                    np.histogram(v, bins=7)[0].tolist()
                assert img.percentile(25, channel=c, plane=plane) == \
                    pytest.approx(np.percentile(v, 25), rel=1e-12)
            assert [d["max"] for d in img.stats(plane=plane)] == \
                [finite(values[..., c]).max() for c in range(3)]
        st = img.stats(plane="all", channel=0)
        assert (st["nan"], st["posinf"], st["neginf"]) == (1, 1, 0)
        assert img.stats(plane=2, region=(1, 1, 4, 3), channel=1)["max"] == s[2, 1:3, 1:4, 1].max()
        # project: one float plane of the channels, a KeptImage of its own.
        with np.errstate(invalid="ignore"):
            v = s[1:4].astype(np.float64)
            keep = np.isfinite(v)
            want = {"max": np.where(keep, v, -np.inf).max(axis=0),
                    "min": np.where(keep, v, np.inf).min(axis=0),
                    "sum": np.where(keep, v, 0).sum(axis=0)}
        for op, w in want.items():
            with img.project(op, planes=(1, 3)) as p:
                assert isinstance(p, vexraw.KeptImage)
                assert (p.depth, p.shape, p.dtype) == (1, (6, 7, 3), np.float32)
                np.testing.assert_array_equal(p.samples(), w.astype(np.float32))
        with img.project("mean") as p:
            np.testing.assert_allclose(p.samples(), np.nanmean(
                np.where(np.isfinite(s), s, np.nan).astype(np.float64), axis=0), rtol=1e-6)
        # map of a plane: the format's read of the same plane.
        for k in (0, 4):
            theirs = tkinter.PhotoImage(master=root, data=s.tobytes(), format=(
                "raw -useheader 0 -uuencode 0 -width 7 -height 6 -nchan 3 -depth 5 "
                "-pixeltype float -byteorder %s -plane %d" % (HOST, k)))
            assert pixels(img.map(plane=k)) == pixels(theirs)
            assert pixels(vexraw.PhotoImage(root, s, plane=k)) == pixels(theirs)


def test_nodata(root, transfer):
    """nodata= on load: kept as stored, left out of the figures and the
    projection, shown as NaN is; the format's read with the same value
    puts the same picture."""
    a = stack4("<i2", (3, 6, 8, 1), seed=5)[..., 0]
    a[1, ::2, ::3] = -32768
    with vexraw.load(root, a, nodata=-32768) as img:
        assert img.nodata == -32768 and img.info["nodata"] == -32768
        np.testing.assert_array_equal(img.samples(), a)
        assert img.value(0, 0, plane=1) == -32768
        m = np.ma.masked_equal(a.astype(np.float64), -32768)
        st = img.stats(plane="all")
        assert (st["count"], st["nodata"], st["min"]) == (m.count(), m.mask.sum(), m.min())
        assert img.percentile(50, plane=1) == np.percentile(m[1].compressed(), 50)
        with img.project("min") as p:
            np.testing.assert_array_equal(p.samples(), m.min(axis=0).filled(np.nan).astype(np.float32))
        for k in range(3):
            assert pixels(img.map(plane=k)) == pixels(vexraw.PhotoImage(root, a, plane=k, nodata=-32768))
    with vexraw.load(root, a[0]) as img:
        assert img.nodata is None and "nodata" not in img.stats()


def test_files_of_planes(root, tmp_path):
    """Headerless files of several planes, gaps and a skip in each
    interleave: loaded whole or a plane alone; info tells the planes."""
    s = stack4(">u2", (4, 5, 6, 3), seed=9)
    arranged = {"pixel": s, "line": s.transpose(0, 1, 3, 2), "band": s.transpose(0, 3, 1, 2)}
    for interleave, planes in arranged.items():
        path = tmp_path / ("cube-%s.raw" % interleave)
        with open(path, "wb") as f:
            f.write(b"H" * 10)
            for k, plane in enumerate(planes):
                f.write((b"G" * 3 if k else b"") + np.ascontiguousarray(plane).tobytes())
        layout = dict(useheader=False, width=6, height=5, nchan=3, depth=4, gap=3, skip=10,
                      interleave=interleave, pixeltype="short", byteorder="big")
        facts = vexraw.info(root, path, **layout)
        assert (facts["depth"], facts["interleave"], facts["channels"]) == (4, interleave, 3)
        with vexraw.load(root, path, **layout) as img:
            assert img.shape == s.shape and img.info["interleave"] == "pixel"
            np.testing.assert_array_equal(img.samples(), s)
        with vexraw.load(root, path, plane=2, **layout) as img:
            np.testing.assert_array_equal(img.samples(), s[2])
        with vexraw.load(root, path, bands=(2,), **layout) as img:
            assert img.shape == (4, 5, 6)
            np.testing.assert_array_equal(img.samples(), s[..., 2])
            assert img.profile(1, 1) == s[:, 1, 1, 2].tolist()


def test_volume_behind_a_header(root, tmp_path):
    """A MetaImage volume (a header naming a data file of 4 planes) loads
    as a stack: samples() of every plane, the header's spacing in info."""
    v = np.arange(4 * 5 * 6, dtype="<i2").reshape(4, 5, 6) - 50
    (tmp_path / "vol.raw").write_bytes(v.tobytes())
    (tmp_path / "vol.mhd").write_text(
        "ObjectType = Image\nNDims = 3\nDimSize = 6 5 4\nElementType = MET_SHORT\n"
        "BinaryDataByteOrderMSB = False\nElementSpacing = 0.5 0.5 2\nElementDataFile = vol.raw\n")
    with vexraw.load(root, tmp_path / "vol.mhd") as img:
        assert (img.info["header"], img.info["spacing"], img.depth) == ("metaimage", [0.5, 0.5, 2.0], 4)
        np.testing.assert_array_equal(img.samples(), v)
        assert img.profile(5, 4) == v[:, 4, 5].tolist()


@pytest.mark.parametrize("name,header,kinds", [
    ("st.mha", None, ["metaimage"]), ("st.mhd", None, ["metaimage", "raw"]),
    ("st.nrrd", None, ["nrrd"]), ("st.nhdr", None, ["nrrd", "raw"]),
    ("st.hdr", None, ["envi", "img"]), ("st.fits", None, ["fits"]),
    ("st.data", "nrrd", ["nrrd"]),
])
def test_save_reads_back(root, tmp_path, monkeypatch, name, header, kinds):
    """save writes every plane, one plane or a region, each read back by
    load bit for bit; savefiles names the files without writing them."""
    monkeypatch.chdir(tmp_path)
    s = stack4("<f4", (3, 5, 6, 1), seed=21)[..., 0]
    with vexraw.load(root, s) as img:
        planned = img.savefiles(name, header=header)
        assert not any(os.path.exists(f) for f in planned)
        written = img.save(name, header=header)
        assert written == planned and len(written) == len(kinds)
        with vexraw.load(root, written[0]) as back:
            assert back.info["header"] == kinds[0]
            # ENVI holds a stack's planes as the bands of one plane.
            want = s.transpose(1, 2, 0) if kinds[0] == "envi" else s
            np.testing.assert_array_equal(back.samples(), want)
        with vexraw.load(root, img.save(name, header=header, plane=2, region=(1, 1, 5, 4))[0]) \
                as back:
            np.testing.assert_array_equal(back.samples(), s[2, 1:4, 1:5])


def test_save_choices_and_refusals(root, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    v = np.arange(2 * 3 * 4, dtype=np.int16).reshape(2, 3, 4)
    with vexraw.load(root, v) as img:
        assert img.saveheaders() == ["metaimage", "nrrd", "envi", "fits"]
        # A name as Python takes it, not Tcl's ~ for a home folder.
        assert img.save("~v.nrrd") == [os.path.join(".", "~v.nrrd")]
        assert (tmp_path / "~v.nrrd").is_file()
        for kwargs, message in (
                (dict(path="v.raw"), "a RAW header cannot name int16 samples (it names float, short "
                                     "and byte): use -header metaimage, nrrd, envi or fits"),
                (dict(path="v.png"), None), (dict(path="v.x", header="tiff"), None)):
            with pytest.raises(vexraw.Error) as e:
                img.save(**kwargs)
            assert e.value.code[:3] == ("VEXRAW", "ARGUMENT", "-header")
            if message is not None:
                assert e.value.message == message
        assert not (tmp_path / "v.raw").exists()
    with vexraw.load(root, v.astype(np.uint16)) as img:
        assert "raw" in img.saveheaders(plane=0)


def test_any_count_of_channels(root, transfer):
    """An array of any count of channels is kept whole and read back bit
    for bit, its figures one per channel; map shows the format's default
    bands (channel 0 grey, four bytes with their alpha) or those chosen,
    the pixels of the format's read of the same bytes."""
    a = stack4("<f4", (2, 4, 5, 7), seed=13)
    with vexraw.load(root, a) as img:
        assert img.shape == a.shape and img.channels == 7
        np.testing.assert_array_equal(img.samples(), a)
        assert img.value(4, 3, plane=1) == tuple(a[1, 3, 4].tolist())
        assert img.profile(4, 3, along="bands", plane=1) == a[1, 3, 4].tolist()
        assert [st["max"] for st in img.stats(plane=1)] == \
            [finite(a[1, ..., c]).max() for c in range(7)]
        for bands in (None, (6,), (6, 0, 3)):
            extra = "" if bands is None else "-bands {%s}" % " ".join(map(str, bands))
            theirs = tkinter.PhotoImage(master=root, data=a.tobytes(), format=(
                "raw -useheader 0 -uuencode 0 -width 5 -height 4 -nchan 7 -depth 2 "
                "-pixeltype float -byteorder %s -plane 1 %s" % (HOST, extra)))
            assert pixels(img.map(plane=1, bands=bands)) == pixels(theirs)
            assert pixels(vexraw.PhotoImage(root, a, plane=1, bands=bands)) == pixels(theirs)
            assert pixels(vexraw.PhotoImage(root, a, plane=1, bands=bands, colormap="grey")) == \
                pixels(theirs)
    # bands= on load keeps those channels alone, in that order.
    with vexraw.load(root, a, bands=(6, 0, 3)) as img:
        np.testing.assert_array_equal(img.samples(), a[..., [6, 0, 3]])
    with vexraw.load(root, a[0], channels_last=True, bands=[4]) as img:
        np.testing.assert_array_equal(img.samples(), a[0, ..., 4])
    # Four byte channels: red, green, blue and the alpha.
    rgba = stack4("|u1", (1, 3, 4, 4), seed=2)[0]
    rgba[..., 3] = 255
    rgba[0, 0, 3] = 0
    with vexraw.load(root, rgba, channels_last=True) as img:
        np.testing.assert_array_equal(img.samples(), rgba)
        photo = img.map()
        assert photo.get(1, 2) == tuple(rgba[2, 1, :3].tolist())
        transparent = [[photo.tk.getboolean(photo.tk.call(photo, "transparency", "get", x, y))
                        for x in range(4)] for y in range(3)]
        assert transparent == (rgba[..., 3] == 0).tolist()
    two = np.arange(24, dtype=np.int16).reshape(3, 4, 2)
    with vexraw.load(root, two, channels_last=True) as img:
        assert img.shape == (3, 4, 2) and img.value(1, 1) == (10, 11)


def test_stack_errors(root):
    a = np.zeros((3, 4, 5), np.float32)
    img = vexraw.load(root, a)
    cases = [
        (lambda: img.samples(plane=3), 'invalid value "3" for -plane: must be an integer from 0 to 2',
         ("VEXRAW", "ARGUMENT", "-plane")),
        (lambda: img.samples(plane="all"), None, ("VEXRAW", "ARGUMENT", "-plane")),
        (lambda: img.stats(plane="all", region=(0, 0, 1, 1)),
         'invalid value "0 0 1 1" for -region: takes one plane, not -plane all',
         ("VEXRAW", "ARGUMENT", "-region")),
        (lambda: img.project("median"),
         'invalid value "median" for project: must be max, min, mean or sum',
         ("VEXRAW", "ARGUMENT", "project")),
        (lambda: img.project("max", planes=(2, 1)),
         'invalid value "2 1" for -planes: must be first last with 0 <= first <= last <= 2',
         ("VEXRAW", "ARGUMENT", "-planes")),
        (lambda: img.profile(0, 0, channel=1), 'invalid value "1" for -channel: must be 0',
         ("VEXRAW", "ARGUMENT", "-channel")),
        (lambda: vexraw.load(root, a, plane=-1),
         'invalid value "-1" for plane: must be an integer from 0 to 2',
         ("VEXRAW", "ARGUMENT", "plane")),
        (lambda: vexraw.load(root, a.tobytes(), width=5, height=4, pixeltype="float", depth=3,
                             plane=3), None, ("VEXRAW", "OPTION", "-plane")),
        (lambda: vexraw.load(root, np.zeros((0, 4, 5), np.uint8)), None,
         ("VEXRAW", "ARGUMENT", "shape")),
    ]
    for run, message, code in cases:
        with pytest.raises(vexraw.Error) as e:
            run()
        if message is not None:
            assert e.value.message == message
        assert e.value.code[:len(code)] == code, (e.value.message, e.value.code)
    with pytest.raises(TypeError, match="'depth'"):
        vexraw.load(root, a, depth=3)
    img.close()
