// The DV audio module's loader: where the module lies, what a module that cannot be used says, and a
// source that needs the module while it is unusable failing alone, with the reason, while a type-2 AVI
// probes as ever.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

namespace {

class CFixedTicks final : public ITickSource {
public:
    uint32_t Now() override { return 1000; }
};

std::string ThisExecutable()
{
    char name[4096];
    const ssize_t n = ::readlink("/proc/self/exe", name, sizeof name);
    return n > 0 && static_cast<size_t>(n) < sizeof name ? std::string(name, static_cast<size_t>(n)) : std::string();
}

TEST(DvAudioModule, LiesInLibZelmarUnderTheParentOfTheExecutablesDirectory)
{
    const std::string exe = ThisExecutable();
    ASSERT_FALSE(exe.empty());
    const std::string dir = exe.substr(0, exe.rfind('/'));
    EXPECT_EQ(DvAudioModulePath(), dir.substr(0, dir.rfind('/')) + "/" + ZELMAR_DVAUDIO_MODULE_PLACE);
    // The build tree's programs are one directory below its root, where the module is.
    const std::string module = ZELMAR_DVAUDIO_MODULE;
    EXPECT_EQ(module.substr(module.size() - std::string(ZELMAR_DVAUDIO_MODULE_PLACE).size() - 1),
              std::string("/") + ZELMAR_DVAUDIO_MODULE_PLACE);
}

TEST(DvAudioModule, TheBuiltModuleMakesDecodersThatReadAFramesAudio)
{
    const DvAudioDecoderFactory factory = DvAudioModuleFactory(ZELMAR_DVAUDIO_MODULE);
    std::string why;
    std::unique_ptr<IDvAudioDecoder> decoder = factory(&why);
    ASSERT_NE(decoder, nullptr) << why;
    fixture::Recipe recipe;
    recipe.layout = fixture::Layout::RawDv;
    recipe.frames = 2;
    const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, 1);
    std::vector<DvAudioBlock> streams;
    ASSERT_TRUE(decoder->DecodeFrame(frame.data(), frame.size(), streams));
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].sampleRate, 48000u);
    EXPECT_EQ(streams[0].channels, 2u);
    // The module stays loaded, and a second decoder comes from the same module, as do picture decoders.
    EXPECT_NE(::dlopen(ZELMAR_DVAUDIO_MODULE, RTLD_NOW | RTLD_NOLOAD), nullptr);
    EXPECT_NE(factory(&why), nullptr);
    EXPECT_NE(DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE)(&why), nullptr) << why;
}

