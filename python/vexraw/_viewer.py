"""Viewer: an embeddable tkinter frame showing a kept image as rawview
does: zoom at the pointer (wheel, keys), pan (drag, arrow keys), the
window of the mapping (right-drag or sliders), a colour map chooser and,
for a stack, a plane slider. It maps the visible part of the image into
one photo on a canvas, through KeptImage.map."""
import tkinter
from tkinter import ttk

from ._kept import KeptImage
from ._opened import OpenedImage

# The scales from the smallest to the largest: n > 0 repeats each pixel n
# times (zoom), n < 0 shows one pixel per -n by -n block, the block's mean
# (subsample with average), as rawview's zoom levels.
ZOOM_LEVELS = (-64, -48, -32, -24, -16, -12, -8, -6, -4, -3, -2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32)

# Screen pixels that an arrow key pans by.
PAN_STEP = 64


def scaled_length(length, scale):
    """A length in image pixels as shown at a scale (see ZOOM_LEVELS)."""
    return length * scale if scale > 0 else (length + (-scale) - 1) // (-scale)


class Viewer(tkinter.Frame):
    """A frame showing a KeptImage (or what vexraw.load takes, loaded and
    closed with the frame): the canvas, a row of controls (the window's
    min and max sliders, the colour map, the zoom, the plane of a stack)
    and a line telling the pixel under the pointer.

    Left or middle drag pans, right drag sets the window (horizontal: its
    centre, vertical: its width, wider downwards), the wheel zooms at the
    pointer; on the canvas (click it for the focus) + and - zoom, f fits,
    1 shows 1:1, the arrows pan, r resets the window to the measured
    range, Page Down and Page Up, Home and End step through the planes.

    width and height are the canvas's; colormap the first colour map (of
    a one-channel picture); stretch the display curve (map's stretch);
    bands the kept channels shown (one grey, three RGB, four bytes RGB and
    alpha; by default the format's read's); channels_last as load takes
    it; the other keywords go to tkinter.Frame."""

    def __init__(self, master, image, width=512, height=384, colormap="grey",
                 stretch="linear", bands=None, channels_last=False, **options):
        super().__init__(master, **options)
        self._owned = not isinstance(image, KeptImage)
        if self._owned:
            from . import load
            image = load(master, image, channels_last=channels_last)
        self.image = image
        self._scale = 1
        self._vx = self._vy = 0
        self._window = None
        self._colormap = str(colormap)
        self._stretch = str(stretch)
        self._bands = None if bands is None else tuple(int(b) for b in bands)
        self._plane = 0
        self._pending = None
        self._drag = None
        self._fitted = False
        self._quiet = False
        self._pointer = None
        self._mapped = image.info["pixeltype"] != "byte"
        self.photo = tkinter.PhotoImage(master=self)
        self._build(width, height)
        self._measure()
        self._bind_events()
        self.bind("<Destroy>", self._destroyed, add="+")

    # -- the widgets ---------------------------------------------------------
    def _build(self, width, height):
        img = self.image
        self.canvas = tkinter.Canvas(self, width=width, height=height, highlightthickness=0,
                                     background="#202020", takefocus=1)
        self.canvas.create_image(0, 0, anchor="nw", image=self.photo, tags="image")
        window = ttk.Frame(self)
        self.min_var = tkinter.DoubleVar(self)
        self.max_var = tkinter.DoubleVar(self)
        state = "!disabled" if self._mapped else "disabled"
        ttk.Label(window, text="min").pack(side="left")
        self.min_scale = ttk.Scale(window, variable=self.min_var, length=100)
        self.min_scale.pack(side="left", fill="x", expand=True)
        ttk.Label(window, text="max").pack(side="left")
        self.max_scale = ttk.Scale(window, variable=self.max_var, length=100)
        self.max_scale.pack(side="left", fill="x", expand=True)
        for scale in (self.min_scale, self.max_scale):
            scale.state([state])
        view = ttk.Frame(self)
        from . import colormaps
        self.colormap_box = ttk.Combobox(view, values=colormaps(self), width=9,
                                         state="readonly" if self._grey() else "disabled")
        self.colormap_box.set(self._colormap)
        self.colormap_box.pack(side="left")
        self.zoom_text = tkinter.StringVar(self, "1:1")
        ttk.Label(view, textvariable=self.zoom_text, width=5).pack(side="left", padx=4)
        self.plane_var = tkinter.DoubleVar(self, 0)
        self.plane_text = tkinter.StringVar(self, "")
        self.plane_scale = None
        if img.depth > 1:
            self.plane_scale = ttk.Scale(view, variable=self.plane_var, from_=0,
                                         to=img.depth - 1, length=80)
            self.plane_scale.pack(side="left", fill="x", expand=True)
            ttk.Label(view, textvariable=self.plane_text, width=8).pack(side="left")
        self.probe_text = tkinter.StringVar(self, "")
        ttk.Label(self, textvariable=self.probe_text, anchor="w").pack(side="bottom", fill="x")
        view.pack(side="bottom", fill="x")
        window.pack(side="bottom", fill="x")
        self.canvas.pack(side="top", fill="both", expand=True)
        self.min_var.trace_add("write", self._slider_moved)
        self.max_var.trace_add("write", self._slider_moved)
        self.plane_var.trace_add("write", self._plane_moved)
        self.colormap_box.bind("<<ComboboxSelected>>",
                               lambda e: self._set_colormap(self.colormap_box.get()))

    def _bind_events(self):
        c = self.canvas
        c.bind("<Configure>", self._resized)
        c.bind("<Motion>", lambda e: self._probe(e.x, e.y))
        c.bind("<Leave>", lambda e: self._left())
        for press, kind in (("<ButtonPress-1>", "pan"), ("<ButtonPress-2>", "pan"),
                            ("<ButtonPress-3>", "level")):
            c.bind(press, lambda e, k=kind: self._drag_start(k, e.x, e.y))
        for b in (1, 2, 3):
            c.bind("<B%d-Motion>" % b, lambda e: self._drag_to(e.x, e.y))
            c.bind("<ButtonRelease-%d>" % b, lambda e: self._drag_end(e.x, e.y))
        # X11 reports the wheel as buttons 4 and 5, other systems as MouseWheel.
        c.bind("<Button-4>", lambda e: self.zoom_step(1, e.x, e.y))
        c.bind("<Button-5>", lambda e: self.zoom_step(-1, e.x, e.y))
        c.bind("<MouseWheel>", lambda e: self.zoom_step(1 if e.delta > 0 else -1, e.x, e.y))
        keys = {
            ("f", "F"): self.zoom_fit, ("1",): lambda: self.zoom_to(1),
            ("plus", "equal", "KP_Add"): lambda: self.zoom_step(1),
            ("minus", "KP_Subtract"): lambda: self.zoom_step(-1),
            ("Left",): lambda: self.pan_by(-PAN_STEP, 0), ("Right",): lambda: self.pan_by(PAN_STEP, 0),
            ("Up",): lambda: self.pan_by(0, -PAN_STEP), ("Down",): lambda: self.pan_by(0, PAN_STEP),
            ("r", "R"): self.reset_window,
            ("Next",): lambda: self.step_plane(1), ("Prior",): lambda: self.step_plane(-1),
            ("Home",): lambda: setattr(self, "plane", 0),
            ("End",): lambda: setattr(self, "plane", self.image.depth - 1),
        }
        for names, action in keys.items():
            for name in names:
                c.bind("<KeyPress-%s>" % name, lambda e, a=action: a())

    # -- the state a program reads and sets ----------------------------------
    @property
    def zoom(self):
        """The scale shown: n > 0 is n:1, n < 0 is 1:-n."""
        return self._scale

    @property
    def window(self):
        """The window (lo, hi) of the mapping: the measured range of the
        plane shown until one is set."""
        return self._window if self._window is not None else self._measured

    @window.setter
    def window(self, lo_hi):
        self.set_window(*lo_hi)

    @property
    def colormap(self):
        return self._colormap

    @colormap.setter
    def colormap(self, name):
        self.colormap_box.set(name)
        self._set_colormap(name)

    @property
    def stretch(self):
        """The display curve: "linear", "log", "sqrt", "square", "asinh",
        "sinh" or "histeq"."""
        return self._stretch

    @stretch.setter
    def stretch(self, name):
        self._stretch = str(name)
        self._schedule()

    @property
    def bands(self):
        """The kept channels shown, or None for the format's defaults."""
        return self._bands

    @bands.setter
    def bands(self, bands):
        self._bands = None if bands is None else tuple(int(b) for b in bands)
        self.colormap_box.configure(state="readonly" if self._grey() else "disabled")
        self._measure()
        self._schedule()

    def _shown(self):
        """The kept channels the picture shows, its alpha last."""
        if self._bands is not None:
            return self._bands
        n = self.image.channels
        if n == 3 or (n == 4 and not self._mapped):
            return tuple(range(n))
        return (0,)

    def _grey(self):
        return len(self._shown()) == 1

    @property
    def plane(self):
        """The plane shown."""
        return self._plane

    @plane.setter
    def plane(self, k):
        k = max(0, min(self.image.depth - 1, int(k)))
        if k == self._plane:
            return
        self._plane = k
        self._quiet = True
        try:
            self.plane_var.set(k)
        finally:
            self._quiet = False
        self._measure()
        self._schedule()

    def step_plane(self, step):
        self.plane = self._plane + step

    def set_window(self, lo, hi):
        """Maps the samples from lo (black) to hi (white); equal bounds are
        a threshold, as map takes them."""
        if not self._mapped:
            return
        self._window = (float(lo), float(hi))
        self._show_window()
        self._schedule()

    def reset_window(self):
        """Back to the measured range of the plane shown."""
        self._window = None
        self._show_window()
        self._schedule()

    # -- the view ------------------------------------------------------------
    def _view_size(self):
        c = self.canvas
        cw, ch = c.winfo_width(), c.winfo_height()
        if cw <= 1 or ch <= 1:
            cw, ch = int(c.cget("width")), int(c.cget("height"))
        return cw, ch

    def _clamp_origin(self):
        """Keeps the origin where it shows image: a scaled image narrower
        (or lower) than the canvas is centred, a wider one cannot be
        dragged away from the canvas's edges."""
        cw, ch = self._view_size()
        origin = []
        for v, length, view in ((self._vx, self.image.width, cw), (self._vy, self.image.height, ch)):
            sl = scaled_length(length, self._scale)
            origin.append(-((view - sl) // 2) if sl <= view else max(0, min(v, sl - view)))
        self._vx, self._vy = origin

    def visible_region(self):
        """The part of the image that the canvas shows: (x0, y0, x1, y1) in
        image pixels (x1, y1 excluded), and the canvas position of its top
        left corner (px, py)."""
        cw, ch = self._view_size()
        ends, place = [], []
        s = self._scale
        for v, length, view in ((self._vx, self.image.width, cw), (self._vy, self.image.height, ch)):
            sl = scaled_length(length, s)
            u0, u1 = max(v, 0), min(v + view, sl)
            if s > 0:
                i0, i1 = u0 // s, min(length, (u1 + s - 1) // s)
                place.append(i0 * s - v)
            else:
                i0, i1 = u0 * -s, min(length, u1 * -s)
                place.append(u0 - v)
            ends.append((i0, i1))
        (x0, x1), (y0, y1) = ends
        return (x0, y0, x1, y1), tuple(place)

    def pixel_at(self, wx, wy):
        """The image pixel (x, y) under a canvas point, or None outside the
        image; at a subsampled scale the top left pixel of its block."""
        pixel = []
        for w, v, length in ((wx, self._vx, self.image.width), (wy, self._vy, self.image.height)):
            u = v + w
            if u < 0 or u >= scaled_length(length, self._scale):
                return None
            pixel.append(u // self._scale if self._scale > 0 else u * -self._scale)
        return tuple(pixel)

    def zoom_to(self, level, wx=None, wy=None):
        """Shows the image at a scale (see ZOOM_LEVELS), keeping the image
        point under a canvas point (by default the centre) where it is."""
        if wx is None:
            cw, ch = self._view_size()
            wx, wy = cw // 2, ch // 2
        origin = []
        for v, w in ((self._vx, wx), (self._vy, wy)):
            u = v + w
            point = u / self._scale if self._scale > 0 else u * -self._scale
            origin.append(int((point * level if level > 0 else point / -level) // 1 - w))
        self._vx, self._vy = origin
        self._scale = level
        self.zoom_text.set("%d:1" % level if level > 0 else "1:%d" % -level)
        self._clamp_origin()
        self._schedule()

    def zoom_step(self, direction, wx=None, wy=None):
        """One level in (1) or out (-1), at a canvas point when given."""
        i = ZOOM_LEVELS.index(self._scale) + direction
        self.zoom_to(ZOOM_LEVELS[max(0, min(len(ZOOM_LEVELS) - 1, i))], wx, wy)
        if wx is not None:
            self._probe(wx, wy)

    def zoom_fit(self):
        """The largest scale at which the whole image fits, centred."""
        cw, ch = self._view_size()
        best = ZOOM_LEVELS[0]
        for level in ZOOM_LEVELS:
            if scaled_length(self.image.width, level) <= cw and \
                    scaled_length(self.image.height, level) <= ch:
                best = level
        self._vx = self._vy = 0
        self._scale = 1
        self.zoom_to(best, 0, 0)

    def pan_by(self, dx, dy):
        """Moves the view by screen pixels."""
        self._vx += dx
        self._vy += dy
        self._clamp_origin()
        self._schedule()

    def redraw(self):
        """Maps the visible part into the photo now (sized to it) and
        places it; otherwise done once the events waiting are handled."""
        if self._pending is not None:
            self.after_cancel(self._pending)
            self._pending = None
        (x0, y0, x1, y1), (px, py) = self.visible_region()
        if x1 > x0 and y1 > y0:
            s = self._scale
            self.photo.configure(width=scaled_length(x1 - x0, s), height=scaled_length(y1 - y0, s))
            scale = dict(zoom=s) if s > 0 else dict(subsample=-s, average=True)
            self.image.map(self.photo, from_=(x0, y0, x1, y1), **scale, **self._mapping())
        self.canvas.coords("image", px, py)
        if self._pointer is not None:
            self._probe(*self._pointer)

    def _schedule(self):
        if self._pending is None:
            self._pending = self.after_idle(self.redraw)

    def _mapping(self):
        options = {}
        if self._mapped and self._window is not None:
            lo, hi = self._window
            # Both 0 would mean the measured range to map.
            options = dict(min=lo, max=1e-45 if lo == 0 and hi == 0 else hi)
        if self._mapped and self._stretch != "linear":
            options["stretch"] = self._stretch
        if self._bands is not None:
            options["bands"] = self._bands
        if self._grey():
            options["colormap"] = self._colormap
        if self.image.depth > 1:
            options["plane"] = self._plane
        return options

    def _measure(self):
        """The measured range of the plane shown, over the channels shown
        (not an alpha): the window until one is set, and the sliders'
        span."""
        # An opened image's range is estimated (its file may exceed
        # memory), and given to map, which would otherwise measure it.
        estimate = dict(estimate=True) if isinstance(self.image, OpenedImage) else {}
        st = [self.image.stats(channel=c, plane=self._plane, **estimate)
              for c in self._shown()[:3]]
        counted = [s for s in st if s["count"] > 0]
        lo = min((s["min"] for s in counted), default=0.0)
        hi = max((s["max"] for s in counted), default=0.0)
        self._measured = (float(lo), float(hi))
        if estimate and self._mapped and self._window is None and counted:
            self._window = self._measured
        span = hi - lo if hi > lo else max(1.0, abs(hi))
        self._span = float(span) if counted else 1.0
        self._quiet = True
        try:
            for scale in (self.min_scale, self.max_scale):
                scale.configure(from_=lo, to=lo + self._span if hi <= lo else hi)
        finally:
            self._quiet = False
        if self.plane_scale is not None:
            self.plane_text.set("plane %d" % self._plane)
        self._show_window()

    def _show_window(self):
        lo, hi = self.window
        self._quiet = True
        try:
            self.min_var.set(lo)
            self.max_var.set(hi)
        finally:
            self._quiet = False

    def _set_colormap(self, name):
        self._colormap = str(name)
        self._schedule()

    # -- events --------------------------------------------------------------
    def _slider_moved(self, *args):
        if not self._quiet:
            self.set_window(self.min_var.get(), self.max_var.get())

    def _plane_moved(self, *args):
        if not self._quiet:
            self.plane = round(self.plane_var.get())

    def _resized(self, event):
        if not self._fitted:
            self._fitted = True
            self.zoom_fit()
        else:
            self._clamp_origin()
            self._schedule()

    def _probe(self, wx, wy):
        """Tells the pixel under a canvas point and its stored samples."""
        self._pointer = (wx, wy)
        pixel = self.pixel_at(wx, wy)
        if pixel is None:
            self.probe_text.set("")
            return
        v = self.image.value(*pixel, plane=self._plane if self.image.depth > 1 else None)
        v = v if isinstance(v, tuple) else (v,)
        shown = self._shown()
        if shown == tuple(range(len(v))):
            text = " ".join("%.6g" % x for x in v)
        else:
            text = " ".join("[%d] %.6g" % (c, v[c]) for c in shown)
        where = "  plane %d" % self._plane if self.image.depth > 1 else ""
        self.probe_text.set("x %d  y %d%s   %s" % (pixel[0], pixel[1], where, text))

    def _left(self):
        self._pointer = None
        self.probe_text.set("")

    def _drag_start(self, kind, wx, wy):
        self.canvas.focus_set()
        if kind == "level" and not self._mapped:
            self._drag = None
            return
        lo, hi = self.window
        self._drag = dict(kind=kind, x=wx, y=wy, vx=self._vx, vy=self._vy,
                          centre=(lo + hi) / 2.0, width=hi - lo)

    def _drag_to(self, wx, wy):
        """Follows a drag: the view pans, or the window moves (horizontal:
        its centre, by the measured span per canvas width; vertical: its
        width, narrower upwards)."""
        self._probe(wx, wy)
        d = self._drag
        if d is None:
            return
        dx, dy = wx - d["x"], wy - d["y"]
        if d["kind"] == "pan":
            self._vx, self._vy = d["vx"] - dx, d["vy"] - dy
            self._clamp_origin()
            self._schedule()
        else:
            cw, ch = self._view_size()
            centre = d["centre"] + dx * self._span / cw
            width = max(self._span * 1e-6, d["width"] + dy * self._span / ch)
            self.set_window(centre - width / 2.0, centre + width / 2.0)

    def _drag_end(self, wx, wy):
        if self._drag is not None:
            self._drag_to(wx, wy)
        self._drag = None

    def _destroyed(self, event):
        if event.widget is not self:
            return
        if self._pending is not None:
            self.after_cancel(self._pending)
            self._pending = None
        try:
            self.tk.call("image", "delete", self.photo.name)
        except tkinter.TclError:
            pass
        if self._owned:
            self.image.close()
