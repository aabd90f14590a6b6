// The batch tool's own options: long only, so they never meet the one-letter grammar of the command
// line that follows them, which goes to start-up as the GUI's own.
#pragma once

#include <string>
#include <vector>

struct BatchOptions {
    bool replace = false;        // answer OK to replacing an existing target
    bool proceed = false;        // answer OK to converting despite too little free space
    bool split = false;          // answer OK to splitting for the target's file system
    bool deleteSources = false;  // tick the completion dialog's box and confirm the deletion
    bool quiet = false;          // no progress output
    bool help = false;
    bool version = false;
    std::vector<std::string> locateDirectories;  // where moved segment files are looked for, in order
    std::vector<std::string> arguments;          // the rest: the GUI's command line
};

// Reads argv[1] onwards. The options end at the first argument that does not begin with "--", or after
// "--" itself; "--locate" takes the next argument or "=DIR". False with a one-line reason on an unknown
// option, a missing value or a --locate value that is not a directory.
bool ParseBatchOptions(int argc, const char* const* argv, BatchOptions* options, std::string* error);

// The --help text in the user's language.
std::string BatchUsage();
