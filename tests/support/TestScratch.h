// Every test process writes its files in a directory of its own, which goes when the process ends,
// so a test run leaves nothing behind in the temporary directory.
#pragma once

#include <string>

// This process's scratch directory, ending with "/": made under the directory GoogleTest would have
// used ($TEST_TMPDIR, else $TMPDIR, else /tmp) before main runs, or on first use if that is earlier.
// From then on it is the run's temporary directory: testing::TempDir() and $TMPDIR name it too, so
// what a test, the code under test or a program the test starts writes "in the temporary directory"
// goes with it. Removed with everything in it when the process that made it exits; a forked child
// that exits leaves it to its parent.
const std::string& TestScratchDir();
