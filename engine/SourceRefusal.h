// Why a source that looks like DV is not converted: a DV flavour other than 25 Mbps dvsd/KDVC, named
// by the FOURCC the file carries or by the system its frames say they are.
#pragma once

#include "platform/system/ByteStream.h"
#include "resources/LocalText.h"

#include <string>

// The text a refusal names ("dv50", "dvh1", "dvsd (DVCPRO50)", "DVCPRO50"), or "" when the source holds
// no DV we recognise and refuse; reads only the headers and the first frame's header.
std::string RefusedDvFlavour(IByteSource& source);
std::string RefusedDvFlavour(const std::string& path);

// What keeps a file the probe refused from being converted, for the line under the refusal: the system's
// error when it cannot be opened or read, else a text of the string table; neither when the file
// looks like DV and the probe failed for a reason the headers do not show.
struct SourceProblem {
    int error = 0;
    LocalText what;
};
SourceProblem WhyNotConvertible(const std::string& path);
