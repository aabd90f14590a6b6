// The batch tool's own options: long only, so they never meet the one-letter grammar of the command
// line that follows them, which goes to start-up as the GUI's own.
#pragma once

#include "report/TapeReport.h"
#include "resources/LocalText.h"

#include <string>
#include <vector>

struct BatchOptions {
    bool replace = false;        // answer OK to replacing an existing target
    bool proceed = false;        // answer OK to converting despite too little free space
    bool split = false;          // answer OK to splitting for the target's file system
    bool deleteSources = false;  // tick the completion dialog's box and confirm the deletion
    bool quiet = false;          // no progress output
    bool nullSeparated = false;  // the written files end with NUL bytes instead of line breaks
    bool stopOnError = false;    // several sources: the batch ends at the first that is not converted
    bool frameMd5 = false;       // a framemd5 report beside each target file
    bool verify = false;         // every target read back and compared with what was read from the source
    bool srt = false;            // a subtitle file of the recording date beside each target file
    bool help = false;
    bool version = false;
    bool info = false;                           // describe the files instead of converting them (app/TapeInfo.h)
    bool json = false;                           // with info: as one JSON array
    bool splitScenes = false;                    // one target per scene (--split-scenes, --name, --scenes)
    std::string scenePattern;                    // --name: the scene targets' names; "": the default
    std::vector<int> sceneSelection;             // --scenes: the scenes to convert, from 0; empty: every one
    std::vector<std::string> locateDirectories;  // where moved segment files are looked for, in order
    std::vector<ReportKind> reports;             // --report: the tape reports to write beside each source, once each
    std::vector<std::string> arguments;          // the rest: the GUI's command line
};

// Reads argv[1] onwards. The tool's options ("--name" and "-0") are taken wherever they stand before
// "--"; every other argument goes, in order, to the command line, "--" included (after it every argument
// is a source). "--locate" takes the next argument or "=DIR", "--report" the next argument or "=KIND" (xml or
// csv). False with a one-line reason, in the form of the command line's refusals and to render in the user's
// language, on an unknown option (a "-" switch the command line does not know, too), a missing value, a
// --locate value that is not a directory or a --report value that names no report.
bool ParseBatchOptions(int argc, const char* const* argv, BatchOptions* options, LocalText* error);

// The --help text in the user's language.
std::string BatchUsage();
