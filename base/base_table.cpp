/*
 * base_table.cpp --
 *
 *	The operation table of vex::base, filled in slot order.
 */

#include "base_ops.h"
#include "base_table.h"

namespace vexbase {

/*
 *----------------------------------------------------------------------
 * baseTable --
 *	The table that the package provides as its client data.
 * Results:
 *	A table in static storage; the slots not listed stay null.
 *----------------------------------------------------------------------
 */
const TkvexStubs &baseTable() {
    static const TkvexStubs table = [] {
	TkvexStubs t = {};
	t.magic = VEXBASE_MAGIC;
	t.openFileChannel = OpenFileChannel;
	t.beginDecode = BeginDecode;
	t.beginEncode = BeginEncode;
	t.readBytes = ReadBytes;
	t.putByte = PutByte;
	t.writeBytes = WriteBytes;
	t.putPhotoBlock = PutPhotoBlock;
	t.expandPhoto = ExpandPhoto;
	t.getByteArray = GetByteArray;
	t.splitList = SplitList;
	return t;
    }();
    return table;
}

} // namespace vexbase
