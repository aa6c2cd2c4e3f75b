"""vexraw.Viewer driven by real events under the display (event_generate
for the wheel, drags, keys, the sliders and the colour map chooser), as
tests/tcl/rawview.test drives rawview.

The pixels shown are decoded from the view photo: an RGB byte image whose
red and green give a pixel's column and row and whose blue gives its
plane, so that every check of the zoom, the pan and the plane names the
image pixel under a canvas point from what is on the screen; a float
image for the window and the colour map, checked against the format's
read of the same samples with the same window.
"""
import tkinter

import numpy as np
import pytest

import vexraw
from vexraw import _viewer

B1, B2, B3 = 1 << 8, 1 << 9, 1 << 10      # the state of a held button


def coded_stack(width, height, depth):
    """Red: the column, green: the row (each modulo 256), blue: 64 x the
    plane plus the columns' and rows' 256s (up to 4 planes of 2048 x
    2048)."""
    y, x = np.mgrid[0:height, 0:width]
    s = np.zeros((depth, height, width, 3), np.uint8)
    for k in range(depth):
        s[k, ..., 0], s[k, ..., 1] = x % 256, y % 256
        s[k, ..., 2] = 64 * k + 8 * (x // 256) + y // 256
    return s


@pytest.fixture
def top(root):
    t = tkinter.Toplevel(root)
    yield t
    t.destroy()


def viewer(top, source, **options):
    v = vexraw.Viewer(top, source, width=400, height=300, channels_last=True, **options)
    v.pack()
    top.update()
    assert (v.canvas.winfo_width(), v.canvas.winfo_height()) == (400, 300)
    return v


def shown(v, wx, wy):
    """The colour on the canvas at a point: the view photo's pixel there,
    or None where the canvas shows no image."""
    px, py = (int(c) for c in v.canvas.coords("image"))
    ix, iy = wx - px, wy - py
    if not (0 <= ix < v.photo.width() and 0 <= iy < v.photo.height()):
        return None
    return tuple(v.photo.get(ix, iy))


def decoded(v, wx, wy):
    """The (column, row, plane) that the coded image shows at a point."""
    c = shown(v, wx, wy)
    if c is None:
        return None
    r, g, b = c
    return r + 256 * ((b % 64) // 8), g + 256 * (b % 8), b // 64


def events(widget, *sequence):
    for name, kw in sequence:
        widget.event_generate(name, **kw)
    widget.update()


def drag(widget, button, start, end, steps=4, state=0):
    held = {1: B1, 2: B2, 3: B3}[button]
    (x0, y0), (x1, y1) = start, end
    seq = [("<ButtonPress-%d>" % button, dict(x=x0, y=y0, state=state))]
    for i in range(1, steps + 1):
        seq.append(("<B%d-Motion>" % button, dict(x=x0 + (x1 - x0) * i // steps,
                                                  y=y0 + (y1 - y0) * i // steps, state=held | state)))
    seq.append(("<ButtonRelease-%d>" % button, dict(x=x1, y=y1, state=held | state)))
    events(widget, *seq)


def key(v, keysym):
    v.canvas.focus_force()
    v.update()
    events(v.canvas, ("<KeyPress>", dict(keysym=keysym)))


def test_fit_zoom_at_the_pointer_and_keys(top):
    v = viewer(top, coded_stack(300, 200, 1)[0])
    # The largest scale at which 300 x 200 fits 400 x 300: 1:1, centred.
    assert v.zoom == 1 and v.zoom_text.get() == "1:1"
    assert decoded(v, 50, 50) == (0, 0, 0) and decoded(v, 349, 249) == (299, 199, 0)
    assert shown(v, 49, 50) is None
    # The wheel zooms at the pointer: the pixel under it stays there.
    for button, level in ((4, 2), (4, 3), (4, 4), (5, 3)):
        events(v.canvas, ("<Button-%d>" % button, dict(x=130, y=110)))
        assert v.zoom == level
        assert decoded(v, 130, 110)[:2] == (80, 60), level
    # Repeated: at n:1 each pixel covers n x n canvas pixels.
    x, y, _ = decoded(v, 130, 110)
    assert decoded(v, 130 + 3 * 5, 110) == (x + 5, y, 0)
    # The keys: + and - about the centre, 1, f.
    key(v, "plus")
    assert v.zoom == 4
    key(v, "minus")
    key(v, "minus")
    assert v.zoom == 2
    key(v, "1")
    assert v.zoom == 1
    for _ in range(3):
        key(v, "minus")
    assert v.zoom == -4 and v.zoom_text.get() == "1:4"
    # Zoomed out, each canvas pixel is a block's mean: rows 0..3 of
    # columns 4..7 average to column 5.5 (shown 6, rounded), row 1.5.
    px, py = (int(c) for c in v.canvas.coords("image"))
    assert decoded(v, px + 1, py) == (6, 2, 0)
    assert v.pixel_at(px + 1, py) == (4, 0)
    key(v, "f")
    assert v.zoom == 1 and decoded(v, 50, 50) == (0, 0, 0)


def test_pan_by_drags_and_arrows(top):
    v = viewer(top, coded_stack(600, 500, 1)[0])
    assert v.zoom == -2
    v.zoom_to(2)
    top.update()
    before = decoded(v, 300, 200)
    # A left drag moves the image with the pointer.
    drag(v.canvas, 1, (300, 200), (220, 150))
    assert decoded(v, 220, 150) == before
    # So does a middle drag; the image cannot leave the canvas's edges.
    drag(v.canvas, 2, (100, 100), (3000, 3000), steps=2)
    assert decoded(v, 0, 0) == (0, 0, 0)
    # An arrow pans by 64 screen pixels: 32 image pixels at 2:1.
    key(v, "Right")
    key(v, "Down")
    assert decoded(v, 0, 0) == (32, 32, 0)
    for _ in range(40):
        key(v, "Right")
    assert decoded(v, 399, 0)[0] == 599
    # The probe line tells the pixel under the pointer and its samples.
    events(v.canvas, ("<Motion>", dict(x=10, y=20)))
    x, y, _ = decoded(v, 10, 20)
    assert v.probe_text.get() == "x %d  y %d   %d %d %d" % ((x, y) + tuple(
        int(c) for c in shown(v, 10, 20)))
    events(v.canvas, ("<Leave>", dict(x=10, y=20)))
    assert v.probe_text.get() == ""


def test_planes_by_slider_and_keys(top):
    v = viewer(top, coded_stack(120, 90, 4))
    assert v.zoom == 3 and decoded(v, 200, 150)[2] == 0
    assert v.plane_scale is not None
    # Dragged by its slider to the far end: the last plane.
    scale = v.plane_scale
    sx, sy = (int(c) for c in scale.coords())
    events(scale, ("<ButtonPress-1>", dict(x=sx, y=sy)),
           ("<B1-Motion>", dict(x=sx + 400, y=sy, state=B1)),
           ("<ButtonRelease-1>", dict(x=sx + 400, y=sy, state=B1)))
    assert v.plane == 3 and decoded(v, 200, 150)[2] == 3
    assert v.plane_text.get() == "plane 3"
    key(v, "Prior")
    assert decoded(v, 200, 150)[2] == 2 and float(scale.get()) == 2
    key(v, "Home")
    assert decoded(v, 200, 150)[2] == 0
    key(v, "Next")
    key(v, "Next")
    assert decoded(v, 200, 150)[2] == 2
    key(v, "End")
    key(v, "Next")
    assert v.plane == 3 and decoded(v, 200, 150)[2] == 3
    events(v.canvas, ("<Motion>", dict(x=200, y=150)))
    assert "plane 3" in v.probe_text.get()
    # A single plane has no plane slider.
    assert viewer(top, coded_stack(10, 10, 1)).plane_scale is None


def ramp():
    a = np.linspace(-50, 950, 80 * 60, dtype=np.float32).reshape(60, 80)
    a[5, 5] = np.nan
    return a


def format_pixels(root, a, options):
    """The photo the format reads from the samples with a window and a
    colour map, as rows of colours."""
    h, w = a.shape
    with vexraw.load(root, a) as img:
        photo = img.map(**options)
    return np.array([[photo.get(x, y) for x in range(w)] for y in range(h)])


def view_pixels(v):
    """What the view shows of the whole image at 4:1, one colour per image
    pixel (one of each 4 x 4 block)."""
    w, h = v.image.width, v.image.height
    assert v.zoom == 4 and (v.photo.width(), v.photo.height()) == (4 * w, 4 * h)
    return np.array([[v.photo.get(4 * x + 2, 4 * y + 1) for x in range(w)] for y in range(h)])


def test_window_by_right_drag_sliders_and_reset(root, top):
    a = ramp()
    v = viewer(top, a)
    # The measured range at first, as the format shows it by default.
    assert v.window == (-50.0, 950.0)
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, {}))
    # A right drag 100 pixels right moves the centre by a quarter of the
    # measured span per 400 canvas pixels; 60 up narrows it by a fifth.
    drag(v.canvas, 3, (200, 150), (300, 90))
    lo, hi = v.window
    assert (lo + hi) / 2 == pytest.approx(450 + 1000 * 100 / 400)
    assert hi - lo == pytest.approx(1000 - 1000 * 60 / 300)
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, dict(min=lo, max=hi)))
    assert (v.min_var.get(), v.max_var.get()) == pytest.approx((lo, hi))
    # The max slider dragged to its left end: a threshold at -50.
    sx, sy = (int(c) for c in v.max_scale.coords())
    events(v.max_scale, ("<ButtonPress-1>", dict(x=sx, y=sy)),
           ("<B1-Motion>", dict(x=0, y=sy, state=B1)),
           ("<ButtonRelease-1>", dict(x=0, y=sy, state=B1)))
    assert v.window == (lo, -50.0)
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, dict(min=lo, max=-50.0)))
    key(v, "r")
    assert v.window == (-50.0, 950.0)
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, {}))
    # Set by the program.
    v.window = (0, 100)
    top.update()
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, dict(min=0, max=100)))


