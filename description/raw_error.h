/*
 * raw_error.h --
 *
 *	The machine-readable side of the extension's errors: every error it
 *	raises sets errorCode to a list that begins with VEXRAW and names the
 *	class, so that a script can tell a damaged file from a bad option
 *	without matching message texts. System errors carry Tcl's POSIX codes
 *	instead. The classes, with the word that may follow:
 *
 *	VEXRAW OPTION name	a format option or its value (-gamma, -width ...)
 *	VEXRAW HEADER field	a header line (Magic, Width ... PixelType)
 *	VEXRAW TRUNCATED	the data end before the image does
 *	VEXRAW SIZE		the image or the region cannot be represented
 *	VEXRAW MEMORY		a buffer cannot be had
 *	VEXRAW CHANNELS		a channel count the read or the write refuses
 *	VEXRAW ARGUMENT name	an argument of the Tcl interface's commands
 *	VEXRAW SAFE		a file given to the interface in a safe interpreter
 */

#ifndef VEXRAW_RAW_ERROR_H
#define VEXRAW_RAW_ERROR_H

#include <tcl.h>

namespace vexraw {

inline void setRawErrorCode(Tcl_Interp *interp, const char *errorClass,
	const char *detail = nullptr) {
    Tcl_SetErrorCode(interp, "VEXRAW", errorClass, detail, static_cast<char *>(nullptr));
}

} // namespace vexraw

#endif
