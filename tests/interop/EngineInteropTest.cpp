// Conversions of DV AVIs made by ffmpeg's DV encoder, checked with ffmpeg's own tools: the codec tag
// of each format, every video packet's hash, the whole audio, idx1 as ffmpeg reads it, OpenDML
// targets over 1 GiB, and the recording date in the header as ffprobe's creation_time.
#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/interop/EngineInteropFixture.h"
#include "tests/interop/InteropSupport.h"
#include "tests/support/DamageWords.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// "size, hash" of every video packet, as framemd5 lists them.
std::vector<std::string> VideoHashes(const std::string& path, const std::string& options = "")
{
    // Options go ahead of -i, so ffmpeg takes them as input options that steer how the AVI is
    // read. With -c copy the packets are hashed as stored in the file, without decoding, so a
    // match means the same DV bytes and not merely the same picture.
    const auto [status, out] =
        Capture("ffmpeg -v error -nostdin " + options + " -i " + Quote(path) + " -map 0:v -c copy -f framemd5 -");
    std::vector<std::string> hashes;
    // A failed run gives an empty list, which would equal another empty list; a test that compares
    // two lists needs a check on the count or on the file as well.
    if (status != 0) return hashes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        // The last two fields of a framemd5 line are size and hash. In "0, 7, 7, 1, 144000, ab12"
        // the inner rfind finds the comma before ab12, the outer one the comma before 144000, and
        // " 144000, ab12" is kept. Stream number and timestamps are dropped, so lists compare by
        // content and order alone.
        const size_t size = line.rfind(',', line.rfind(',') - 1);
        hashes.push_back(line.substr(size + 1));
    }
    return hashes;
}

// One MD5 over the copied audio bytes, so source and target may split the same samples into chunks
// of different lengths and still match. The text is compared as ffmpeg prints it, line end
// included.
std::string AudioHash(const std::string& path)
{
    const auto [status, out] = Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:a -c copy -f md5 -");
    return status == 0 ? out : "ffmpeg failed";
}

std::string CodecTag(const std::string& path)
{
    // csv=p=0 leaves out the section name, so the first line is the bare tag.
    const auto [status, out] = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_tag_string "
                                       "-of csv=p=0 " + Quote(path));
    return status == 0 ? out.substr(0, out.find('\n')) : "ffprobe failed";
}

// A tag of the file's format section as ffprobe shows it; "" when it has none.
std::string FormatTag(const std::string& path, const std::string& tag)
{
    // nw=1 and nk=1 drop the section wrapper and the key, leaving the value alone. A missing tag
    // prints nothing with exit status 0, which keeps "" distinct from a failed ffprobe.
    const auto [status, out] =
        Capture("ffprobe -v error -show_entries format_tags=" + tag + " -of default=nw=1:nk=1 " + Quote(path));
    return status == 0 ? out.substr(0, out.find('\n')) : "ffprobe failed";
}

std::string MediainfoField(const std::string& path, const std::string& field)
{
    // The template must be quoted: the shell would end the command at its semicolon.
    const auto [status, out] = Capture("mediainfo --Inform=" + Quote("General;%" + field + "%") + " " + Quote(path));
    return status == 0 ? out.substr(0, out.find('\n')) : "mediainfo failed";
}

using EngineInterop = EngineInteropFixture;

