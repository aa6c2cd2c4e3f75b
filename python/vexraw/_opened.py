"""OpenedImage: an image that vex::raw::open keeps in its file, with the
subcommands of a loaded one and the figures that an opened image can
estimate or compute in the background, their commands Python callables
run from tkinter's event loop."""
import itertools

from ._kept import KeptImage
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
    (a float, at most ten times a second, in order, 1.0 last)."""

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

