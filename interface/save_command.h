/*
 * save_command.h --
 *
 *	The save, savefiles and saveheaders subcommands of a kept image: its samples
 *	as stored, behind a MetaImage, NRRD, ENVI, FITS or RAW header.
 */

#ifndef VEXRAW_SAVE_COMMAND_H
#define VEXRAW_SAVE_COMMAND_H

#include <tcl.h>

#include "kept_image.h"

namespace vexraw {

/*
 * $d save FILE ?-header KIND? ?-region {x0 y0 x1 y1}? ?-plane K|all?:
 * writes the samples and sets the result to the files written, the
 * header's first. objv holds the words after the subcommand; full the
 * whole command, for its wrong-args message.
 */
int saveCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]);

/*
 * $d savefiles FILE ?-header KIND?: the files save would write, not
 * written.
 */
int saveFilesCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]);

/*
 * $d saveheaders ?-plane K|all?: the -header words that can name the
 * samples of the plane (or of every plane), in the order of the words.
 */
int saveHeadersCmd(Tcl_Interp *interp, KeptImage &img, int objc, Tcl_Obj *const objv[],
	Tcl_Obj *const full[]);

} // namespace vexraw

#endif
