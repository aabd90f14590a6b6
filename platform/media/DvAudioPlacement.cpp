// The placement of a DV frame's audio windows and frame window, and its correction on a wrong guess.
#include "platform/media/DvAudioPlacement.h"

#include <cstring>
#include <utility>

CDvAudioPlacement::CDvAudioPlacement(std::vector<Stream> audio, WindowSource frameWindows, uint32_t frameRate,
                                     uint32_t frameScale, uint32_t frameBytes)
    : m_streams(std::move(audio)), m_frameWindows(std::move(frameWindows)), m_frameBytes(frameBytes),
      m_period(m_streams.size(), 0), m_history(m_streams.size()), m_placed(m_streams.size(), 0),
      m_audio(m_streams.size()), m_scratch(frameBytes)
{
    for (size_t a = 0; a < m_streams.size(); ++a)
        if (m_streams[a].windows) m_period[a] = Period(frameRate, frameScale, m_streams[a].sampleRate);
}

// Looks for the fewest frames that together span a whole number of samples. At 30000/1001 and
// 48000 Hz a frame spans 1601.6 samples, so p = 5 is the first to fit, with 8008. frameRate must
// not be zero here.
int CDvAudioPlacement::Period(uint32_t frameRate, uint32_t frameScale, uint32_t sampleRate)
{
    for (int p = 1; p <= kHistory; ++p)
        if (uint64_t{static_cast<uint32_t>(p)} * frameScale * sampleRate % frameRate == 0) return p;
    return 0;
}

// A size that does not fit the window is marked: the frame's real audio then never matches it.
bool CDvAudioPlacement::TakeAudio(size_t a, int64_t n)
{
    if (FAILED(m_streams[a].windows(&m_audio[a]))) return false;
    // A misfit still returns true, so Place carries on with the window and leaves the correction
    // to Settle; false means only that no window was had.
    if (n < 0 || n > m_audio[a]->GetSize() || m_audio[a]->SetActualDataLength(static_cast<long>(n)) != S_OK)
        m_placed[a] = -1;
    return true;
}

bool CDvAudioPlacement::TakeFrame()
{
    return SUCCEEDED(m_frameWindows(&m_frame)) && static_cast<long>(m_frameBytes) <= m_frame->GetSize();
}

bool CDvAudioPlacement::Place(const std::vector<int64_t>& nominal, bool dropped)
{
    for (size_t a = 0; a < m_streams.size(); ++a) {
        if (!m_streams[a].windows) continue;
        const int p = m_period[a];
        // The ring slot of the frame p back is filled only once p frames have settled. With
        // m_settled = 20 and p = 5 it reads slot 15, and since p is at most kHistory that slot has
        // not been overwritten yet.
        m_placed[a] = !dropped && p > 0 && m_settled >= p
                          ? m_history[a][static_cast<size_t>((m_settled - p) % kHistory)]
                          : nominal[a];
        if (!TakeAudio(a, m_placed[a])) {
            Release();
            return false;
        }
    }
    m_frameData = m_scratch.data();
    if (m_frameWindows) {
        if (!TakeFrame()) {
            Release();
            return false;
        }
        m_frame->GetPointer(&m_frameData);
    }
    return true;
}

bool CDvAudioPlacement::Settle(const std::vector<int64_t>& bytes)
{
    bool guessed = true;
    for (size_t a = 0; a < m_streams.size(); ++a)
        if (m_streams[a].windows) guessed = guessed && bytes[a] == m_placed[a];
    if (!guessed) {
        // Has to come before Release, as m_frameData still points into the window. Without a frame
        // window the frame was read into the scratch already.
        if (m_frame) std::memcpy(m_scratch.data(), m_frameData, m_frameBytes);
        Release();
        m_frameData = m_scratch.data();
        for (size_t a = 0; a < m_streams.size(); ++a) {
            if (!m_streams[a].windows) continue;
            // Set before TakeAudio, which replaces it with -1 on a misfit; the check below relies
            // on that order.
            m_placed[a] = bytes[a];
            // A window that no longer holds the audio is smaller than it was a moment ago.
            if (!TakeAudio(a, bytes[a]) || m_placed[a] < 0) {
                Release();
                return false;
            }
        }
        if (m_frameWindows) {
            if (!TakeFrame()) {
                Release();
                return false;
            }
            m_frame->GetPointer(&m_frameData);
            std::memcpy(m_frameData, m_scratch.data(), m_frameBytes);
        }
    }
    // Stores the real sizes, whether guessed or corrected, under the frame's number before it is
    // incremented, which is the numbering Place looks back by.
    for (size_t a = 0; a < m_streams.size(); ++a)
        if (m_streams[a].windows) m_history[a][static_cast<size_t>(m_settled % kHistory)] = bytes[a];
    ++m_settled;
    return true;
}

void CDvAudioPlacement::Release()
{
    m_frame.reset();
    for (size_t a = m_audio.size(); a-- > 0;) m_audio[a].reset();
}
