/*
 * arguments.cpp --
 *
 *	The errors shared by the option parsers of the kept image's
 *	subcommands.
 */

#include "arguments.h"

#include "../description/raw_error.h"

namespace vexraw {

/*
 * badValue --
 *	Sets "invalid value "V" for WHAT: RULE" and the errorCode VEXRAW
 *	ARGUMENT WHAT. Returns TCL_ERROR.
 */
int badValue(Tcl_Interp *interp, const char *what, Tcl_Obj *value, const std::string &rule) {
    Tcl_ResetResult(interp);
    Tcl_AppendResult(interp, "invalid value \"", Tcl_GetString(value), "\" for ", what, ": ",
	    rule.c_str(), static_cast<char *>(nullptr));
    setRawErrorCode(interp, "ARGUMENT", what);
    return TCL_ERROR;
}

/*
 * noValue --
 *	Appends "no value for option "OPTION"" and sets the errorCode VEXRAW
 *	ARGUMENT OPTION. Returns TCL_ERROR.
 */
int noValue(Tcl_Interp *interp, const char *option) {
    Tcl_AppendResult(interp, "no value for option \"", option, "\"",
	    static_cast<char *>(nullptr));
    setRawErrorCode(interp, "ARGUMENT", option);
    return TCL_ERROR;
}

} // namespace vexraw
