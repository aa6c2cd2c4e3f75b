/*
 * base_ops.h --
 *
 *	The operations behind the slots of the base library's table, and the
 *	handle modes that only the library itself sets.
 */

#ifndef VEXBASE_BASE_OPS_H
#define VEXBASE_BASE_OPS_H

#include "vexbase.h"

namespace vexbase {

/* Codec modes, next to the caller's STREAM_CHANNEL and STREAM_BYTES. */
enum { STREAM_ENCODE = 263, STREAM_DECODE = 264 };

/* stream_io.cpp */
Tcl_Channel OpenFileChannel(Tcl_Interp *interp, const char *path, int permissions);
int ReadBytes(StreamHandle *handle, char *dst, int count);
int PutByte(int value, StreamHandle *handle);
int WriteBytes(StreamHandle *handle, const char *src, int count);

/* base64.cpp */
int BeginDecode(Tcl_Obj *data, int c, StreamHandle *handle);
int BeginEncode(Tcl_DString *dsPtr, StreamHandle *handle);
int decodeRead(StreamHandle *handle, unsigned char *dst, int count);
long long decodeBound(const StreamHandle *handle);
int encodeWrite(StreamHandle *handle, const unsigned char *src, int count);
void encodeFinish(StreamHandle *handle);
/* The lanes of the decoder's main loop, widest last. */
enum { DECODE_SCALAR = 0, DECODE_SSSE3 = 1, DECODE_AVX2 = 2 };
int DecodeLanesBest();
int UseDecodeLanes(int lanes);

/* stream_access.cpp */
int DescribeStream(StreamHandle *handle, StreamAccess *access);
Tcl_WideInt SkipBytes(StreamHandle *handle, Tcl_WideInt count);

/* photo_ops.cpp */
int PutPhotoBlock(Tcl_Interp *interp, Tk_PhotoHandle photo, Tk_PhotoImageBlock *block,
	int x, int y, int width, int height, int compRule);
int ExpandPhoto(Tcl_Interp *interp, Tk_PhotoHandle photo, int width, int height);

/* lists.cpp */
unsigned char *GetByteArray(Tcl_Obj *obj, int *lengthPtr);
int SplitList(Tcl_Interp *interp, Tcl_Obj *obj, int *countPtr, Tcl_Obj ***wordsPtr);

} // namespace vexbase

#endif
