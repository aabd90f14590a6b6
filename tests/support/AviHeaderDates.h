// The recording date an AVI's header carries, read from its bytes on their own (not through the product's
// parser): the IDIT chunk of LIST hdrl and the ICRD chunk of a LIST INFO before movi, each as the chunk's
// whole payload.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

struct AviHeaderDates {
    std::optional<std::string> idit;
    std::optional<std::string> icrd;
    bool walked = false;  // the chunks up to movi were all whole
};

namespace avi_header_dates {

inline uint32_t Le32(const std::vector<char>& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

inline std::string Id(const std::vector<char>& b, size_t at) { return std::string(b.data() + at, 4); }

// The chunks in [from, to): finds IDIT and ICRD, walks into LIST hdrl and LIST INFO, stops at LIST movi.
inline bool Walk(const std::vector<char>& b, size_t from, size_t to, AviHeaderDates& out)
{
    for (size_t at = from; at + 8 <= to;) {
        const std::string id = Id(b, at);
        const size_t size = Le32(b, at + 4);
        const std::string list = id == "LIST" && at + 12 <= to ? Id(b, at + 8) : "";
        // movi runs on past what was read.
        if (list == "movi") return true;
        if (size > to - at - 8) return false;
        if (list == "hdrl" || list == "INFO") {
            if (!Walk(b, at + 12, at + 8 + size, out)) return false;
        } else if (id == "IDIT") {
            out.idit = std::string(b.data() + at + 8, size);
        } else if (id == "ICRD") {
            out.icrd = std::string(b.data() + at + 8, size);
        }
        at += 8 + size + (size & 1);
    }
    return true;
}

}  // namespace avi_header_dates

// Reads the first MiB of the file, which holds the header area of every AVI the product writes.
inline AviHeaderDates ReadAviHeaderDates(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(1 << 20);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    AviHeaderDates dates;
    if (bytes.size() < 12 || avi_header_dates::Id(bytes, 0) != "RIFF") return dates;
    dates.walked = avi_header_dates::Walk(bytes, 12, bytes.size(), dates);
    return dates;
}
