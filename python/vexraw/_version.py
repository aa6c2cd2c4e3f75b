"""The release of vexraw: the release of the vex::raw Tcl package it was
made with (tests/python checks that the two agree)."""
__version__ = "1.4.2"