// A target of the two-recording story carries its first frame's date as ffprobe's creation_time (and
// mediainfo's mastered and recorded dates), in every format, and still reads packet for packet as the
// source; an undated target shows none.
TEST_F(EngineInterop, TheFirstFramesRecordingDateIsFfprobesCreationTime)
{
    // mediainfo is optional: without it only its own checks are left out, and the test still runs.
    const bool mediainfo = Shell("command -v mediainfo >/dev/null 2>&1") == 0;
    for (const fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        fixture::Recipe recipe = fixture::PackStoryRecipe(fixture::PackStory::TwoRecordings, tv);
        std::vector<std::vector<uint8_t>> frames;
        // The frames are built first, from the untouched recipe, and then handed back as the AVI's
        // video payload. The lambda holds its own copy of them.
        for (int k = 0; k < recipe.frames; ++k) frames.push_back(fixture::DvFrameWithAudio(recipe, k));
        recipe.layout = fixture::Layout::Avi1Idx1;
        recipe.videoPayload = [frames](int k) { return frames[static_cast<size_t>(k)]; };
        const CRemovedFile source{WriteFile("interop-story.avi", fixture::Build(recipe))};
        const std::vector<std::string> sourceVideo = VideoHashes(source.path);
        const std::string sourceAudio = AudioHash(source.path);
        // One hash for each frame built; this also rules out an empty list that a failed target
        // could match.
        ASSERT_EQ(sourceVideo.size(), frames.size());
        for (const TargetFormat format : {KdvAvi1, KdvReference, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
            SCOPED_TRACE(testing::Message() << (tv == fixture::Tv::Pal ? "PAL" : "NTSC") << " format " << format);
            const CRemovedFile target{TempPath("interop-dated.avi")};
            // A reference target keeps its frames in a .000 file beside it. The other formats have
            // none, and removing a missing file does no harm.
            const CRemovedFile segment{TempPath("interop-dated.000")};
            // ConvertToFormat is given no source, so the file to convert is probed before each
            // conversion.
            ASSERT_EQ(engine.Probe(source.path), S_OK);
            ASSERT_EQ(engine.ConvertToFormat(target.path, format, &progress, false), Success);
            EXPECT_EQ(FormatTag(target.path, "creation_time"), "2004-05-06 07:08:09");
            EXPECT_EQ(FormatTag(target.path, "date"), "2004-05-06");
            EXPECT_EQ(AudioHash(target.path), sourceAudio);
            // A reference's video chunks are records and not the frames themselves, so their
            // hashes can't equal the source's.
            if (format != KdvReference) {
                EXPECT_EQ(VideoHashes(target.path), sourceVideo);
            }
            if (format == KdvAvi1 || format == MsdvAvi1) {
                // With use_odml off, ffmpeg ignores the OpenDML index, so the idx1 of an AVI 1
                // target has to lead to the same packets.
                EXPECT_EQ(VideoHashes(target.path, "-use_odml 0"), sourceVideo);
            }
            if (mediainfo) {
                EXPECT_EQ(MediainfoField(target.path, "Mastered_Date"), "2004-05-06 07:08:09");
                EXPECT_EQ(MediainfoField(target.path, "Recorded_Date"), "2004-05-06");
            }
        }
    }
    // A plain recipe has no recording story, so there is no date to carry over.
    fixture::Recipe plain;
    plain.frames = 8;
    const CRemovedFile undated{WriteFile("interop-undated.avi", fixture::Build(plain))};
    const CRemovedFile target{TempPath("interop-undated-target.avi")};
    ASSERT_EQ(engine.Probe(undated.path), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(target.path, MsdvAvi2, &progress, false), Success);
    EXPECT_EQ(FormatTag(target.path, "creation_time"), "");
    EXPECT_EQ(FormatTag(target.path, "date"), "");
}

TEST_F(EngineInterop, EveryFormatKeepsFfmpegsPacketsAndTagsThem)
{
    struct Format {
        TargetFormat format;
        const char* tag;
    } formats[] = {{KdvAvi1, "KDVC"}, {KdvReference, "KDVC"}, {KdvAvi2, "KDVC"}, {MsdvAvi1, "dvsd"}, {MsdvAvi2, "dvsd"}};
    for (const TvSystem& tv : {kPal, kNtsc}) {
        const CRemovedFile source{TempPath(std::string("ffmpeg-") + tv.name + ".avi")};
        ASSERT_EQ(Encode(tv, 3, source.path), 0);
        const std::vector<std::string> sourceVideo = VideoHashes(source.path);
        const std::string sourceAudio = AudioHash(source.path);
        // Three seconds are 75 frames in PAL and about 90 in NTSC, so 75 is a floor for both.
        ASSERT_GE(sourceVideo.size(), 75u);
        for (const Format& f : formats) {
            SCOPED_TRACE(testing::Message() << tv.name << " format " << f.format);
            const CRemovedFile target{TempPath(std::string("interop-") + tv.name + ".avi")};
            ASSERT_EQ(engine.Probe(source.path), S_OK);
            ASSERT_EQ(engine.ConvertToFormat(target.path, f.format, &progress, false), Success);
            EXPECT_EQ(CodecTag(target.path), f.tag);
            EXPECT_EQ(AudioHash(target.path), sourceAudio);
            // The file whose packets are compared with the source: the target itself, or for a
            // reference the AVI converted back from it.
            std::string frames = target.path;
            // Target, segment and back file live until the end of this pass: the way back still
            // reads the first two, and the next format starts without them.
            const CRemovedFile segment{TempPath(std::string("interop-") + tv.name + ".000")};
            const CRemovedFile back{TempPath(std::string("interop-back-") + tv.name + ".avi")};
            if (f.format == KdvReference) {
                // The records go back to frames through the segment file.
                ASSERT_EQ(engine.Probe(target.path), S_OK);
                ASSERT_EQ(engine.ConvertToFormat(back.path, MsdvAvi2, &progress, false), Success);
                frames = back.path;
            }
            EXPECT_EQ(VideoHashes(frames), sourceVideo);
            if (f.format == KdvAvi1 || f.format == MsdvAvi1) {
                // A small AVI 1 target is a plain AVI: ffmpeg reads it through idx1 alone.
                EXPECT_EQ(VideoHashes(target.path, "-use_odml 0"), sourceVideo);
                ReadBack ours = ReadTarget(target.path);
                EXPECT_TRUE(ours.info.hasIdx1);
                EXPECT_EQ(ours.info.riffCount, 1);
            }
        }
    }
}

// About 300 s of PAL DV: the target passes 1 GiB and must be OpenDML with AVIX extents.
TEST_F(EngineInterop, Avi2TargetOverOneGibIsOpenDml)
{
    // 300 s at 25 frames of 144000 bytes are 1,080,000,000 bytes of video, already over the
    // 1,073,741,824 of 1 GiB before audio is added.
    const CRemovedFile source{TempPath("ffmpeg-big.avi")};
    ASSERT_EQ(Encode(kPal, 300, source.path), 0);
    const CRemovedFile target{TempPath("interop-big.avi")};
    ASSERT_EQ(engine.Probe(source.path), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(target.path, MsdvAvi2, &progress, false), Success);
    // The checks on RIFF count and index below mean something only for a target past this size.
    ASSERT_GT(FileSize(target.path), int64_t{1} << 30);
    EXPECT_EQ(CountVideoPackets(target.path), CountVideoPackets(source.path));
    EXPECT_EQ(VideoHashes(target.path), VideoHashes(source.path));
    EXPECT_EQ(AudioHash(target.path), AudioHash(source.path));

    // Our own splitter opens the target too, to show which index it used and how many RIFF chunks
    // it found.
    CFilterGraph graph;
    ASSERT_EQ(graph.RenderFile(target.path), S_OK);
    const AviFileInfo& info = FindSplitter(graph)->FileInfo();
    EXPECT_GE(info.riffCount, 2);
    EXPECT_EQ(info.indexSource, AviIndexSource::OpenDml);
    EXPECT_FALSE(info.hasIdx1);
    if (Shell("command -v mediainfo >/dev/null 2>&1") == 0) {
        const auto [status, profile] = Capture("mediainfo --Inform='General;%Format_Profile%' " + Quote(target.path));
        EXPECT_EQ(status, 0);
        EXPECT_NE(profile.find("OpenDML"), std::string::npos) << profile;
    }
}

// A source whose index lost a frame is recovered from its movi list; ffmpeg reads the target whole, every
// packet equal to the undamaged file's.
TEST_F(EngineInterop, ARecoveredTargetReadsWholeInFfmpeg)
{
    fixture::Recipe recipe;
    recipe.frames = 50;
    const CRemovedFile sound{TempPath("interop-sound.avi")};
    ASSERT_TRUE(fixture::Write(sound.path, recipe));
    // The same recipe is written again with only the index fault added, so the sound file is the
    // exact reference for what recovery must bring back.
    recipe.fault = fixture::Fault::EntryOffset;
    recipe.faultFrame = 20;
    const CRemovedFile damaged{TempPath("interop-damaged.avi")};
    ASSERT_TRUE(fixture::Write(damaged.path, recipe));
    for (TargetFormat format : {MsdvAvi1, KdvAvi2}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const CRemovedFile target{TempPath("interop-recovered.avi")};
        ASSERT_EQ(engine.Probe(damaged.path), S_OK);
        // The damage is known from Probe, before any conversion, and names the frame set in
        // faultFrame.
        EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find("index damaged at frame 20"), std::string::npos)
            << EnglishWords(engine.sourceInfo.damage);
        ASSERT_EQ(engine.ConvertToFormat(target.path, format, &progress, false), Success);
        const std::vector<std::string> hashes = VideoHashes(target.path);
        // All 50 frames, the one with the damaged entry included; the fixed count also keeps two
        // empty lists from passing as equal.
        EXPECT_EQ(hashes.size(), 50u);
        EXPECT_EQ(hashes, VideoHashes(sound.path));
        EXPECT_EQ(AudioHash(target.path), AudioHash(sound.path));
    }
}

}  // namespace
