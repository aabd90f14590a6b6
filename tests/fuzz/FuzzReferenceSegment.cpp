// Fuzz target: reference records through the converter against a segment file made of the input's bytes.
// Whatever the bytes, a frame is read exactly when the chunk its record points at is a whole frame chunk
// on the chain from the file's start (checked here by walking the chain afresh), the frame read is the
// chunk's data, a file whose name is no segment file's is never read, and only a file that passed is
// listed for deletion.
//
// Input: byte 0 picks the frame size (8 to 71 bytes, so that an input holds many frames), byte 1 the
// number of records (1 to 8); then 5 bytes per record: which name it carries (bits 0-1: the segment file
// by absolute path, by a name relative to the reference, an unrelated file holding the same bytes, the
// segment file's old place, found beside the reference) and its chunk offset (bit 7 set: chunk n of the
// 32-bit value's low byte on the grid, plus up to 3 bytes; else the value as it is). The rest is the file.
#include "filter/ConverterFilter.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"
#include "tests/fuzz/FuzzTargets.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A directory of this process's own for the files, removed with them when the process exits.
class CFuzzDirectory {
public:
    CFuzzDirectory()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelmar-fuzz-segment-XXXXXX";
        // As the kernel names it, so that every way a record can name the file gives one path.
        char real[PATH_MAX];
        if (::mkdtemp(pattern.data()) != nullptr && ::realpath(pattern.c_str(), real) != nullptr) m_path = real;
    }
    ~CFuzzDirectory()
    {
        if (m_path.empty()) return;
        for (const char* name : {kSegment, kUnrelated}) ::unlink((m_path + "/" + name).c_str());
        ::rmdir(m_path.c_str());
    }
    const std::string& Path() const { return m_path; }

    static constexpr const char* kSegment = "seg.000";
    static constexpr const char* kUnrelated = "notes.css";

private:
    std::string m_path;
};

bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool whole = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && whole;
}

// The chain from the file's start walked to the chunk at offset, with no memory of earlier records.
bool WholeFrameOnTheChain(const std::vector<uint8_t>& file, uint32_t frameBytes, uint32_t offset)
{
    const uint64_t chunk = uint64_t{frameBytes} + 8;
    if (offset % chunk != 0 || offset + chunk > file.size()) return false;
    for (uint64_t at = 0; at <= offset; at += chunk) {
        const uint32_t id = ReadLe32(&file[at]);
        if ((id != avi::kFcc00db && id != avi::kFcc00dc) || ReadLe32(&file[at + 4]) != frameBytes) return false;
    }
    return true;
}

}  // namespace

int FuzzReferenceSegment(const uint8_t* data, size_t size)
{
    static const CFuzzDirectory directory;
    if (size < 2 || directory.Path().empty()) return 0;
    const uint32_t frameBytes = 8 + (data[0] & 0x3F);
    const size_t recordCount = 1 + (data[1] & 7);
    struct Step {
        int name;
        uint32_t offset;
    };
    std::vector<Step> steps;
    size_t at = 2;
    for (; steps.size() < recordCount && at + 5 <= size; at += 5) {
        uint32_t offset = ReadLe32(data + at + 1);
        if (data[at] & 0x80) offset = (offset & 0xFF) * (frameBytes + 8) + ((offset >> 8) & 3);
        steps.push_back({data[at] & 3, offset});
    }
    const std::vector<uint8_t> file(data + at, data + size);
    const std::string dir = directory.Path();
    const std::string segment = dir + "/" + CFuzzDirectory::kSegment;
    const std::string unrelated = dir + "/" + CFuzzDirectory::kUnrelated;
    if (!Save(segment, file) || !Save(unrelated, file)) return 0;
    const std::string names[] = {segment, CFuzzDirectory::kSegment, unrelated,
                                 dir + "/moved-from/" + CFuzzDirectory::kSegment};

    CConverterFilter converter;
    converter.SetFrameBytesUnconnected(static_cast<int32_t>(frameBytes));
    std::vector<std::string> listed;
    ConverterRunSettings settings;
    settings.referencePath = dir + "/ref.avi";
    settings.referencedFiles = &listed;
    converter.SetRunSettings(settings);
    bool anyRead = false;
    for (const Step& step : steps) {
        ReferenceRecord record;
        record.chunkOffset = step.offset;
        if (!record.SetName(names[step.name])) std::abort();
        std::vector<uint8_t> bytes(record.Length());
        record.Write(bytes.data());
        std::vector<uint8_t> frame(frameBytes, 0xEE);
        converter.ClearFailure();
        const HRESULT hr = converter.ReadReferencedFrame(bytes.data(), static_cast<long>(bytes.size()), frame.data(),
                                                         static_cast<long>(frame.size()));
        const bool allowed = step.name != 2 && WholeFrameOnTheChain(file, frameBytes, step.offset);
        if (allowed) {
            if (hr != S_OK || converter.ErrorId() != 0) std::abort();
            if (!std::equal(frame.begin(), frame.end(), file.begin() + step.offset + 8)) std::abort();
            anyRead = true;
        } else if (hr == S_OK || converter.ErrorId() != kErrReferenceData) {
            std::abort();
        }
    }
    if (listed != (anyRead ? std::vector<std::string>{segment} : std::vector<std::string>{})) std::abort();
    return 0;
}
