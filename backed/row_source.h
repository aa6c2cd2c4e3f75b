/*
 * row_source.h --
 *
 *	Where a kept image's rows come from when they are not all held in
 *	memory: a source that hands out one stored row at a time, on any
 *	thread. The subcommands of a kept image take their rows through it,
 *	so that one set of loops serves a loaded image and one whose samples
 *	stay in their file.
 */

#ifndef VEXRAW_ROW_SOURCE_H
#define VEXRAW_ROW_SOURCE_H

#include <cstddef>

namespace vexraw {

class RowSource {
public:
    virtual ~RowSource() = default;

    /*
     * The samples of stored row row of plane plane, in host order, as
     * a load keeps them. The pointer holds until the same thread asks for
     * another row (of this source), and never fails: a row that cannot be
     * had (a file cut short, work cancelled) reads as zeros and is
     * remembered, for the command to report once its loops are done.
     * Makes no Tcl call and takes nothing from the heap.
     */
    virtual const char *storedRow(int plane, size_t row) const = 0;
};

} // namespace vexraw

#endif
