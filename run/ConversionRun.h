// Process without a toolkit: converts one source or each of several, turns every result into a message
// or a question (retrying a refused plan with the checks skipped when the user agrees), and after
// success reports completion and deletes the sources the user gives up.
#pragma once

#include "job/ConversionJob.h"
#include "platform/system/StagedFiles.h"
#include "run/RunUser.h"

#include <string>
#include <vector>

// How one Process ended.
enum class RunOutcome {
    Declined,   // the user said no to a question; nothing was converted
    Succeeded,  // every target was written
    Cancelled,  // the user cancelled a conversion
    Failed,     // a conversion failed; its message was shown
};

// What became of one source of several.
enum class SourceOutcome {
    Converted,     // a Success: its targets are in place
    Incomplete,    // its targets are in place without everything the source holds
    Failed,        // refused, or failed with nothing of it kept
    NotConverted,  // its replace question declined, cancelled, or never begun because the batch ended before it
};

struct SourceResult {
    std::string source;
    SourceOutcome outcome;
};

// What a batch does after a source that was not a Success.
enum class BatchRule {
    StopAtFirstFailure,  // the batch ends there (the window's Process)
    GoOn,                // the next source is converted all the same (zelmar-convert)
};

class CConversionRun {
public:
    // The job and the user outlive the run.
    CConversionRun(CConversionJob& job, IRunUser& user) : m_job(job), m_user(user) {}

    // The probed source into target. askBeforeReplacing: question kStrReplaceQuestion first when the target exists.
    RunOutcome ConvertSingle(const std::string& target, TargetFormat format, bool askBeforeReplacing);
    // Every source into the job's target root (or the first source's directory), in order; a file named
    // twice among them is converted once. Where the batch ends early, its message names every source
    // that was not converted. Succeeded only when every source was converted; the sources that were are
    // offered for deletion also when others were not (GoOn).
    RunOutcome ConvertMultiple(TargetFormat format, BatchRule rule = BatchRule::StopAtFirstFailure);
    // What became of each source of the last ConvertMultiple, in their order, each file once.
    const std::vector<SourceResult>& Results() const { return m_results; }

private:
    CConversionJob& m_job;
    IRunUser& m_user;
    std::vector<SourceResult> m_results;
};

// After a source was refused by the job's checks or its probe: the DV source whose audio decoder could not
// be loaded, with the reason (kStrDvAudioUnavailable), the DV flavour the probe refused by name
// (kStrDvFlavourRefused), else the plain refusal (kStrSourceNotConvertible) with what the check or the probe found on a
// line of its own. Among several sources, source names the one refused on a line of its own. notConverted: further
// lines under the message (the sources of a batch that it ended).
void TellNotConvertible(IRunUser& user, const CConversionJob& job, const std::string& source = {},
                        const std::string& notConverted = {});

// A referenced file is listed unless its extension (the text after the last "." of the whole name) is
// "avi" in any case; a name without an extension is listed.
bool IsDeletableReference(const std::string& name);
// Appends the listed names of referenced to files, in their order.
void AppendDeletableReferences(std::vector<std::string>& files, const std::vector<std::string>& referenced);
// Asks question kStrDeleteQuestion with every path; on OK, and while every written file is still the file written (each
// then synced to the disk), deletes them in order, naming each one that will not go in message kStrNotDeleted and
// going on with the next. An empty list asks nothing.
void DeleteFiles(IRunUser& user, const std::vector<std::string>& files, const std::vector<FileIdentity>& written);
