/*
 * vexbase.h --
 *
 *	The operation table of the base library vex::base and the byte-stream
 *	handle that travels through it. Both modules include this header: the
 *	base library fills the table and provides it as the client data of its
 *	package, the image-format extensions call through it. The layout is
 *	fixed, so that any build of an extension works with any build of the
 *	base: two words, then one function pointer per slot, in slot order.
 *	Operations added since the slots were fixed hang off the second word,
 *	hooks: an older base leaves it null, and an extension that finds no
 *	hooks table goes without them.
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
 * A reading handle over a byte array or a decoded text holds the whole
 * state of the stream, so that a copy of it reads on from the same place
 * by itself; over a channel, copies share the channel's position.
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

/*
 * What the base library can tell of the bytes a reading handle has still to
 * yield (the hooks' describeStream), for a reader that takes them in more
 * than one pass or on more than one thread:
 *
 *	length	bytes from the handle's position to the end of the stream:
 *		exactly when exact is 1, at most when 0; -1 when not known
 *		(a pipe, a socket, a channel with a transformation stacked on).
 *	bytes	those bytes themselves, where they lie in memory (a byte
 *		array); null otherwise.
 *	readAt	null, or a procedure that reads count bytes from offset
 *		bytes past the handle's position into dst without moving the
 *		handle (a plain file, by its descriptor). It makes no Tcl call,
 *		so that any thread may call it; it returns the bytes read,
 *		fewer only at the end of the data, or -1 with errno set.
 *	origin, fd	readAt's file position of the handle and descriptor.
 *	clientData	free for a caller that wraps readAt.
 *
 * The description holds at the time it was taken: a file may be cut short
 * later by another process, which readAt then shows by reading less.
 */
typedef struct StreamAccess StreamAccess;
typedef int (StreamReadAtProc)(const StreamAccess *access, Tcl_WideInt offset, char *dst,
	int count);
struct StreamAccess {
    Tcl_WideInt length;
    int exact;
    const char *bytes;
    StreamReadAtProc *readAt;
    Tcl_WideInt origin;
    int fd;
    void *clientData;
};

#define VEXBASE_HOOKS_MAGIC 0x56784831 /* "VxH1" */

/*
 * The operations added after the slots of TkvexStubs were fixed. New ones
 * are appended; slots says how many this base has, so that an extension
 * asks for none beyond it.
 *
 *	describeStream	fills *access for a reading handle. Returns TCL_OK
 *			(an unknown length is no error).
 *	skipBytes	moves a reading handle past count bytes, as reading
 *			them would (a file channel seeks). Returns the bytes
 *			passed, fewer at the end of the stream.
 */
typedef struct TkvexHooks {
    int magic;
    int slots;
    /* 0 */ int (*describeStream)(StreamHandle *handle, StreamAccess *access);
    /* 1 */ Tcl_WideInt (*skipBytes)(StreamHandle *handle, Tcl_WideInt count);
} TkvexHooks;

#define VEXBASE_HOOK_SLOTS 2

typedef struct TkvexStubs {
    int magic;
    const TkvexHooks *hooks; /* null in a base without hooks */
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
