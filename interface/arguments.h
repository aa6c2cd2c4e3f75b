/*
 * arguments.h --
 *
 *	The errors shared by the option parsers of the kept image's
 *	subcommands, so that every one words a bad or missing value alike.
 */

#ifndef VEXRAW_ARGUMENTS_H
#define VEXRAW_ARGUMENTS_H

#include <tcl.h>

#include <string>

namespace vexraw {

/*
 * Sets "invalid value "V" for WHAT: RULE" and the errorCode VEXRAW
 * ARGUMENT WHAT. Returns TCL_ERROR.
 */
int badValue(Tcl_Interp *interp, const char *what, Tcl_Obj *value, const std::string &rule);

/*
 * Appends "no value for option "OPTION"" and sets the errorCode VEXRAW
 * ARGUMENT OPTION. Returns TCL_ERROR.
 */
int noValue(Tcl_Interp *interp, const char *option);

} // namespace vexraw

#endif
