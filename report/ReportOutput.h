// The bytes of one report on their way to its file: gathered in a buffer and written at rising offsets in
// large writes, the first failure kept, so a writer of many small fields costs few system calls.
#pragma once

#include "platform/system/ByteStream.h"

#include <cstdint>
#include <string>
#include <string_view>

class CReportOutput {
public:
    explicit CReportOutput(IByteSink& sink) : m_sink(sink) {}
    CReportOutput(const CReportOutput&) = delete;
    CReportOutput& operator=(const CReportOutput&) = delete;

    // After a failure nothing more is written.
    void Write(std::string_view bytes);
    // Writes what the buffer holds; false once any write failed.
    bool Flush();
    bool Failed() const { return m_failed; }
    // Bytes handed to the sink so far.
    int64_t Written() const { return m_offset; }

private:
    static constexpr size_t kBufferBytes = 256 * 1024;
    IByteSink& m_sink;
    std::string m_buffer;
    int64_t m_offset = 0;
    bool m_failed = false;
};
