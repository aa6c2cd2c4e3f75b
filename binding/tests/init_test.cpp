/*
 * init_test.cpp --
 *
 *	Tkvexraw_Init, Tkvexraw_SafeInit and Tkvex_InitStubs in plain Tcl
 *	interpreters. Tk is played by a stub table provided as package Tk
 *	whose Tk_CreatePhotoImageFormat only records its argument, so that
 *	every outcome of the initialisation table can be set up without a
 *	display: Tk missing, vex::base missing, too old or too new, provided
 *	without a table, vex::raw already provided at another version.
 */

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <tcl.h>
#include <tk.h>

#include "../../basecall/base_binding.h"
#include "../format_procs.h"

namespace {

std::vector<const Tk_PhotoImageFormat *> registered;

void recordFormat(const Tk_PhotoImageFormat *formatPtr) {
    registered.push_back(formatPtr);
}

TkStubs makeFakeTk() {
    TkStubs stubs;
    std::memset(&stubs, 0, sizeof stubs);
    stubs.magic = TCL_STUB_MAGIC;
    stubs.hooks = nullptr;
    stubs.tk_CreatePhotoImageFormat = recordFormat;
    return stubs;
}

TkStubs fakeTk = makeFakeTk();

/* The table vex::base is provided with, and the one bound before a case. */
TkvexStubs providedTable;
TkvexStubs earlierTable;

enum BaseSetup {
    BASE_NONE,       /* vex::base unknown to the interpreter. */
    BASE_TABLE,      /* Provided from C with providedTable as client data. */
    BASE_NULL_DATA,  /* Provided from C with null client data. */
    BASE_SCRIPT,     /* Provided by an ifneeded script (no client data) that
		      * also sets ::baseAsked. */
};

typedef int (EntryProc)(Tcl_Interp *);

struct InitCase {
    const char *name;
    bool tk;                 /* The fake Tk is provided. */
    BaseSetup base;
    const char *baseVersion;
    const char *rawBefore;   /* vex::raw provided beforehand at this version. */
    int calls;               /* Calls of the entry point. */
    int code;                /* Result code of the last call. */
    const char *result;      /* Interpreter result after the last call. */
    int registrations;       /* Formats handed to Tk over all calls. */
    bool bound;              /* tkvexStubsPtr is providedTable afterwards. */
    const char *rawAfter;    /* [package provide vex::raw] afterwards. */
    bool baseAsked;          /* The ifneeded script of vex::base ran. */
};

const InitCase initCases[] = {
    {"everything available", true, BASE_TABLE, "1.4.2", nullptr, 1,
	TCL_OK, "", 1, true, "1.4.2", false},
    {"second call in the same interpreter", true, BASE_TABLE, "1.4.2", nullptr, 2,
	TCL_OK, "", 2, true, "1.4.2", false},
    {"later minor version of vex::base", true, BASE_TABLE, "1.5", nullptr, 1,
	TCL_OK, "", 1, true, "1.4.2", false},
    {"Tk unavailable", false, BASE_SCRIPT, "1.4.2", nullptr, 1,
	TCL_ERROR, "can't find package Tk 8.3", 0, false, "", false},
    {"vex::base missing", true, BASE_NONE, nullptr, nullptr, 1,
	TCL_ERROR, "can't find package vex::base 1.4.2", 0, false, "", false},
    {"vex::base too old", true, BASE_TABLE, "1.4.1", nullptr, 1,
	TCL_ERROR, "version conflict for package \"vex::base\": have 1.4.1, need 1.4.2", 0,
	false, "", false},
    {"vex::base of another major version", true, BASE_TABLE, "2.0", nullptr, 1,
	TCL_ERROR, "version conflict for package \"vex::base\": have 2.0, need 1.4.2", 0,
	false, "", false},
    {"vex::base with null client data", true, BASE_NULL_DATA, "1.4.2", nullptr, 1,
	TCL_ERROR, "", 0, false, "", false},
    {"vex::base provided by a script", true, BASE_SCRIPT, "1.4.2", nullptr, 1,
	TCL_ERROR, "", 0, false, "", true},
    {"vex::raw already provided at another version", true, BASE_TABLE, "1.4.2", "1.0", 1,
	TCL_ERROR, "conflicting versions provided for package \"vex::raw\": 1.0, then 1.4.2", 1,
	true, "1.0", false},
};

class InitTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
	Tcl_FindExecutable(nullptr);
    }

    void SetUp() override {
	interp = Tcl_CreateInterp();
	savedTable = vexraw::tkvexStubsPtr;
	vexraw::tkvexStubsPtr = &earlierTable;
	registered.clear();
    }

    void TearDown() override {
	vexraw::tkvexStubsPtr = savedTable;
	Tcl_DeleteInterp(interp);
    }

    std::string eval(const char *script) {
	EXPECT_EQ(Tcl_Eval(interp, script), TCL_OK) << script << ": "
		<< Tcl_GetStringResult(interp);
	return Tcl_GetStringResult(interp);
    }

    void setUp(const InitCase &c) {
	if (c.tk) {
	    ASSERT_EQ(Tcl_PkgProvideEx(interp, "Tk", "8.6.13", &fakeTk), TCL_OK);
	}
	switch (c.base) {
	case BASE_NONE:
	    break;
	case BASE_TABLE:
	    ASSERT_EQ(Tcl_PkgProvideEx(interp, "vex::base", c.baseVersion, &providedTable),
		    TCL_OK);
	    break;
	case BASE_NULL_DATA:
	    ASSERT_EQ(Tcl_PkgProvideEx(interp, "vex::base", c.baseVersion, nullptr), TCL_OK);
	    break;
	case BASE_SCRIPT:
	    eval((std::string("package ifneeded vex::base ") + c.baseVersion
		    + " {set ::baseAsked 1; package provide vex::base " + c.baseVersion + "}")
		    .c_str());
	    break;
	}
	if (c.rawBefore) {
	    ASSERT_EQ(Tcl_PkgProvideEx(interp, "vex::raw", c.rawBefore, nullptr), TCL_OK);
	}
	Tcl_ResetResult(interp);
    }

    Tcl_Interp *interp = nullptr;
    const TkvexStubs *savedTable = nullptr;
};

