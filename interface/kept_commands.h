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
#include "map_image.h"

namespace vexraw {

/*
 * Runs the subcommand objv[1] (info, stats, histogram, percentile, value,
 * profile, project, map, samples, destroy) of the kept image img, with
 * its words objv[2..]; destroy deletes token. Returns its TCL_OK or
 * TCL_ERROR and sets its result.
 */
int KeptSubcommand(Tcl_Interp *interp, KeptImage &img, Tcl_Command token, int objc,
	Tcl_Obj *const objv[]);

/* The subcommands KeptSubcommand takes, sorted, null-terminated. */
extern const char *const KeptSubcommandNames[];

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

/* What a kept image's command holds (commands.cpp). */
struct KeptCommand;

/* project's words read: the projection and the planes it passes over. */
struct ProjectRequest {
    int kind = 0;              /* max, min, mean, sum */
    int first = 0, last = 0;
};

/*
 * Reads the words of "$d project ..." (objc words from the command's
 * name) into *req. Returns TCL_OK, or TCL_ERROR with project's message.
 */
int ParseProject(Tcl_Interp *interp, const KeptImage &img, int objc, Tcl_Obj *const objv[],
	ProjectRequest *req);

/*
 * The projection req of img: a new kept image, its samples and figures,
 * without a command (so any thread may make it). Returns it, or null
 * with a message in interp.
 */
KeptCommand *MakeProjection(Tcl_Interp *interp, const KeptImage &img, const ProjectRequest &req);

/* Makes the command of a kept image (rawdata1 ...) and sets its name as
 * the result; the command then owns it. */
void RegisterKeptImage(Tcl_Interp *interp, KeptCommand *kept);

/* Frees a kept image that was given no command. */
void FreeKeptImage(KeptCommand *kept);

/*
 * map's error for a name that is no photo: "image "NAME" doesn't exist or
 * is not a photo image", errorCode TK LOOKUP PHOTO NAME. Returns TCL_ERROR.
 */
int NoSuchPhoto(Tcl_Interp *interp, const char *name);

/*
 * Reads the words of "$d map PHOTO ?-plane K? ?option value ...?" (objc
 * words from the command's name): the plane (selected in img), map's
 * options but the automatic range (parseMapWords), the photo. Returns
 * TCL_OK, or TCL_ERROR with map's message.
 */
int ParseMapCommand(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	int *plane, MapOptions *req, Tk_PhotoHandle *photo);

/* Creates vex::raw::open in the interpreter's namespace (open_command.cpp). */
int CreateOpenCommand(Tcl_Interp *interp);

} // namespace vexraw

#endif
