"""OpenedImage: an image that vex::raw::open keeps in its file, with the
subcommands of a loaded one and the figures that an opened image can
estimate or compute in the background, their commands Python callables
run from tkinter's event loop."""
import itertools

from . import _layout
from ._kept import KeptImage, _items
from ._tcl import error_from

# Numbers the Tcl commands through which a background pass reports.
_serial = itertools.count(1)


class OpenedImage(KeptImage):
    """The samples of one image that stay in their file (vexraw.open):
    every method of KeptImage, each reading only what it needs through a
    block cache. stats, histogram, percentile and zscale also take
    estimate=True (the figures of 256 rows spread over the plane) and
    command=CALLABLE: they then return None at once, run on threads of
    their own, and call command(status, result) from tkinter's event loop
    (mainloop, or update): status "ok" with the result as without
    command, "error" with a vexraw.Error, or "cancelled" with None;
    progress=CALLABLE, with a command, is called with the fraction done
    (a float, at most ten times a second, in order, 1.0 last). project and
    map take command and progress too: project's command is given the new
    KeptImage, map's the photo, which is filled only then (and left as it
    was on an error or a cancel); overviews builds and lists the plane's
    reduced-resolution planes."""

    _BACKGROUND = ("estimate", "command", "progress")

    def __init__(self, master, tk, name):
        super().__init__(master, tk, name)
        # The Tcl commands of the passes not yet ended.
        self._reporters = set()

    def _reporter(self, func):
        name = "::vexraw::py::pass%d" % next(_serial)
        self._tk.createcommand(name, func)
        self._reporters.add(name)
        return name

    def _forget(self, names):
        for name in names:
            if name in self._reporters:
                self._reporters.discard(name)
                try:
                    self._tk.deletecommand(name)
                except Exception:
                    pass

    def _in_background(self, sub, words, convert, command, progress):
        """Starts a figure's pass with commands that report to the
        callables; their Tcl commands go when it ends."""
        names = []

        def done(status, value=""):
            status = str(status)
            try:
                if status == "ok":
                    result = convert(value)
                elif status == "error":
                    result = error_from(self._tk, Exception(str(value)))
                else:
                    result = None
            finally:
                self._forget(names)
            command(status, result)

        names.append(self._reporter(done))
        words = list(words) + ["-command", names[0]]
        if progress is not None:
            names.append(self._reporter(lambda fraction: progress(float(fraction))))
            words += ["-progress", names[1]]
        try:
            # An error reported without a code of its own then says NONE,
            # not the code of an error before it.
            self._tk.call("set", "::errorCode", "NONE")
            result = self._call(sub, *words)
        except BaseException:
            self._forget(names)
            raise
        if str(result) != "":
            # Answered at once (an estimate is), the command never called:
            # reported all the same from the event loop.
            self._forget(names)
            names = []

            def answer():
                self._forget(names)
                command("ok", convert(result))

            names.append(self._reporter(answer))
            self._tk.call("after", "idle", names[0])
        return None

    def project(self, op, planes=None, command=None, progress=None):
        """As KeptImage.project; with command=CALLABLE, None at once and
        command("ok", KeptImage) once the projection is made on threads of
        its own (no image when it is cancelled or fails)."""
        return self._run("project", (str(op),) + self._planes_words(planes), self._kept,
                         command, progress)

    def map(self, photo=None, command=None, progress=None, **options):
        """As KeptImage.map; with command=CALLABLE the reading and mapping
        run on threads of its own and the photo (returned at once) is
        filled from the event loop, the pixels those of the map without
        command; then command("ok", photo)."""
        if command is None:
            if progress is not None:
                raise TypeError("map() got progress without command")
            return super().map(photo, **options)
        photo, words = self._map_target(photo, options)
        self._in_background("map", [str(photo)] + words, lambda _: photo, command, progress)
        return photo

    def overviews(self, plane=None, bands=None, build=True, command=None, progress=None):
        """The factors (2, 4, ... ascending) of the reduced-resolution
        planes that plane 0 (or plane=K) has for the channels bands names
        (map's default without), which map(subsample=N, average=True) then
        reads; those not yet there built first in one pass unless
        build=False. With command=CALLABLE, None at once and
        command("ok", factors) once built."""
        words = list(self._plane_words(plane))
        if bands is not None:
            words += ["-bands", tuple(_layout._value("ints", bands))]
        words += ["-build", 1 if build else 0]
        return self._run("overviews", words, lambda r: [int(f) for f in _items(self._tk, r)],
                         command, progress)

    def cancel(self):
        """Cancels every pass under way: each reports "cancelled"."""
        self._call("cancel")

    def close(self):
        """Frees the image (a pass under way is waited for and reports no
        more); later calls raise vexraw.Error."""
        super().close()
        self._forget(list(self._reporters))

    def __repr__(self):
        return super().__repr__().replace("KeptImage", "OpenedImage", 1)

