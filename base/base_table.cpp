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
 * baseHooks, baseTable --
 *	The hooks table, and the table that the package provides as its
 *	client data, which points at it.
 * Results:
 *	Tables in static storage; the slots not listed stay null.
 *----------------------------------------------------------------------
 */
const TkvexHooks &baseHooks() {
    static const TkvexHooks hooks = [] {
	TkvexHooks h = {};
	h.magic = VEXBASE_HOOKS_MAGIC;
	h.slots = VEXBASE_HOOK_SLOTS;
	h.describeStream = DescribeStream;
	h.skipBytes = SkipBytes;
	return h;
    }();
    return hooks;
}

const TkvexStubs &baseTable() {
    static const TkvexStubs table = [] {
	TkvexStubs t = {};
	t.magic = VEXBASE_MAGIC;
	t.hooks = &baseHooks();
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
