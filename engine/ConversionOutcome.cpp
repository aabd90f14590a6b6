// The messages of outcomes and the reasons of failure causes.
#include "engine/ConversionOutcome.h"

#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"

// A nonzero error takes precedence and what is then ignored; what is rendered only when error is
// 0.
std::string FailureCause::Reason() const { return error != 0 ? SystemErrorText(error) : Render(what); }

// Empty when there is no reason, so no line ends in a bare "path: ".
std::string FailureCause::Line() const
{
    const std::string reason = Reason();
    return reason.empty() ? std::string() : path + ": " + reason;
}

// filterError matters only for FilterFailed; every other result has a fixed message, and Success
// the default, empty-constructed one.
LocalText MessageFor(ConversionResult result, int32_t filterError)
{
    switch (result) {
    case Success:
        return {};
    case Cancelled:
        return LocalText(res::kStrCancelled);
    case InsufficientSpace:
        return LocalText(res::kStrSpaceQuestion);
    case FileSystemUnknown:
        return LocalText(res::kStrUnknownFsQuestion);
    case FileSystemLimit:
        return LocalText(res::kStrSplitQuestion);
    case FilterFailed:
        // The filter's error code doubles as the string's id, but only from kStrFirstFilterError
        // up to, not including, kStrGraphError; a code outside that range, such as 0 or a negative
        // HRESULT, gets the general message.
        return LocalText(filterError >= res::kStrFirstFilterError && filterError < res::kStrGraphError
                             ? filterError
                             : res::kStrConvertFailed);
    case GraphFailed:
        return LocalText(res::kStrGraphError);
    case Incomplete:
        return LocalText(res::kStrIncomplete);
    default:
        return LocalText(res::kStrConvertFailed);
    }
}

// The order decides when both strings are set: the missing decoder is reported and the refusal
// dropped. With both empty, the general message remains.
LocalText ProbeMessage(const std::string& refusal, const std::string& dvAudioUnavailable)
{
    if (!dvAudioUnavailable.empty()) return LocalText(res::kStrDvAudioUnavailable, {dvAudioUnavailable});
    if (!refusal.empty()) return LocalText(res::kStrDvFlavourRefused, {refusal});
    return LocalText(res::kStrSourceNotConvertible);
}
