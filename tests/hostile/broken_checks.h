/*
 * broken_checks.h --
 *
 *	A fixture that runs a fuzz target's body (fuzz/harness.h) in the
 *	seam's interpreter with the target's checks reported as test failures
 *	instead of an abort: a test runs an input, then expects report() to
 *	be empty.
 */

#ifndef VEXRAW_BROKEN_CHECKS_H
#define VEXRAW_BROKEN_CHECKS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../fuzz/harness.h"
#include "../seam/seam.h"

class BrokenChecks : public ::testing::Test {
  protected:
    seam::Fixture fx;
    std::vector<std::string> failures;

    void SetUp() override {
	current() = &failures;
	vexfuzz::setFailureHook(record);
    }
    void TearDown() override {
	vexfuzz::setFailureHook(nullptr);
	current() = nullptr;
    }
    /* The checks that broke, one a line. */
    std::string report() const {
	std::string s;
	for (const std::string &f : failures) {
	    s += f + "\n";
	}
	return s;
    }

  private:
    static std::vector<std::string> *&current() {
	static std::vector<std::string> *list = nullptr;
	return list;
    }
    static void record(const std::string &what) {
	current()->push_back(what);
    }
};

#endif
