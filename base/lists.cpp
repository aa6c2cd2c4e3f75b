/*
 * lists.cpp --
 *
 *	Byte arrays and lists of Tcl objects.
 */

#include "base_ops.h"

namespace vexbase {

/*
 *----------------------------------------------------------------------
 * GetByteArray --
 *	The bytes of an object, as Tcl's byte array.
 * Results:
 *	Never null; the length goes to *lengthPtr. The object owns the bytes.
 *----------------------------------------------------------------------
 */
unsigned char *GetByteArray(Tcl_Obj *obj, int *lengthPtr) {
    return Tcl_GetByteArrayFromObj(obj, lengthPtr);
}

/*
 *----------------------------------------------------------------------
 * SplitList --
 *	The words of a list object; no object at all is the empty list.
 * Results:
 *	TCL_OK, or TCL_ERROR with Tcl's message. The object owns the words.
 *----------------------------------------------------------------------
 */
int SplitList(Tcl_Interp *interp, Tcl_Obj *obj, int *countPtr, Tcl_Obj ***wordsPtr) {
    if (obj == nullptr) {
	static Tcl_Obj *none[1] = {nullptr};
	*countPtr = 0;
	*wordsPtr = none;
	return TCL_OK;
    }
    return Tcl_ListObjGetElements(interp, obj, countPtr, wordsPtr);
}

} // namespace vexbase
