"""Prints the folder under an installation prefix (the first argument)
where this Python finds installed packages: the folder of its own path
that lies in PREFIX/lib (Debian's dist-packages, a user's site-packages),
else PREFIX/lib/pythonX.Y/site-packages, to be put on PYTHONPATH."""
import os
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
for path in sys.path:
    path = os.path.abspath(path) if path else ""
    if path.startswith(os.path.join(prefix, "lib") + os.sep) \
            and os.path.basename(path) in ("site-packages", "dist-packages"):
        print(path)
        break
else:
    print(sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix}))
