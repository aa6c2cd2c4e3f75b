"""Where the installed vex::raw Tcl package lives.

None in the source tree and in a pip install: the package is then found
through set_package_path, VEX_LIB_DIR or Tcl's own package path. The
project's install step writes a copy naming the folder it installed the
Tcl modules in.
"""
PACKAGE_DIR = None
