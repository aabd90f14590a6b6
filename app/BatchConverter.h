// zelmar-convert as a function: the GUI's start-up and the conversion run of Process over the terminal,
// with the tool's options as the user's standing answers. main() only supplies the real services.
#pragma once

#include "engine/ConversionEngine.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "platform/window/terminal/TerminalInterrupt.h"

#include <cstdio>
#include <functional>

// Exit statuses.
constexpr int kBatchSucceeded = 0;  // every conversion succeeded
constexpr int kBatchFailed = 1;     // a conversion failed or was cancelled, a question was declined, or a
                                    // report asked for or the list of written files could not be written
constexpr int kBatchRefused = 2;    // the command line or a source was refused

struct BatchEnvironment {
    IVolumeServices* volumes = nullptr;  // both outlive the run
    ITickSource* ticks = nullptr;
    int inputFd = 0;  // typed answers
    bool inputIsTerminal = false;
    std::FILE* out = stdout;  // the files written, one per line
    bool outClosed = false;   // standard output was closed when the tool started: out writes nowhere
    std::FILE* err = stderr;  // messages, prompts and progress
    bool errorIsTerminal = false;
    CTerminalInterrupt* interrupt = nullptr;  // a request cancels as the progress window's Cancel does
    // Called on the engine as soon as it exists (tests shorten the part durations of split targets).
    std::function<void(CConversionEngine&)> prepareEngine;
};

// Runs the tool on argv (argv[0] is the program's name) and gives its exit status.
int RunBatchConverter(int argc, const char* const* argv, const BatchEnvironment& environment);
