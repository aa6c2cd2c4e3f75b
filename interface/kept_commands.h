/*
 * kept_commands.h --
 *
 *	The subcommands of a kept image, for every command that keeps one:
 *	vex::raw::load's, whose rows are held, and vex::raw::open's, whose
 *	rows stay in their file.
 */

#ifndef VEXRAW_KEPT_COMMANDS_H
#define VEXRAW_KEPT_COMMANDS_H

#include <tcl.h>

#include "kept_image.h"

namespace vexraw {

/*
 * Runs the subcommand objv[1] (info, stats, histogram, percentile, value,
 * profile, project, map, samples, destroy) of the kept image img, with
 * its words objv[2..]; destroy deletes token. Returns its TCL_OK or
 * TCL_ERROR and sets its result.
 */
int KeptSubcommand(Tcl_Interp *interp, KeptImage &img, Tcl_Command token, int objc,
	Tcl_Obj *const objv[]);

/*
 * The gamma of a load's options must be one map can apply (0.01 to 100):
 * TCL_OK, or TCL_ERROR with "invalid value ... for -gamma", errorCode
 * VEXRAW OPTION -gamma.
 */
int CheckGamma(Tcl_Interp *interp, float gamma);

/*
 * Creates the command PREFIXn (rawdata1, rawfile1 ...) for the first n past
 * *counter that names no command yet, advancing *counter to it. Returns
 * its token and sets its name as the result.
 */
Tcl_Command CreateNumberedCommand(Tcl_Interp *interp, const char *prefix, int *counter,
	Tcl_ObjCmdProc *proc, ClientData clientData, Tcl_CmdDeleteProc *deleteProc);

/* Creates vex::raw::open in the interpreter's namespace (open_command.cpp). */
int CreateOpenCommand(Tcl_Interp *interp);

} // namespace vexraw

#endif
