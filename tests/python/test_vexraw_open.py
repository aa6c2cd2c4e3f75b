"""vexraw.open: an image whose samples stay in their file, answering as
the loaded image of the same file does, with estimated figures and
figures computed in the background whose results reach Python callables
from tkinter's event loop.

Run by ctest with python3 -m pytest under a display, with the fixtures
of conftest.py.
"""
import math
import time

import numpy as np
import pytest

import vexraw

W, H, DEPTH = 300, 400, 3
LAYOUT = dict(useheader=False, width=W, height=H, depth=DEPTH, pixeltype="float", byteorder="big")


@pytest.fixture(scope="module")
def stack_file(tmp_path_factory):
    """Three planes of 300 x 400 big-endian floats, a NaN and infinities
    in plane 1."""
    a = np.random.default_rng(4).normal(100, 20, size=(DEPTH, H, W)).astype(np.float32)
    a[1, 0, 0], a[1, 5, 7], a[1, 9, 9] = np.nan, np.inf, -np.inf
    path = tmp_path_factory.mktemp("open") / "stack.f32"
    path.write_bytes(a.astype(">f4").tobytes())
    return path, a


def pixels(photo):
    return photo.tk.call(photo, "data")


def wait_for(root, done, seconds=30):
    t0 = time.monotonic()
    while not done() and time.monotonic() - t0 < seconds:
        root.update()
        time.sleep(0.002)
    assert done(), "no report from the background pass"


def reporters(root):
    return root.tk.splitlist(root.tk.call("info", "commands", "::vexraw::py::pass*"))


def test_opened_answers_as_loaded(root, stack_file):
    path, a = stack_file
    with vexraw.open(root, path, cache=1, **LAYOUT) as big, vexraw.load(root, path, **LAYOUT) as img:
        assert isinstance(big, vexraw.OpenedImage) and isinstance(big, vexraw.KeptImage)
        assert big.name.startswith("rawfile") and repr(big).startswith("<vexraw.OpenedImage")
        assert big.info == img.info and big.shape == (DEPTH, H, W)
        for plane in (None, 1, "all"):
            assert big.stats(plane=plane) == img.stats(plane=plane)
            assert big.histogram(plane=plane, bins=17) == img.histogram(plane=plane, bins=17)
            assert big.percentile(37.5, plane=plane) == img.percentile(37.5, plane=plane)
        assert big.zscale(plane=2) == img.zscale(plane=2)
        assert big.value(7, 5, plane=1) == math.inf
        assert big.profile(3, 4) == a[:, 4, 3].tolist()
        np.testing.assert_array_equal(big.samples(), a)
        np.testing.assert_array_equal(big.samples(plane=2, region=(10, 20, 30, 25)), a[2, 20:25, 10:30])
        assert pixels(big.map(plane=1, from_=(0, 0, 64, 48), zoom=2)) == \
            pixels(img.map(plane=1, from_=(0, 0, 64, 48), zoom=2))
        with big.project("max") as p, img.project("max") as q:
            np.testing.assert_array_equal(p.samples(), q.samples())


def test_open_of_bytes_and_arrays(root, transfer, stack_file):
    _, a = stack_file
    with vexraw.open(root, a) as big:
        assert isinstance(big, vexraw.OpenedImage)
        np.testing.assert_array_equal(big.samples(), a)
    with vexraw.open(root, a[0].tobytes(), width=W, height=H, pixeltype="float",
                     byteorder="little" if np.little_endian else "big") as big:
        np.testing.assert_array_equal(big.samples(), a[0])


def test_estimate(root, stack_file):
    """The figures of 256 rows spread over the plane."""
    path, a = stack_file
    with vexraw.open(root, path, **LAYOUT) as big:
        st = big.stats(plane=2, estimate=True)
        assert st["count"] == 256 * W
        assert abs(st["mean"] - float(a[2].mean())) < 1.0
        assert sum(big.histogram(plane=2, bins=8, estimate=True)) == 256 * W
        lo, hi = big.zscale(estimate=True)
        assert lo < 100 < hi
        assert big.stats(plane=2, estimate=False) == big.stats(plane=2)