/*
 * Each case runs through both entry points: the safe one must behave
 * exactly like the other.
 */
TEST_F(InitTest, Tkvexraw_InitTable) {
    struct Entry {
	const char *name;
	EntryProc *proc;
    } entries[] = {{"Tkvexraw_Init", Tkvexraw_Init}, {"Tkvexraw_SafeInit", Tkvexraw_SafeInit}};

    for (const Entry &entry : entries) {
	for (const InitCase &c : initCases) {
	    SCOPED_TRACE(std::string(entry.name) + ": " + c.name);
	    TearDown();
	    SetUp();
	    setUp(c);

	    int code = -1;
	    for (int i = 0; i < c.calls; i++) {
		code = entry.proc(interp);
	    }
	    EXPECT_EQ(code, c.code);
	    EXPECT_EQ(std::string(Tcl_GetStringResult(interp)), c.result);
	    EXPECT_EQ(static_cast<int>(registered.size()), c.registrations);
	    for (const Tk_PhotoImageFormat *formatPtr : registered) {
		EXPECT_EQ(formatPtr, &vexraw::format);
	    }
	    EXPECT_EQ(vexraw::tkvexStubsPtr, c.bound ? &providedTable : &earlierTable);
	    EXPECT_EQ(eval("package provide vex::raw"), c.rawAfter);
	    EXPECT_EQ(eval("info exists ::baseAsked"), c.baseAsked ? "1" : "0");
	}
    }
}

/* What Tk is handed: the name, the six procedures and no successor. */
TEST_F(InitTest, FormatRecord) {
    const Tk_PhotoImageFormat &f = vexraw::format;
    EXPECT_STREQ(f.name, "raw");
    EXPECT_EQ(f.fileMatchProc, &vexraw::ChnMatch);
    EXPECT_EQ(f.stringMatchProc, &vexraw::ObjMatch);
    EXPECT_EQ(f.fileReadProc, &vexraw::ChnRead);
    EXPECT_EQ(f.stringReadProc, &vexraw::ObjRead);
    EXPECT_EQ(f.fileWriteProc, &vexraw::ChnWrite);
    EXPECT_EQ(f.stringWriteProc, &vexraw::StringWrite);
    EXPECT_EQ(f.nextPtr, nullptr);
}

/* The binding alone: the version asked for and exactness reach Tcl. */
TEST_F(InitTest, Tkvex_InitStubs) {
    ASSERT_EQ(Tkvexraw_Init(interp), TCL_ERROR); /* binds Tcl's table only */
    ASSERT_EQ(Tcl_PkgProvideEx(interp, "vex::base", "1.4.3", &providedTable), TCL_OK);

    Tcl_ResetResult(interp);
    EXPECT_EQ(vexraw::Tkvex_InitStubs(interp, "1.4.2", 1), nullptr);
    EXPECT_STREQ(Tcl_GetStringResult(interp),
	    "version conflict for package \"vex::base\": have 1.4.3, need exactly 1.4.2");
    EXPECT_EQ(vexraw::tkvexStubsPtr, &earlierTable);

    Tcl_ResetResult(interp);
    EXPECT_STREQ(vexraw::Tkvex_InitStubs(interp, "1.4.2", 0), "1.4.3");
    EXPECT_STREQ(Tcl_GetStringResult(interp), "");
    EXPECT_EQ(vexraw::tkvexStubsPtr, &providedTable);
}

} // namespace
