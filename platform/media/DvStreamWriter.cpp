// The raw DV stream writer: frames appended to a write-behind sink, each in one buffer where it fits, so a
// frame read into its window goes out without a copy and reaches a digest in one piece.
#include "platform/media/DvStreamWriter.h"

#include <algorithm>

namespace {

constexpr size_t kMinBufferSize = 512;

}  // namespace

CDvStreamWriter::CDvStreamWriter(IByteSink& sink, DvStreamWriterOptions options) : m_target(sink), m_options(options)
{
    m_options.bufferSize = std::max(m_options.bufferSize, kMinBufferSize);
    m_options.bufferCount = std::max<size_t>(m_options.bufferCount, 2);
}

// The sink goes first: giving back its buffers still tells the observer.
CDvStreamWriter::~CDvStreamWriter() { m_out.reset(); }

void CDvStreamWriter::Fail(const std::string& message)
{
    if (m_failed) return;
    m_failed = true;
    m_error = message;
}

bool CDvStreamWriter::CheckIo()
{
    if (m_failed) return false;
    if (!m_out->Failed()) return true;
    Fail("write of " + std::to_string(m_out->FailedBytes()) + " bytes at offset " +
         std::to_string(m_out->FailedOffset()) + " failed");
    m_window = 0;
    return false;
}

bool CDvStreamWriter::Flush() { return CheckIo() && (m_out->Flush() || (CheckIo(), false)) && CheckIo(); }

// n bytes in one piece after End(), when a buffer holds them and no window is out.
bool CDvStreamWriter::Contiguous(size_t n)
{
    if (m_out->Room() >= n) return true;
    if (m_window != 0 || n > m_out->BufferSize()) return false;
    return Flush() && m_out->Room() >= n;
}

bool CDvStreamWriter::Begin(const DvStreamDesc& stream)
{
    if (m_begun) {
        Fail("Begin called twice");
        return false;
    }
    m_begun = true;
    m_out = std::make_unique<CWriteBehindSink>(m_target, m_options.bufferSize, m_options.bufferCount);
    if (IChunkObserver* observer = m_options.chunkObserver) {
        m_out->SetHandOverObserver(this);
        ChunkStream described;
        described.video = true;
        described.fourcc = stream.fourcc;
        described.width = stream.width;
        described.height = stream.height;
        described.scale = stream.scale;
        described.rate = stream.rate;
        described.rawDv = true;
        observer->Streams({described});
    }
    return true;
}

void CDvStreamWriter::Placed(int64_t pos, size_t n)
{
    const uint64_t index = m_frames++;
    if (IChunkObserver* observer = m_options.chunkObserver) {
        // The frame's bytes are in the buffer not yet handed over: they reach the observer with it.
        m_marks.push_back({pos, pos + static_cast<int64_t>(n), pos});
        observer->Placed(static_cast<uint64_t>(pos), 0, index, n);
    }
}

bool CDvStreamWriter::AddFrame(const uint8_t* data, size_t n)
{
    if (!m_begun || m_finished || m_failed) return false;
    if (m_window != 0) {
        Fail("a frame added while a window is out");
        return false;
    }
    const int64_t pos = m_out->End();
    // A frame that fits a buffer goes into one, so it reaches the observer in one piece.
    if (!Contiguous(n) && !CheckIo()) return false;
    for (size_t done = 0; done < n;) {
        if (m_out->Room() == 0 && !Flush()) return false;
        const size_t take = std::min(n - done, m_out->Room());
        if (!m_out->Append(data + done, take)) return CheckIo();
        done += take;
    }
    Placed(pos, n);
    return CheckIo();
}

bool CDvStreamWriter::ReserveFrame(size_t capacity, uint8_t** data, uint64_t* id)
{
    if (!m_begun || m_finished || m_failed || m_window != 0 || capacity == 0 || !Contiguous(capacity)) return false;
    *data = m_out->Tail();
    if (*data == nullptr) return false;
    m_window = m_nextWindow++;
    m_windowCapacity = capacity;
    *id = m_window;
    return true;
}

bool CDvStreamWriter::CommitFrame(uint64_t id, size_t n)
{
    if (m_failed) return false;
    if (id == 0 || id != m_window || n > m_windowCapacity) {
        Fail("a frame committed that is not the window out, or larger than it");
        return false;
    }
    m_window = 0;
    const int64_t pos = m_out->End();
    m_out->Advance(n);
    Placed(pos, n);
    return CheckIo();
}

void CDvStreamWriter::DropFrame(uint64_t id)
{
    if (id != 0 && id == m_window) m_window = 0;
}

bool CDvStreamWriter::Finish()
{
    if (m_finished) return !m_failed;
    m_finished = true;
    if (!m_begun) {
        Fail("Finish called before Begin");
        return false;
    }
    m_window = 0;
    if (CheckIo() && Flush() && !m_out->Drain()) CheckIo();
    return !m_failed;
}

void CDvStreamWriter::HandedOver(int64_t offset, const uint8_t* data, size_t n)
{
    const int64_t stop = offset + static_cast<int64_t>(n);
    for (Mark& mark : m_marks) {
        const int64_t from = std::max(mark.fed, offset);
        const int64_t to = std::min(mark.end, stop);
        if (from >= stop) break;
        if (to <= from) continue;
        m_options.chunkObserver->Piece(static_cast<uint64_t>(mark.pos), 0, data + (from - offset),
                                       static_cast<size_t>(to - from));
        mark.fed = to;
    }
    while (!m_marks.empty() && m_marks.front().fed >= m_marks.front().end) m_marks.pop_front();
}

void CDvStreamWriter::Reusing(const uint8_t* data, size_t n) { m_options.chunkObserver->Reclaim(data, n); }

bool CDvStreamWriter::InUse(const uint8_t* data, size_t n) { return m_options.chunkObserver->InUse(data, n); }