def test_figures_in_the_background(root, stack_file):
    """With a command a figure returns None at once; the event loop brings
    the result as Python values, the same as without, and the fractions in
    order to progress, 1.0 last; the reporting commands then go."""
    path, _ = stack_file
    with vexraw.open(root, path, cache=1, **LAYOUT) as big:
        for name, args, kwargs in (("stats", (), dict(plane="all")),
                                   ("histogram", (), dict(plane="all", bins=9)),
                                   ("percentile", (99,), dict(plane=1)),
                                   ("zscale", (), dict(plane=2, estimate=True))):
            ends, fractions = [], []
            method = getattr(big, name)
            assert method(*args, command=lambda *r: ends.append(r),
                          progress=fractions.append, **kwargs) is None
            assert ends == [] and reporters(root)
            wait_for(root, lambda: ends)
            assert ends == [("ok", method(*args, **kwargs))], name
            if not kwargs.get("estimate"):      # an estimate has no progress
                assert fractions and fractions[-1] == 1.0
                assert all(type(f) is float for f in fractions) and fractions == sorted(fractions)
            assert not reporters(root)


def test_cancel_and_close_during_a_pass(root, stack_file):
    path, _ = stack_file
    big = vexraw.open(root, path, cache=1, **LAYOUT)
    ends = []
    big.percentile(50, plane="all", command=lambda *r: ends.append(r))
    big.cancel()
    wait_for(root, lambda: ends)
    assert ends == [("cancelled", None)] and not reporters(root)
    # Closed with a pass under way: nothing reports, nothing is left.
    big.stats(plane="all", command=lambda *r: ends.append(r), progress=lambda f: None)
    big.close()
    for _ in range(50):
        root.update()
    assert ends == [("cancelled", None)] and not reporters(root)


