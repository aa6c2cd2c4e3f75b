/*
 * raw_header.h --
 *
 *	The description of one RAW image with its work buffers, the header
 *	match and the routine that frees the buffers.
 */

#ifndef VEXRAW_RAW_HEADER_H
#define VEXRAW_RAW_HEADER_H

#include <cstdint>
#include <tcl.h>

#include "../base/vexbase.h"

namespace vexraw {

struct RawDescriptor {
    char magic[4];
    int32_t nChans;
    int32_t width;
    int32_t height;
    int32_t scanOrder;
    int32_t byteOrder;
    int32_t pixelType;
    unsigned char *pixbuf;     /* 8-bit transfer buffer, or ubyteBuf itself. */
    float *floatBuf;           /* Whole image of a float stream. */
    unsigned short *ushortBuf; /* Whole image of a short stream. */
    unsigned char *ubyteBuf;   /* Whole image of a byte stream; writer's row. */
};

enum { HEADER_LINE_SIZE = 100 };

/*
 * Reads one header line, one byte per ReadBytes call, into line (100
 * bytes). Returns 1 when a line of at most 99 characters was read, else 0
 * with a message appended to the interpreter result.
 */
int readHeaderLine(Tcl_Interp *interp, StreamHandle *handle, char *line);

/*
 * Decides whether the stream holds a RAW image and how large it is. Returns
 * 1 for a match (also after an option error), 0 otherwise. On a match
 * through the header the handle stands at the first sample.
 */
int CommonMatch(Tcl_Interp *interp, StreamHandle *handle, Tcl_Obj *formatObj,
	int *widthPtr, int *heightPtr, RawDescriptor *desc);

/* Frees the descriptor's buffers; pixbuf only when keepPixbuf is 0. */
void rawClose(RawDescriptor *desc, uint8_t keepPixbuf);

} // namespace vexraw

#endif
