// Why a source that looks like DV is not converted: a DV flavour other than 25 Mbps dvsd/KDVC, named
// by the FOURCC the file carries or by the system its frames say they are.
#pragma once

#include "platform/system/ByteStream.h"

#include <string>

// The text a refusal names ("dv50", "dvh1", "dvsd (DVCPRO50)", "DVCPRO50"), or "" when the source holds
// no DV we recognise and refuse; reads only the headers and the first frame's header.
std::string RefusedDvFlavour(IByteSource& source);
std::string RefusedDvFlavour(const std::string& path);