def test_error_in_the_background(root, tmp_path):
    """A file cut short once open: the pass reports a vexraw.Error with the
    read's message and code, or the call raises it."""
    a = np.zeros((DEPTH, H, W), ">f4")
    path = tmp_path / "cut.f32"
    path.write_bytes(a.tobytes())
    with vexraw.open(root, path, cache=1, **LAYOUT) as big:
        with open(path, "r+b") as f:
            f.truncate(a.nbytes // 2)
        ends = []
        try:
            big.stats(plane="all", command=lambda *r: ends.append(r))
        except vexraw.Error as e:
            ends.append(("error", e))
        wait_for(root, lambda: ends)
        (status, error), = ends
        assert status == "error" and isinstance(error, vexraw.Error)
        assert error.code[:2] == ("VEXRAW", "TRUNCATED"), (error.message, error.code)
        assert error.message.startswith("RAW handler: Unexpected end of image data")
    assert not reporters(root)


def test_background_keywords(root, stack_file):
    path, a = stack_file
    with vexraw.load(root, a[0]) as img:
        for kwargs in (dict(command=print), dict(estimate=True)):
            with pytest.raises(TypeError, match="unexpected keyword argument"):
                img.stats(**kwargs)
    with vexraw.open(root, path, **LAYOUT) as big:
        with pytest.raises(TypeError, match="progress without command"):
            big.histogram(progress=print)
        with pytest.raises(TypeError, match="'colour'"):
            big.stats(colour=1)
        # A refusal of the words comes as the pass's error, after another
        # error whose code it must not take.
        root.tk.eval("catch {error stale {} {VEXRAW STALE}}")
        ends = []
        big.stats(region=(0, 0, 1, 1), plane="all", command=lambda *r: ends.append(r))
        wait_for(root, lambda: ends)
        (status, error), = ends
        assert status == "error" and isinstance(error, vexraw.Error)
        # The pass reports this refusal without an errorCode of its own:
        # NONE, never the code of the error before it.
        assert error.code in (("VEXRAW", "ARGUMENT", "-region"), ("NONE",)), error.code
        assert error.message == 'invalid value "0 0 1 1" for -region: takes one plane, not -plane all'
        assert not reporters(root)
    with pytest.raises(vexraw.Error) as e:
        vexraw.open(root, path, cache=0, **LAYOUT)
    assert e.value.code[2:3] == ("-cache",), e.value.code


def test_project_and_map_in_the_background(root, stack_file):
    """project and map with a command: None (map: the photo) at once, then
    the new KeptImage (the photo filled) from the event loop, the very
    samples and pixels of the call without command; progress in order,
    1.0 last."""
    path, _ = stack_file
    with vexraw.open(root, path, cache=1, **LAYOUT) as big:
        ends, fractions = [], []
        assert big.project("mean", planes=(1, 2), command=lambda *r: ends.append(r),
                           progress=fractions.append) is None
        assert ends == [] and reporters(root)
        wait_for(root, lambda: ends)
        (status, p), = ends
        assert status == "ok" and isinstance(p, vexraw.KeptImage)
        with p, big.project("mean", planes=(1, 2)) as q:
            assert p.info == q.info and p.stats() == q.stats()
            np.testing.assert_array_equal(p.samples(), q.samples())
        assert fractions and fractions[-1] == 1.0 and fractions == sorted(fractions)
        for options in (dict(plane=1, from_=(10, 20, 200, 300)),
                        dict(plane=2, subsample=4, average=True),
                        dict(range="zscale", stretch="asinh"),
                        dict(plane=1, subsample=3, nancolor="red", colormap="viridis")):
            ends = []
            photo = big.map(command=lambda *r: ends.append(r), **options)
            assert ends == [] and photo.width() == 0
            wait_for(root, lambda: ends)
            assert ends == [("ok", photo)], options
            assert pixels(photo) == pixels(big.map(**options)), options
        assert not reporters(root)


def test_project_and_map_refused_or_cancelled(root, stack_file):
    """Words refused at once, as without command; a cancelled projection
    makes no image, a cancelled map leaves its photo as it was."""
    path, _ = stack_file
    with vexraw.open(root, path, cache=1, **LAYOUT) as big:
        with pytest.raises(vexraw.Error) as e:
            big.map(plane=9, command=print)
        assert e.value.code[2:3] == ("-plane",), e.value.code
        with pytest.raises(vexraw.Error):
            big.project("median", command=print)
        with pytest.raises(TypeError, match="progress without command"):
            big.map(progress=print)
        assert not reporters(root)
        before = set(root.tk.splitlist(root.tk.call("info", "commands", "rawdata*")))
        ends = []
        big.project("sum", command=lambda *r: ends.append(r))
        photo = big.map(plane=2, command=lambda *r: ends.append(r))
        big.cancel()
        wait_for(root, lambda: len(ends) == 2)
        assert ends == [("cancelled", None), ("cancelled", None)]
        assert photo.width() == 0 and not reporters(root)
        assert set(root.tk.splitlist(root.tk.call("info", "commands", "rawdata*"))) == before


def test_overviews(root, stack_file):
    """The plane's overviews listed, built in the background, then read by
    map(subsample=N, average=True) with the loaded image's pixels."""
    path, _ = stack_file
    with vexraw.open(root, path, cache=8, **LAYOUT) as big, vexraw.load(root, path, **LAYOUT) as img:
        assert big.overviews(plane=1, build=False) == []
        ends, fractions = [], []
        assert big.overviews(plane=1, command=lambda *r: ends.append(r),
                             progress=fractions.append) is None
        wait_for(root, lambda: ends)
        assert ends == [("ok", [2, 4])] and fractions[-1] == 1.0
        assert big.overviews(plane=1, bands=(0,), build=False) == [2, 4] == big.overviews(plane=1)
        assert big.overviews(plane=2, build=False) == []
        assert pixels(big.map(plane=1, subsample=2, average=True)) == \
            pixels(img.map(plane=1, subsample=2, average=True))
        assert not reporters(root)