def test_colormap_chooser(root, top):
    a = ramp()
    v = viewer(top, a)
    box = v.colormap_box
    assert box.get() == "grey" and str(box.cget("state")) == "readonly"
    assert list(box.cget("values")) == vexraw.colormaps(root)
    box.set("viridis")
    events(box, ("<<ComboboxSelected>>", {}))
    assert v.colormap == "viridis"
    np.testing.assert_array_equal(view_pixels(v), format_pixels(root, a, dict(colormap="viridis")))
    v.colormap = "magma"
    v.window = (100, 200)
    top.update()
    assert box.get() == "magma"
    np.testing.assert_array_equal(view_pixels(v), format_pixels(
        root, a, dict(colormap="magma", min=100, max=200)))
    # The display curve, given or set.
    v.stretch = "asinh"
    top.update()
    np.testing.assert_array_equal(view_pixels(v), format_pixels(
        root, a, dict(colormap="magma", min=100, max=200, stretch="asinh")))
    w = viewer(top, a, stretch="sqrt")
    assert w.stretch == "sqrt"
    np.testing.assert_array_equal(view_pixels(w), format_pixels(root, a, dict(stretch="sqrt")))


def test_rgb_and_byte_images_have_no_colormap_or_window(top):
    v = viewer(top, coded_stack(40, 30, 1)[0])
    assert str(v.colormap_box.cget("state")) == "disabled"
    assert v.min_scale.instate(["disabled"]) and v.max_scale.instate(["disabled"])
    before = v.photo.get(3, 3)
    drag(v.canvas, 3, (10, 10), (200, 200))
    assert v.photo.get(3, 3) == before


