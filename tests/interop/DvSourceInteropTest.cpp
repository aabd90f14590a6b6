// DV files as other tools write them, against ffmpeg: raw DV from ffmpeg's DV muxer, type-1 AVIs from
// dvgrab, 4-channel 32 kHz DV from the fixture builder, AVIs with an upper-case FOURCC, two audio
// streams or none; and the DV flavours zelmar-convert refuses, each by its name, leaving no file.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/interop/EngineInteropFixture.h"
#include "tests/interop/InteropSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool HaveDvgrab() { return Shell("command -v dvgrab >/dev/null 2>&1") == 0; }

// What ffmpeg takes out of a file: every video packet's hash, and each audio stream's bytes.
struct Extraction {
    std::string video;
    std::vector<std::string> audio;
};

Extraction Extract(const std::string& path)
{
    Extraction e;
    const auto [status, out] = Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v -c copy -f framemd5 -");
    std::istringstream lines(status == 0 ? out : std::string());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') e.video += line.substr(line.rfind(',', line.rfind(',') - 1)) + "\n";
    const auto [probed, count] = Capture("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " + Quote(path));
    const int streams = probed == 0 ? static_cast<int>(std::count(count.begin(), count.end(), '\n')) : 0;
    for (int a = 0; a < streams; ++a) {
        const auto [ok, pcm] = Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a:" + std::to_string(a) +
                                       " -f s16le -acodec pcm_s16le -");
        e.audio.push_back(ok == 0 ? pcm : "ffmpeg failed");
    }
    return e;
}

std::string RawDv(const TvSystem& tv, const std::string& path, int seconds = 2)
{
    const std::string target = tv.name == std::string("pal") ? "pal-dv" : "ntsc-dv";
    Shell(std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") + tv.size + ":rate=" + tv.rate +
          " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t " + std::to_string(seconds) + " -ac 2 -target " +
          target + " -f dv " + Quote(path));
    return path;
}

// Whether dvgrab has closed the AVI it writes: the RIFF's size covers the file, and idx1 ends it.
bool ClosedAvi(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    uint8_t h[8];
    bool closed = false;
    if (::fstat(fd, &st) == 0 && ::pread(fd, h, sizeof h, 0) == 8 && std::memcmp(h, "RIFF", 4) == 0 &&
        int64_t{ReadLe32(h + 4)} + 8 == st.st_size) {
        for (off_t pos = 12; pos + 8 <= st.st_size && ::pread(fd, h, sizeof h, pos) == 8;) {
            const off_t end = pos + 8 + ReadLe32(h + 4);
            if (std::memcmp(h, "idx1", 4) == 0) {
                closed = end == st.st_size;
                break;
            }
            pos = end + (end & 1);
        }
    }
    ::close(fd);
    return closed;
}

