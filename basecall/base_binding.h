/*
 * base_binding.h --
 *
 *	The extension's side of the base library: the bound operation table,
 *	the routine that binds it, and one thin call per operation used.
 */

#ifndef VEXRAW_BASE_BINDING_H
#define VEXRAW_BASE_BINDING_H

#include <tcl.h>
#include <tk.h>

#include "../base/vexbase.h"

namespace vexraw {

/* Null until Tkvex_InitStubs succeeds; the table is never written here. */
extern const TkvexStubs *tkvexStubsPtr;

const char *Tkvex_InitStubs(Tcl_Interp *interp, const char *version, int exact);

/*
 * The bound base's hooks table when it has the given hook slot; null for
 * a base without hooks or with fewer.
 */
inline const TkvexHooks *hooksWithSlot(int slot) {
    const TkvexHooks *h = tkvexStubsPtr->hooks;
    return h != nullptr && h->magic == VEXBASE_HOOKS_MAGIC && h->slots > slot ? h : nullptr;
}

/*
 * The base's description of what the handle has still to yield; from a
 * base without the hook, an unknown length and no other access.
 */
inline void DescribeStream(StreamHandle *handle, StreamAccess *access) {
    if (const TkvexHooks *h = hooksWithSlot(0)) {
	h->describeStream(handle, access);
	return;
    }
    *access = StreamAccess();
    access->length = -1;
    access->fd = -1;
}

/* Moves the handle past count bytes; without the hook, by reading them. */
inline Tcl_WideInt SkipBytes(StreamHandle *handle, Tcl_WideInt count) {
    if (const TkvexHooks *h = hooksWithSlot(1)) {
	return h->skipBytes(handle, count);
    }
    char scratch[4096];
    Tcl_WideInt done = 0;
    while (done < count) {
	const int want = count - done < Tcl_WideInt(sizeof scratch) ? int(count - done)
								    : int(sizeof scratch);
	const int got = tkvexStubsPtr->readBytes(handle, scratch, want);
	if (got <= 0) {
	    break;
	}
	done += got;
    }
    return done;
}

inline Tcl_Channel OpenFileChannel(Tcl_Interp *interp, const char *path, int permissions) {
    return tkvexStubsPtr->openFileChannel(interp, path, permissions);
}
inline int BeginDecode(Tcl_Obj *data, int c, StreamHandle *handle) {
    return tkvexStubsPtr->beginDecode(data, c, handle);
}
inline int BeginEncode(Tcl_DString *dsPtr, StreamHandle *handle) {
    return tkvexStubsPtr->beginEncode(dsPtr, handle);
}
inline int ReadBytes(StreamHandle *handle, char *dst, int count) {
    return tkvexStubsPtr->readBytes(handle, dst, count);
}
inline int PutByte(int value, StreamHandle *handle) {
    return tkvexStubsPtr->putByte(value, handle);
}
inline int WriteBytes(StreamHandle *handle, const char *src, int count) {
    return tkvexStubsPtr->writeBytes(handle, src, count);
}
inline int PutPhotoBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, Tk_PhotoImageBlock *block,
	int x, int y, int width, int height, int compRule) {
    return tkvexStubsPtr->putPhotoBlock(interp, photo, block, x, y, width, height, compRule);
}
inline int ExpandPhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height) {
    return tkvexStubsPtr->expandPhoto(interp, photo, width, height);
}
inline unsigned char *GetByteArray(Tcl_Obj *obj, int *lengthPtr) {
    return tkvexStubsPtr->getByteArray(obj, lengthPtr);
}
inline int SplitList(Tcl_Interp *interp, Tcl_Obj *obj, int *countPtr, Tcl_Obj ***wordsPtr) {
    return tkvexStubsPtr->splitList(interp, obj, countPtr, wordsPtr);
}

} // namespace vexraw

#endif