def test_bands_of_many_channels(root, top):
    """Of five channels the view shows channel 0 grey (with a colour map),
    or the bands chosen: one grey, three RGB; the window and the probe
    follow the channels shown."""
    a = np.stack([ramp() * (k + 1) for k in range(5)], axis=-1)
    v = viewer(top, a)
    assert str(v.colormap_box.cget("state")) == "readonly"
    assert v.window == (-50.0, 950.0)
    with vexraw.load(root, a, channels_last=True) as img:
        want = img.map()
        np.testing.assert_array_equal(view_pixels(v), np.array(
            [[want.get(x, y) for x in range(80)] for y in range(60)]))
        v.bands = (4, 2, 0)
        top.update()
        assert str(v.colormap_box.cget("state")) == "disabled"
        assert v.window == (-250.0, 4750.0)
        want = img.map(bands=(4, 2, 0))
        np.testing.assert_array_equal(view_pixels(v), np.array(
            [[want.get(x, y) for x in range(80)] for y in range(60)]))
        events(v.canvas, ("<Motion>", dict(x=50, y=50)))
        x, y = v.pixel_at(50, 50)
        assert v.probe_text.get() == "x %d  y %d   [4] %.6g [2] %.6g [0] %.6g" % (
            x, y, a[y, x, 4], a[y, x, 2], a[y, x, 0])
    w = viewer(top, a, bands=[3], colormap="magma")
    assert w.window == (-200.0, 3800.0)
    np.testing.assert_array_equal(view_pixels(w), format_pixels(root, a[..., 3], dict(colormap="magma")))


def test_opened_image_shown_by_its_estimated_range(root, top, tmp_path):
    """Over an opened file the window starts at the estimated range (of
    256 rows), which map is given rather than measuring the plane."""
    a = np.random.default_rng(6).normal(0, 1, size=(600, 80)).astype(np.float32)
    path = tmp_path / "tall.f32"
    path.write_bytes(a.tobytes())
    layout = dict(useheader=False, width=80, height=600, pixeltype="float",
                  byteorder="little" if np.little_endian else "big")
    with vexraw.open(root, path, **layout) as big:
        st = big.stats(estimate=True)
        assert st["count"] == 256 * 80 and (st["min"], st["max"]) != (a.min(), a.max())
        v = viewer(top, big)
        assert v.window == (st["min"], st["max"]) and v.zoom == -2
        (x0, y0, x1, y1), _ = v.visible_region()
        want = big.map(from_=(x0, y0, x1, y1), subsample=2, average=True, min=st["min"],
                       max=st["max"])
        assert pixels_of(v.photo) == pixels_of(want)


def pixels_of(photo):
    return photo.tk.call(photo, "data")


def test_kept_image_stays_open_loaded_one_closes(root, top):
    """A KeptImage given is the caller's; a source loaded by the viewer is
    closed with it, and the view photo deleted."""
    with vexraw.load(root, ramp()) as img:
        v = viewer(top, img)
        photo = v.photo.name
        v.destroy()
        assert not img.closed
        assert photo not in root.tk.splitlist(root.tk.call("image", "names"))
    v = viewer(top, ramp())
    kept = v.image
    v.destroy()
    assert kept.closed


def test_scaled_length_rounds_blocks_up():
    assert [_viewer.scaled_length(10, s) for s in (3, 1, -3, -4, -10, -11)] == [30, 10, 4, 3, 1, 1]