// One run of dvgrab, ended as soon as its file is closed, when it exits, or when it has written nothing for
// a while (it can wait for DV that never comes once its reader is past the end of a short file).
void RunDvgrab(const std::string& raw, const std::string& directory, const std::string& name)
{
    using namespace std::chrono;
    // dvgrab refuses an output name with a dot anywhere in it ("Unknown filename extension"), and a TMPDIR
    // made by mktemp -d has one: it runs in the directory and gets the bare name. It reads its terminal when
    // it has one; it gets none. timeout passes a SIGTERM on, and kills a dvgrab that ignores it.
    const std::vector<std::string> args = {"timeout", "-k",    "2", "60", "dvgrab", "-format",
                                           "dv1",     "-size", "0", "-I", raw,      name};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "timeout", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return;

    const std::string written = directory + "/" + name + "001.avi";
    const auto exited = [&] {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    };
    const auto start = steady_clock::now();
    auto lastChange = start;
    int64_t lastSize = -1;
    bool done = false;
    while (!(done = exited()) && !ClosedAvi(written) && steady_clock::now() - start < seconds(60)) {
        const int64_t size = FileSize(written);
        if (size != lastSize) {
            lastSize = size;
            lastChange = steady_clock::now();
        } else if (steady_clock::now() - lastChange > seconds(5)) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    if (done) return;
    ::kill(pid, SIGTERM);
    const auto stopped = steady_clock::now();
    while (!(done = exited()) && steady_clock::now() - stopped < seconds(10))
        std::this_thread::sleep_for(milliseconds(20));
    if (done) return;
    ::kill(-pid, SIGKILL);  // timeout leads a process group of its own, with dvgrab in it
    ::waitpid(pid, nullptr, 0);
}

// dvgrab's type-1 AVI of a raw DV file in the same directory; "" when dvgrab wrote none. On a busy machine
// its reader can reach the end of a short file before capture starts, and then it writes nothing: a few tries.
std::string Type1ByDvgrab(const std::string& raw, const std::string& prefix)
{
    const std::string directory = prefix.substr(0, prefix.rfind('/'));
    const std::string name = prefix.substr(prefix.rfind('/') + 1);
    const std::string written = prefix + "001.avi";
    for (int attempt = 0; attempt < 5 && !ClosedAvi(written); ++attempt) {
        std::remove(written.c_str());
        RunDvgrab(raw, directory, name);
    }
    return ClosedAvi(written) ? written : std::string();
}

struct DvInterop : EngineInteropFixture {
    void SetUp() override
    {
        EngineInteropFixture::SetUp();
        if (IsSkipped()) return;
        EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
    }
    // Converts to every format and compares what ffmpeg takes out of the target with what it takes out
    // of the source.
    void ExpectEveryFormatKeeps(const std::string& source, size_t audioStreams)
    {
        const Extraction want = Extract(source);
        ASSERT_FALSE(want.video.empty());
        ASSERT_EQ(want.audio.size(), audioStreams);
        ASSERT_EQ(engine.Probe(source), S_OK);
        for (TargetFormat format : {KdvAvi1, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
            SCOPED_TRACE(format);
            const std::string target = TempPath("dv-interop-" + std::to_string(format) + ".avi");
            CRemovedFile removed{target};
            ASSERT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success);
            const Extraction got = Extract(target);
            EXPECT_EQ(got.video, want.video);
            ASSERT_EQ(got.audio.size(), want.audio.size());
            for (size_t a = 0; a < want.audio.size(); ++a) EXPECT_TRUE(got.audio[a] == want.audio[a]) << "audio stream " << a;
        }
    }
};

TEST_F(DvInterop, RawDvAndType1AudioEqualsFfmpegsOwnExtraction)
{
    for (const TvSystem& tv : {kPal, kNtsc}) {
        SCOPED_TRACE(tv.name);
        const std::string raw = RawDv(tv, TempPath(std::string("interop-") + tv.name + ".dv"));
        CRemovedFile removedRaw{raw};
        ExpectEveryFormatKeeps(raw, 1);
        if (!HaveDvgrab()) continue;
        const std::string type1 = Type1ByDvgrab(raw, TempPath(std::string("interop-") + tv.name + "-t1-"));
        CRemovedFile removedType1{type1};
        ASSERT_FALSE(type1.empty()) << "dvgrab wrote no type-1 file";
        ExpectEveryFormatKeeps(type1, 1);
    }
    // 12-bit 32 kHz in two stereo pairs, which ffmpeg reads as two audio streams.
    for (fixture::Layout layout : {fixture::Layout::RawDv, fixture::Layout::Type1}) {
        fixture::Recipe recipe;
        recipe.layout = layout;
        recipe.audio12Bit = true;
        recipe.audioRate = 0;
        recipe.frames = 30;
        const std::string source = WriteFile(layout == fixture::Layout::RawDv ? "interop-12bit.dv" : "interop-12bit.avi",
                                             fixture::Build(recipe));
        CRemovedFile removed{source};
        ExpectEveryFormatKeeps(source, 2);
    }
    if (!HaveDvgrab()) GTEST_SKIP() << "type-1 files from dvgrab were not checked: dvgrab is missing";
}

TEST_F(DvInterop, UpperCaseFourccTwoAudioStreamsAndSilentClipsConvertExactly)
{
    struct Case {
        const char* what;
        std::string options;
        size_t audioStreams;
    } cases[] = {
        {"DVSD as GStreamer writes it",
         "-f lavfi -i sine=frequency=440:sample_rate=48000 -map 0 -map 1 -c:a pcm_s16le -ac 2 -vtag DVSD", 1},
        {"two stereo pairs",
         "-f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=660:sample_rate=48000 "
         "-map 0 -map 1 -map 2 -c:a pcm_s16le -ac 2 -vtag dvsd",
         2},
        {"no audio", "-an -vtag dvsd", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = TempPath("interop-case.avi");
        CRemovedFile removed{source};
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 " + c.options +
                        " -t 2 -c:v dvvideo -pix_fmt yuv420p -f avi " + Quote(source)),
                  0);
        ExpectEveryFormatKeeps(source, c.audioStreams);
    }
}

// zelmar-convert refuses these with a message that names what it found (exit status 2), and no file
// appears in the target directory.
TEST_F(DvInterop, OtherDvFlavoursAreRefusedByNameAndLeaveNoFile)
{
    struct Case {
        const char* what;
        std::string encode;
        const char* named;
    } cases[] = {
        {"dv25", "-pix_fmt yuv420p -vtag dv25", "dv25"},
        {"dv50", "-pix_fmt yuv422p -vtag dv50", "dv50"},
        {"dvh1", "-pix_fmt yuv420p -vtag dvh1", "dvh1"},
        {"DVCPRO50 tagged dvsd", "-pix_fmt yuv422p -vtag dvsd", "dvsd (DVCPRO50)"},
    };
    const std::string dir = TempPath("refused-dir");
    Shell("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = TempPath("refused-source.avi");
        CRemovedFile removed{source};
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 -t 1 -c:v dvvideo " +
                        c.encode + " -an -f avi " + Quote(source)),
                  0);
        const auto [status, out] = Capture(std::string(ZELMAR_CONVERT) + " --quiet -t 4 -o " + Quote(dir + "/target.avi") +
                                           " " + Quote(source) + " 2>&1");
        EXPECT_EQ(status, 2);
        EXPECT_NE(out.find(std::string("holds ") + c.named + " video"), std::string::npos) << out;
        DIR* d = ::opendir(dir.c_str());
        ASSERT_NE(d, nullptr);
        int entries = 0;
        while (const dirent* e = ::readdir(d)) entries += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        ::closedir(d);
        EXPECT_EQ(entries, 0);
    }
    Shell("rm -rf " + Quote(dir));
}

}  // namespace
