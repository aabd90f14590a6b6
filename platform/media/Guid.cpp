// Text form of GUIDs and the reverse of the FOURCC pattern.
#include "platform/media/Guid.h"

#include <cstdio>

std::string Guid::ToString() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", Data1, Data2, Data3, Data4[0],
                  Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6], Data4[7]);
    return buf;
}

uint32_t GuidFourcc(const Guid& g)
{
    return FourccGuid(g.Data1) == g ? g.Data1 : 0;
}