TEST(DvAudioModule, AModuleThatCannotBeUsedGivesNoDecoderAndSaysWhy)
{
    const std::string junk = WriteFile("junk.so", std::vector<uint8_t>(64, 'x'));
    struct Case {
        const char* what;
        std::string path;
        std::string reason;         // what the reason must hold, after the path
        std::string pictureReason;  // the same for the picture decoder
    } cases[] = {
        {"missing", TempPath("nowhere/dvaudio.so"), ": No such file or directory", ": No such file or directory"},
        {"not a library", junk, "", ""},
        {"no entry point", ZELMAR_TEST_MODULE_NO_ENTRY, ": not a DV audio decoder module (no zelmar_dvaudio_create)",
         ": not a DV picture decoder module (no zelmar_dvpicture_create)"},
        {"another version", ZELMAR_TEST_MODULE_REFUSES, ": the module made no decoder (a module of another version?)",
         ": the module made no picture decoder (a module of another version?)"},
        // A module of the first version makes audio decoders for that version only and has no picture decoder.
        {"the first version", ZELMAR_TEST_MODULE_FIRST_VERSION,
         ": the module made no decoder (a module of another version?)",
         ": not a DV picture decoder module (no zelmar_dvpicture_create)"},
        {"no place", "", "the program's own file name cannot be read", "the program's own file name cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(DvAudioModuleFactory(c.path)(&why), nullptr);
        EXPECT_EQ(why.rfind(c.path, 0), 0u) << why;
        EXPECT_NE(why.find(c.reason, c.path.size()), std::string::npos) << why;
        EXPECT_GT(why.size(), c.path.size() + 2) << why;
        std::string pictureWhy;
        EXPECT_EQ(DvPictureModuleFactory(c.path)(&pictureWhy), nullptr);
        EXPECT_EQ(pictureWhy.rfind(c.path, 0), 0u) << pictureWhy;
        EXPECT_NE(pictureWhy.find(c.pictureReason, c.path.size()), std::string::npos) << pictureWhy;
        EXPECT_GT(pictureWhy.size(), c.path.size() + 2) << pictureWhy;
    }
}

// A module place that is no regular file is refused at once, without opening it for the loader: a FIFO
// would hold the loader's open until someone writes to it. The call runs on a thread of its own so that
// a loader that waits fails the test after a bound instead of hanging it; the FIFO's writer then lets go.
TEST(DvAudioModule, APlaceThatIsNoRegularFileIsRefusedWithoutWaiting)
{
    const std::string fifo = TempPath("fifo-dvaudio.so");
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const std::string dir = TempPath("dir-dvaudio.so");
    std::filesystem::create_directories(dir);
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a FIFO", fifo, ": not a regular file (a FIFO)"},
        {"a directory", dir, ": not a regular file (a directory)"},
        {"a character device", "/dev/null", ": not a regular file (a character device)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::promise<std::string> reason;
        std::future<std::string> said = reason.get_future();
        std::thread load([&] {
            std::string why;
            const bool none = DvAudioModuleFactory(c.path)(&why) == nullptr;
            reason.set_value(none ? why : "a decoder");
        });
        const bool prompt = said.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!prompt) {
            // A reader waits at the FIFO: a writer that comes and goes lets its open return.
            const int writer = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
        load.join();
        ASSERT_TRUE(prompt) << "the loader waited at " << c.path;
        EXPECT_EQ(said.get(), c.path + c.reason);
    }
    std::remove(fifo.c_str());
}

// Only a source whose audio lies inside its frames needs the module: without it the engine refuses such
// a source with the reason, and a type-2 AVI converts from the same engine before and after.
TEST(DvAudioModule, WithoutTheModuleOnlyDvSourcesAreRefusedWithTheReason)
{
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine{volumes, ticks};
    const std::string missing = TempPath("lib/zelmar/dvaudio.so");
    EnableDvSources(engine.Graph(), missing);
    fixture::Recipe type2;
    type2.frames = 3;
    const std::string avi = WriteFile("type2.avi", fixture::Build(type2));
    for (const fixture::Layout layout : {fixture::Layout::Type1, fixture::Layout::RawDv}) {
        SCOPED_TRACE(layout == fixture::Layout::RawDv ? "raw" : "type 1");
        fixture::Recipe recipe;
        recipe.layout = layout;
        recipe.frames = 3;
        const std::string source = WriteFile(layout == fixture::Layout::RawDv ? "s.dv" : "s.avi", fixture::Build(recipe));
        EXPECT_EQ(engine.Probe(avi), S_OK);
        EXPECT_EQ(engine.Outcome().dvAudioUnavailable, "");
        EXPECT_NE(engine.Probe(source), S_OK);
        EXPECT_EQ(engine.Outcome().dvAudioUnavailable, missing + ": No such file or directory");
        EXPECT_EQ(engine.Outcome().refusal, "");
        ASSERT_EQ(engine.Probe(avi), S_OK);
        EXPECT_EQ(engine.Outcome().dvAudioUnavailable, "");
        CRecordingProgress progress;
        EXPECT_EQ(engine.ConvertToFormat(TempPath("type2-target.avi"), MsdvAvi2, &progress, false), Success);
    }
}

}  // namespace
