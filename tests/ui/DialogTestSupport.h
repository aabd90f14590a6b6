// The main dialog on the fake back end over the real engine, and the sources its tests select: small DV
// AVIs, sources stretched in time (and padded sparsely) into each size class, reference AVIs with their
// segment files.
#pragma once

#include "engine/TargetFormats.h"

#include "filter/ReferenceRecord.h"
#include "platform/media/ByteIo.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/ui/TestFiles.h"
#include "ui/ConverterDlg.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace dialogtest {

inline bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

inline bool Save(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A PAL source of the given frames, with audio.
inline fixture::Recipe SmallRecipe(const char* fourcc, int frames = 6)
{
    fixture::Recipe recipe;
    recipe.fourcc = fourcc;
    recipe.frames = frames;
    return recipe;
}

inline std::string SmallSource(const std::string& path, const char* fourcc = "dvsd", int frames = 6)
{
    EXPECT_TRUE(fixture::Write(path, SmallRecipe(fourcc, frames))) << path;
    return path;
}

// Extends a file with a hole to length bytes, the hole covered by JUNK chunks so that a reader walking
// the top-level chunks steps over it at once.
inline void Pad(const std::string& path, int64_t length)
{
    const int64_t start = static_cast<int64_t>(std::filesystem::file_size(path));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(length)), 0);
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    for (int64_t at = start; length - at >= 8;) {
        const uint32_t size = static_cast<uint32_t>(std::min<int64_t>(length - at - 8, 0xFFFFFFF0) & ~int64_t{1});
        uint8_t header[8];
        WriteLe32(header, MakeFourcc("JUNK"));
        WriteLe32(header + 4, size);
        file.seekp(at);
        file.write(reinterpret_cast<const char*>(header), sizeof header);
        at += 8 + int64_t{size};
    }
    ASSERT_TRUE(static_cast<bool>(file));
}

// Twelve frames without audio whose stream header gives each frame secondsPerFrame (at most 100), then
// extended with a hole to paddedLength bytes: a long source, and with padding a high data rate, from a
// file of a megabyte or two on disk.
inline std::string StretchedSource(const std::string& path, const char* fourcc, uint32_t secondsPerFrame,
                                   int64_t paddedLength = 0)
{
    fixture::Recipe recipe = SmallRecipe(fourcc, 12);
    recipe.audioRate = 0;
    std::vector<uint8_t> bytes = fixture::Build(recipe);
    // The video stream header: "strh", its size, then "vids"; scale and rate follow at 20 and 24.
    bool patched = false;
    for (size_t at = 0; at + 36 <= bytes.size() && !patched; ++at)
        if (ReadLe32(&bytes[at]) == MakeFourcc("strh") && ReadLe32(&bytes[at + 8]) == MakeFourcc("vids")) {
            WriteLe32(&bytes[at + 8 + 20], secondsPerFrame);
            WriteLe32(&bytes[at + 8 + 24], 1);
            patched = true;
        }
    EXPECT_TRUE(patched);
    EXPECT_TRUE(Save(path, bytes));
    if (paddedLength > 0) Pad(path, paddedLength);
    return path;
}

// A reference AVI at path whose records point at recordedName, and a segment file of its frames at
// segmentPath (which may differ: a moved segment file).
inline std::string ReferenceSource(const std::string& path, const std::string& segmentPath,
                                   const std::string& recordedName, int frames = 6)
{
    const fixture::ReferenceFiles files = fixture::BuildReference(SmallRecipe("KDVC", frames), {{recordedName, frames}});
    EXPECT_TRUE(Save(segmentPath, files.segments[0]));
    EXPECT_TRUE(Save(path, files.avi));
    return path;
}

// A type-2 AVI whose frames tell a pack story.
inline std::string StorySource(const std::string& path, fixture::PackStory story)
{
    fixture::Recipe recipe = fixture::PackStoryRecipe(story, fixture::Tv::Pal);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < recipe.frames; ++k) frames.push_back(fixture::DvFrameWithAudio(recipe, k));
    recipe.layout = fixture::Layout::Avi1Idx1;
    recipe.videoPayload = [frames](int k) { return frames[static_cast<size_t>(k)]; };
    EXPECT_TRUE(fixture::Write(path, recipe));
    return path;
}

