// What a conversion run needs from whoever started it: messages and questions, a progress display,
// the completion report, the converter's file question, and a turn for calls queued by the streaming
// thread. The window answers through its dialogs, zelmar-convert through the terminal.
#pragma once

#include "engine/ProgressSnapshot.h"
#include "filter/ReferenceLocator.h"

#include <memory>
#include <string>
#include <vector>

// What a successful Process reports.
struct RunCompletion {
    int resultTextId = 0;  // the result message
    int checkTextId = 0;   // the caption of the offer to delete the sources
    // Every file the Process put in place, in the order written: each target, or the part files of a
    // target that was split, and the segment files of a reference target.
    std::vector<std::string> parts;
};

class IRunUser {
public:
    virtual ~IRunUser() = default;
    // A message with OK only; id is its string id, text the filled text. reason: "" or a line of its own
    // under the text, naming a file and the system's reason ("clip-KDV.avi: No space left on device").
    virtual void Tell(int id, const std::string& text, const std::string& reason) = 0;
    void Tell(int id, const std::string& text) { Tell(id, text, {}); }
    // A question with OK and Cancel; true for OK.
    virtual bool Ask(int id, const std::string& text) = 0;
    // Shown for one Process (several: with the source count and path); closed when released.
    virtual std::unique_ptr<IProgressDisplay> OpenProgress(bool several) = 0;
    // After success; true when the user asked for the sources to be deleted.
    virtual bool Complete(const RunCompletion& completion) = 0;
    // Asks about a moved segment file and lets the user choose it; called on the streaming thread.
    virtual IReferenceLocator& Locator() = 0;
    // Serves the calls the streaming thread queued for this thread (the locator's), never waiting.
    virtual void ServePending() = 0;
    // After each conversion that reached its end with its files in place, before anything is asked or
    // deleted: the source, what its probe measured and the outcome, with the tape log of its frames.
    virtual void Converted(const std::string& source, const SourceInfo& info, const ConversionOutcome& outcome)
    {
        (void)source;
        (void)info;
        (void)outcome;
    }
};
