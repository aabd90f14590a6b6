// Helpers for tests against ffmpeg's tools: making DV AVIs with its DV encoder, running commands, and
// comparing our samples with the streams ffmpeg copies out of a file.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

struct TvSystem {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixelFormat;  // what the DV encoder takes for the system
    size_t frameBytes;
    int64_t frameDuration;  // 100 ns units
};

constexpr TvSystem kPal{"pal", "720x576", "25", "yuv420p", 144000, 400000};
constexpr TvSystem kNtsc{"ntsc", "720x480", "30000/1001", "yuv411p", 120000, 333667};

inline std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

inline int Shell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

inline bool HaveFfmpeg() { return Shell("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

// Test pattern and a 1 kHz tone as a DV AVI with 48 kHz stereo PCM, the way ffmpeg writes type-2 files.
inline int Encode(const TvSystem& tv, int seconds, const std::string& path)
{
    return Shell(std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") + tv.size + ":rate=" + tv.rate +
                 " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t " + std::to_string(seconds) +
                 " -c:v dvvideo -pix_fmt " + tv.pixelFormat + " -c:a pcm_s16le -ac 2 -vtag dvsd -f avi " + Quote(path));
}

// Video packets as ffprobe counts them by reading the file; -1 when ffprobe fails.
inline int64_t CountVideoPackets(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_packets -select_streams v -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " + Quote(path);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long long n = -1;
    if (std::fscanf(pipe, "%lld", &n) != 1) n = -1;
    return ExitStatus(::pclose(pipe)) == 0 ? n : -1;
}

// Video frames as ffprobe counts them by decoding the file; -1 when ffprobe fails.
inline int64_t CountVideoFrames(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_frames -select_streams v -show_entries "
                                "stream=nb_read_frames -of csv=p=0 " +
                                Quote(path);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long long n = -1;
    if (std::fscanf(pipe, "%lld", &n) != 1) n = -1;
    return ExitStatus(::pclose(pipe)) == 0 ? n : -1;
}

inline int64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

struct CRemovedFile {
    std::string path;
    ~CRemovedFile() { std::remove(path.c_str()); }
};

// One stream as ffmpeg copies it out of the file, read from a pipe piece by piece as our samples arrive,
// so even a file over 1 GiB is compared without holding ffmpeg's copy anywhere.
class CFfmpegStream {
public:
    // map: "0:v" or "0:a"; format: ffmpeg's raw muxer for it (rawvideo, s16le).
    CFfmpegStream(const std::string& path, const char* map, const char* format)
    {
        const std::string command = std::string("ffmpeg -v error -nostdin -i ") + Quote(path) + " -map " + map +
                                    " -c copy -f " + format + " -";
        m_pipe = ::popen(command.c_str(), "r");
    }
    ~CFfmpegStream()
    {
        if (m_pipe) ::pclose(m_pipe);
    }
    CFfmpegStream(const CFfmpegStream&) = delete;
    CFfmpegStream& operator=(const CFfmpegStream&) = delete;

    // Compares our next sample with the next bytes of ffmpeg's stream.
    testing::AssertionResult Next(const std::vector<uint8_t>& ours, const char* what, int64_t index)
    {
        if (m_pipe == nullptr) return testing::AssertionFailure() << "ffmpeg did not start";
        m_scratch.resize(ours.size());
        const size_t got = std::fread(m_scratch.data(), 1, ours.size(), m_pipe);
        if (got < ours.size())
            return testing::AssertionFailure() << "ffmpeg's stream ends at byte " << m_offset + got << ", inside our "
                                               << what << " " << index;
        const auto diff = std::mismatch(ours.begin(), ours.end(), m_scratch.begin());
        if (diff.first != ours.end())
            return testing::AssertionFailure() << "our " << what << " " << index << " differs from ffmpeg's at byte "
                                               << diff.first - ours.begin() << " (stream byte "
                                               << m_offset + static_cast<int64_t>(diff.first - ours.begin()) << ")";
        m_offset += static_cast<int64_t>(ours.size());
        return testing::AssertionSuccess();
    }

    // ffmpeg's stream holds nothing beyond what we compared, and ffmpeg exited cleanly.
    testing::AssertionResult Finish()
    {
        if (m_pipe == nullptr) return testing::AssertionFailure() << "ffmpeg did not start";
        const bool more = std::fgetc(m_pipe) != EOF;
        const int status = ExitStatus(::pclose(std::exchange(m_pipe, nullptr)));
        if (more) return testing::AssertionFailure() << "ffmpeg's stream goes on after byte " << m_offset;
        if (status != 0) return testing::AssertionFailure() << "ffmpeg exited with status " << status;
        return testing::AssertionSuccess();
    }

private:
    FILE* m_pipe = nullptr;
    std::vector<uint8_t> m_scratch;
    int64_t m_offset = 0;
};


// The output of a command, and its exit status.
inline std::pair<int, std::string> Capture(const std::string& command)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, out};
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    return {ExitStatus(::pclose(pipe)), out};
}
