/*
 * base_table.h --
 *
 *	The base library's own operation table, for the module's entry point
 *	and for test programs that build a table of their own on top of it.
 */

#ifndef VEXBASE_BASE_TABLE_H
#define VEXBASE_BASE_TABLE_H

#include "vexbase.h"

namespace vexbase {

/* The table that Tkvexbase_Init provides, and its hooks; static storage,
 * never changed. */
const TkvexStubs &baseTable();
const TkvexHooks &baseHooks();

} // namespace vexbase

#endif