// Texts of several lines as the dialogs join them.
inline std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The main dialog as a modeless window the test drives input by input; nested modal windows (About,
// completion) take their steps from the fake's script. English texts throughout.
struct DialogFixture : testing::Test {
    CScopedEnv language{"LANGUAGE", "en"};
    CScratchDir dir;
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CFakeWindowSystem windows;
    CConversionJob job{engine};
    std::unique_ptr<CConverterDlg> dlg;
    CFakeDialogView* view = nullptr;

    void SetUp() override { ASSERT_TRUE(dir.Ok()); }
    void TearDown() override
    {
        dlg.reset();
        for (const std::string& fault : windows.faults) ADD_FAILURE() << "window fault: " << fault;
    }

    // A new main dialog on the job, initialised and shown.
    void Open()
    {
        dlg.reset();
        dlg = std::make_unique<CConverterDlg>(windows, job);
        ASSERT_TRUE(dlg->Create());
        view = static_cast<CFakeDialogView*>(dlg->View());
    }
    bool Drop(const std::vector<std::string>& paths) { return windows.DropFiles(*view, paths); }
    bool Click(int id) { return windows.Click(*view, id); }
    std::string Text(int id) const { return view->GetItemText(id); }
    // The checked format radio of the six (1005..1009, 1021), 0 for none; more than one checked fails.
    int Checked() const
    {
        int checked = 0;
        for (const TargetFormatRow& row : kTargetFormats)
            if (view->IsChecked(row.radioId)) {
                EXPECT_EQ(checked, 0) << "two format radios checked: " << checked << " and " << row.radioId;
                if (checked == 0) checked = row.radioId;
            }
        return checked;
    }
    // "1" for each enabled format radio in the order of the formats, else "0".
    std::string EnabledRadios() const
    {
        std::string s;
        for (const TargetFormatRow& row : kTargetFormats) s += view->IsItemEnabled(row.radioId) ? '1' : '0';
        return s;
    }
    std::vector<int> MessageIds() const
    {
        std::vector<int> ids;
        for (const auto& m : windows.Messages()) ids.push_back(m.id);
        return ids;
    }
    int Created(int templateId) const
    {
        int n = 0;
        for (int id : windows.CreatedTemplates()) n += id == templateId;
        return n;
    }

    // The Empty state, with the radio that the job's format selects.
    void ExpectEmpty(int checkedRadio = res::kFirstFormatRadio) const
    {
        EXPECT_EQ(Text(res::kSourceLine), "");
        EXPECT_EQ(Text(res::kSourceBox), "");
        EXPECT_EQ(Text(res::kTargetLabel), LoadString(res::kStrTargetAviLabel));
        EXPECT_EQ(Text(res::kTargetLine), "");
        EXPECT_EQ(Text(res::kTargetBox), "");
        EXPECT_EQ(EnabledRadios(), "000000");
        EXPECT_EQ(Checked(), checkedRadio);
        EXPECT_EQ(Text(1005), LoadString(res::kStrKdvAvi1Radio));
        EXPECT_EQ(Text(1008), LoadString(res::kStrMsdvAvi1Radio));
        EXPECT_FALSE(view->IsItemEnabled(IDOK));
        EXPECT_FALSE(dlg->TargetIsRoot());
        EXPECT_EQ(job.SourceCount(), 0);
    }
    // The Single state for source with the format's automatic name beside it.
    void ExpectSingle(const std::string& source, int format) const
    {
        EXPECT_EQ(Text(res::kSourceLine), source);
        // The description, then the line about the frames (read in the background) or that they are read.
        EXPECT_EQ(Text(res::kSourceBox).substr(0, job.sourceDescription.size()), job.sourceDescription);
        EXPECT_NE(job.sourceDescription, "");
        EXPECT_EQ(Text(res::kTargetLabel), LoadString(res::kStrTargetAviLabel));
        EXPECT_EQ(Text(res::kTargetBox), LoadString(kTargetFormats[format].descriptionId));
        EXPECT_EQ(Checked(), kTargetFormats[format].radioId);
        EXPECT_EQ(dlg->Format(), format);
        EXPECT_TRUE(view->IsItemEnabled(IDOK));
        EXPECT_FALSE(dlg->TargetIsRoot());
    }
};

// The automatic target beside a source: name, suffix, extension (the source's, or the one given).
inline std::string Beside(const std::string& source, const std::string& suffix, const std::string& extension = "")
{
    const size_t dot = source.rfind('.');
    return source.substr(0, dot) + suffix + (extension.empty() ? source.substr(dot) : extension);
}

}  // namespace dialogtest
