// Running zelmar-convert for tests: in-process over fake volumes (questions that need a small or
// unknown file system), or as a child process of the real executable (exit status, signals), with its
// streams captured. Also sources: plain fixtures, sparse ones that claim a large size, reference AVIs.
#pragma once

#include "app/BatchConverter.h"
#include "filter/ReferenceRecord.h"
#include "platform/media/ByteIo.h"
#include "platform/window/terminal/TerminalOutput.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/ui/TestFiles.h"
#include "resources/StringTable.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace cli {

inline std::string ReadStream(std::FILE* f)
{
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// The line a message box becomes, in the language of the test's environment.
inline std::string MessageLine(int id) { return "zelmar-convert: " + CTerminalOutput::OneLine(LoadString(id)); }
inline std::string MessageLine(int id, const std::string& arg)
{
    return "zelmar-convert: " + CTerminalOutput::OneLine(FormatString(id, arg));
}

// The line of a refused command-line parameter: the parameter as given and why, in the one form of 121 and 130.
inline std::string RefusalLine(int id, const std::string& given, const std::string& why)
{
    return "zelmar-convert: " + CTerminalOutput::OneLine(FormatStrings(id, {given, why}));
}

inline bool HasLine(const std::string& text, const std::string& line)
{
    for (const std::string& l : Lines(text))
        if (l == line) return true;
    return false;
}

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

struct ToolResult {
    int status = -1;
    std::string out;
    std::string err;
};

// One in-process run of the tool's main function.
struct ToolSetup {
    CFakeVolumeServices volumes;  // ext4 with a TiB free unless a test says otherwise
    std::string typed;            // what the user types, read as standard input
    bool inputIsTerminal = false;
    bool errorIsTerminal = false;
    bool interruptedAtStart = false;  // a Ctrl-C came before the tool got to Process
    // Called on the engine before the run (shorter parts, a hook before targets are read back).
    std::function<void(CConversionEngine&)> prepareEngine;
};

inline ToolResult RunTool(const std::vector<std::string>& args, ToolSetup& setup)
{
    std::vector<const char*> argv = {"zelmar-convert"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    ToolResult result;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int input[2] = {-1, -1};
    if (!out || !err || ::pipe2(input, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no streams for the tool";
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        return result;
    }
    (void)!::write(input[1], setup.typed.data(), setup.typed.size());
    ::close(input[1]);
    CSteadyTickSource ticks;
    CTerminalInterrupt interrupt(false);
    if (setup.interruptedAtStart) interrupt.Request();
    BatchEnvironment environment;
    environment.volumes = &setup.volumes;
    environment.ticks = &ticks;
    environment.inputFd = input[0];
    environment.inputIsTerminal = setup.inputIsTerminal;
    environment.out = out;
    environment.err = err;
    environment.errorIsTerminal = setup.errorIsTerminal;
    environment.interrupt = &interrupt;
    environment.prepareEngine = setup.prepareEngine;
    result.status = RunBatchConverter(static_cast<int>(argv.size()), argv.data(), environment);
    result.out = ReadStream(out);
    result.err = ReadStream(err);
    std::fclose(out);
    std::fclose(err);
    ::close(input[0]);
    return result;
}

inline ToolResult RunTool(const std::vector<std::string>& args)
{
    ToolSetup setup;
    return RunTool(args, setup);
}

// A PAL fixture of a few frames with audio.
inline fixture::Recipe SmallRecipe(const std::string& fourcc = "dvsd", int frames = 6)
{
    fixture::Recipe recipe;
    recipe.fourcc = fourcc;
    recipe.frames = frames;
    return recipe;
}

inline std::string WriteSource(const std::string& path, const fixture::Recipe& recipe)
{
    EXPECT_TRUE(fixture::Write(path, recipe)) << path;
    return path;
}

// One segment file of a reference source: the frames it holds, where it lies and the name the records carry.
struct Segment {
    std::string path;        // on disk; "" : not written (a moved or lost file)
    std::string recordName;  // the name in the records
    int frames = 0;
};

// A KDVC reference AVI whose frames point, in order, into the segments; frame k holds DifFrame(tv, k).
inline std::string WriteReferenceAvi(const std::string& path, fixture::Recipe recipe, const std::vector<Segment>& segments)
{
    std::vector<fixture::ReferenceSegment> parts;
    for (const Segment& s : segments) parts.push_back({s.recordName, s.frames});
    const fixture::ReferenceFiles files = fixture::BuildReference(recipe, parts);
    auto save = [](const std::string& to, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(to.c_str(), "wb");
        EXPECT_TRUE(f != nullptr) << to;
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    };
    for (size_t i = 0; i < segments.size(); ++i)
        if (!segments[i].path.empty()) save(segments[i].path, files.segments[i]);
    save(path, files.avi);
    return path;
}

// The frames of a target equal frames 0 .. count - 1 of the fixture's pattern.
inline testing::AssertionResult HoldsFrames(const std::string& path, fixture::Tv tv, int count)
{
    const ReadBack r = ReadTarget(path);
    if (!r.ok) return testing::AssertionFailure() << path << " does not read back";
    if (static_cast<int>(r.frames.size()) != count)
        return testing::AssertionFailure() << path << " holds " << r.frames.size() << " frames, not " << count;
    for (int k = 0; k < count; ++k)
        if (r.frames[static_cast<size_t>(k)] != fixture::DifFrame(tv, k))
            return testing::AssertionFailure() << path << ": frame " << k << " differs";
    return testing::AssertionSuccess();
}

// The video FOURCC of a file as our reader sees it (strh.fccHandler of its first stream).
inline std::string VideoFourcc(const std::string& path)
{
    const ReadBack r = ReadTarget(path);
    if (!r.ok || r.info.streams.empty()) return {};
    const uint32_t v = r.info.streams.front().fccHandler;
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
}

}  // namespace cli
