/*
 * vexbase.h --
 *
 *	The operation table of the base library vex::base and the byte-stream
 *	handle that travels through it. Both modules include this header: the
 *	base library fills the table and provides it as the client data of its
 *	package, the image-format extensions call through it. The layout is
 *	fixed, so that any build of an extension works with any build of the
 *	base: two words, then one function pointer per slot, in slot order.
 */

#ifndef VEXBASE_H
#define VEXBASE_H

#include <stddef.h>
#include <tcl.h>
#include <tk.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXBASE_VERSION "1.4.2"
#define VEXBASE_MAGIC 0x56784231 /* "VxB1" */

/* Control value for PutByte: completes the encoded text. */
#define STREAM_FINISH 260
/* Handle modes set by the caller; the codec uses values of its own. */
#define STREAM_CHANNEL 261
#define STREAM_BYTES 262

/*
 * One byte source or sink, five words. A caller sets source, mode and (in
 * STREAM_BYTES mode) count; BeginDecode and BeginEncode may use all five.
 */
typedef struct StreamHandle {
    Tcl_DString *outString; /* Encoder output. */
    char *source;           /* Tcl_Channel, or the next byte of an array. */
    int carry;              /* Codec state. */
    int mode;               /* STREAM_CHANNEL, STREAM_BYTES or a codec mode. */
    int count;              /* Bytes left in STREAM_BYTES mode. */
} StreamHandle;

/*
 * Reserved slots hold the places of operations that this base does not
 * offer. They stay, and stay null, because the table is indexed by position:
 * an extension built against any release finds each operation at the slot
 * number it was published under, so no slot may move or change meaning.
 */
typedef void (VexReservedProc)(void);

typedef struct TkvexStubs {
    int magic;
    void *hooks;
    /* 0 */ Tcl_Channel (*openFileChannel)(Tcl_Interp *interp, const char *path,
		int permissions);
    /* 1 */ int (*beginDecode)(Tcl_Obj *data, int c, StreamHandle *handle);
    /* 2 */ int (*beginEncode)(Tcl_DString *dsPtr, StreamHandle *handle);
    /* 3 */ VexReservedProc *reserved3;
    /* 4 */ int (*readBytes)(StreamHandle *handle, char *dst, int count);
    /* 5 */ int (*putByte)(int value, StreamHandle *handle);
    /* 6 */ int (*writeBytes)(StreamHandle *handle, const char *src, int count);
    /* 7 */ VexReservedProc *reserved7;
    /* 8 */ VexReservedProc *reserved8;
    /* 9 */ VexReservedProc *reserved9;
    /* 10 */ int (*putPhotoBlock)(Tcl_Interp *interp, Tk_PhotoHandle photo,
		Tk_PhotoImageBlock *block, int x, int y, int width, int height,
		int compRule);
    /* 11 */ int (*expandPhoto)(Tcl_Interp *interp, Tk_PhotoHandle photo,
		int width, int height);
    /* 12 - 30 */ VexReservedProc *reserved12to30[19];
    /* 31 */ unsigned char *(*getByteArray)(Tcl_Obj *obj, int *lengthPtr);
    /* 32 */ int (*splitList)(Tcl_Interp *interp, Tcl_Obj *obj, int *countPtr,
		Tcl_Obj ***wordsPtr);
} TkvexStubs;

#ifdef __cplusplus
}

/* Slot n is the (n+3)-th word of the table. */
#define VEXBASE_SLOT_OFFSET(n) ((size_t)(n) * sizeof(void *) + 2 * sizeof(void *))
static_assert(offsetof(TkvexStubs, openFileChannel) == VEXBASE_SLOT_OFFSET(0), "slot 0");
static_assert(offsetof(TkvexStubs, readBytes) == VEXBASE_SLOT_OFFSET(4), "slot 4");
static_assert(offsetof(TkvexStubs, writeBytes) == VEXBASE_SLOT_OFFSET(6), "slot 6");
static_assert(offsetof(TkvexStubs, putPhotoBlock) == VEXBASE_SLOT_OFFSET(10), "slot 10");
static_assert(offsetof(TkvexStubs, expandPhoto) == VEXBASE_SLOT_OFFSET(11), "slot 11");
static_assert(offsetof(TkvexStubs, getByteArray) == VEXBASE_SLOT_OFFSET(31), "slot 31");
static_assert(offsetof(TkvexStubs, splitList) == VEXBASE_SLOT_OFFSET(32), "slot 32");
static_assert(sizeof(TkvexStubs) == VEXBASE_SLOT_OFFSET(33), "33 slots");
#endif

#endif /* VEXBASE_H */
