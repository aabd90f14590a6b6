// The words of the readers' damage notes: every kind in English as the readers have always said it, the
// same findings in Japanese with the same figures, and a report as one line.
#include "engine/DamageText.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A note carries its values as plain 64-bit integers, so the stream type has to be cast before it
// can stand among them. The misnamed-list and untold-stream kinds take it as their first value,
// while kinds that already imply the type begin with the stream number.
constexpr int64_t kVideo = static_cast<int64_t>(DamageStream::Video);
constexpr int64_t kAudio = static_cast<int64_t>(DamageStream::Audio);
constexpr int64_t kOther = static_cast<int64_t>(DamageStream::Other);

struct Case {
    // The kind, its values and an optional piece of text. The meaning of a value depends on its
    // position and kind, and need not follow the order of the sentence: {3, 8, 625} is the count,
    // the first frame and the TV system, though the text names PAL before frame 8.
    DamageNote note;
    // Compared in full, so any change of wording, spacing or punctuation in the English text fails
    // the test.
    const char* english;
    // Strings and not numbers, because some figures are reworked on the way: 2000 is a time in
    // milliseconds shown as 2.0, and 0x161 appears as four hex digits.
    std::vector<std::string> figures;  // what the Japanese text holds too
};

// The table is a local static, built at the first call, and the returned reference stays valid
// until the program ends.
const std::vector<Case>& Cases()
{
    using K = DamageKind;
    // Where a count changes the grammar there are rows for one and for several, such as "1 chunk
    // cannot be read and is lost" beside "2 chunks cannot be read and are lost". Other rows cover
    // choices made from a value: 625 gives PAL and 525 NTSC, one and two channels read as mono and
    // stereo while four read as 4-channel, and a format of -1 drops the format name. An empty text
    // in the video row likewise leaves out the code. A new kind or branch needs its own row here,
    // since nothing in the test lists the kinds.
    static const std::vector<Case> cases = {
        {{K::ListMisnamed, {kAudio, 1}, "Strl"},
         "audio stream 1: header damaged ('Strl' for its stream list), read as it stands",
         {"1", "'Strl'"}},
        {{K::ListMisnamed, {kOther, 2}, "LIsT"},
         "stream 2: header damaged ('LIsT' for its stream list), read as it stands",
         {"2", "'LIsT'"}},
        {{K::VideoRecovered, {0, 625}, {}},
         "video stream 0: header damaged, recovered as PAL DV (720x576, 25 fps) from its frames",
         {"0", "PAL DV (720x576, 25 fps)"}},
        {{K::VideoRecovered, {0, 525}, {}},
         "video stream 0: header damaged, recovered as NTSC DV (720x480, 29.97 fps) from its frames",
         {"NTSC DV (720x480, 29.97 fps)"}},
        {{K::AudioFromFormat, {1, 48000, 16, 2}, {}},
         "audio stream 1: header damaged, recovered as 48000 Hz 16-bit stereo PCM from its format",
         {"48000 Hz", "16"}},
        {{K::AudioFromChunks, {1, 32000, 16, 4}, {}},
         "audio stream 1: header damaged, recovered as 32000 Hz 16-bit 4-channel PCM from its chunks",
         {"32000 Hz", "4"}},
        {{K::AudioFromChunks, {2, 44100, 16, 1}, {}},
         "audio stream 2: header damaged, recovered as 44100 Hz 16-bit mono PCM from its chunks",
         {"44100 Hz"}},
        {{K::StreamUntold, {kVideo, 0, 1}, {}},
         "video stream 0: header damaged and its chunks do not tell what it holds; its 1 chunk is lost",
         {"0", "1"}},
        {{K::StreamUntold, {kOther, 3, 7}, {}},
         "stream 3: header damaged and its chunks do not tell what it holds; its 7 chunks are lost",
         {"3", "7"}},
        {{K::VideoNotDv, {0, 3}, {}},
         "video stream 0: header damaged and its chunks are no DV frames; its 3 chunks are lost",
         {"0", "3"}},
        {{K::AudioUntimed, {1, 3}, {}},
         "audio stream 1: header damaged and no video frames time its chunks; its 3 chunks are lost",
         {"1", "3"}},
        {{K::AudioRateUnknown, {1, 425, 3}, {}},
         "audio stream 1: header damaged and its 425 bytes per second of video time match no DV audio format; its 3 "
         "chunks are lost",
         {"425", "3"}},
        {{K::StreamWithoutHeader, {1, 3}, {}},
         "stream 1 has no stream header that could be read; its 3 chunks are lost",
         {"1", "3"}},
        {{K::RiffWrapped, {}, {}}, "RIFF size short of the file (wrapped); read to the end of the file", {"RIFF"}},
        {{K::RiffShort, {1048576}, {}},
         "RIFF size short of its chunks, which go on after zeros at byte 1048576; read to the end of the file",
         {"1048576"}},
        {{K::NoIndex, {1}, {}}, "no index; 1 frame read from the movi list", {"1", "movi"}},
        {{K::NoIndex, {6}, {}}, "no index; 6 frames read from the movi list", {"6"}},
        {{K::IndexDamaged, {100, 200}, {}},
         "index damaged at frame 100; 200 frames recovered from the movi list",
         {"100", "200"}},
        {{K::IndexEnds, {10, 20}, {}}, "index ends at frame 10; 20 frames recovered from the movi list", {"10", "20"}},
        {{K::ZerosSkipped, {4096, 5000}, {}},
         "4096 bytes of zeros between chunks at byte 5000 skipped",
         {"4096", "5000"}},
        {{K::ZeroBlocksSkipped, {1000, 8000, 12}, {}},
         "1000 blocks of zeros between chunks (8000 bytes, the first at byte 12) skipped",
         {"1000", "8000", "12"}},
        {{K::EmptyGap, {300000, 10}, {}}, "300000 empty chunks from frame 10: a gap, not repeated", {"300000", "10"}},
        {{K::ShortGap, {30, 4}, {}}, "30 empty or short chunks from frame 4: a gap, not repeated", {"30", "4"}},
        {{K::MoreGaps, {1, 26}, {}}, "1 more gap (26 chunks) likewise", {"1", "26"}},
        {{K::MoreGaps, {2, 60}, {}}, "2 more gaps (60 chunks) likewise", {"2", "60"}},
        {{K::GapAudio, {2000}, {}},
         "the audio inside it (2.0 s) is kept, so the sound after it runs 2.0 s late",
         {"2.0"}},
        {{K::GapsAudio, {3300}, {}},
         "the audio inside them (3.3 s in all) is kept, so the sound after them runs late",
         {"3.3"}},
        {{K::OtherSystemFrames, {1, 8, 525}, {}},
         "1 frame of the other TV system (NTSC) at frame 8 is not converted: the frame before it stands in",
         {"NTSC", "8"}},
        {{K::OtherSystemFrames, {3, 8, 625}, {}},
         "3 frames of the other TV system (PAL) from frame 8 are not converted: the frame before each stands in",
         {"3", "PAL", "8"}},
        {{K::RepeatedFrames, {1}, {}}, "1 dropped frame repeats the frame before it", {"1"}},
        {{K::RepeatedFrames, {5}, {}}, "5 dropped frames repeat the frame before them", {"5"}},
        {{K::UnreadableChunks, {1}, {}}, "1 chunk cannot be read and is lost", {"1"}},
        {{K::UnreadableChunks, {2}, {}}, "2 chunks cannot be read and are lost", {"2"}},
        {{K::AudioBlockSize, {3, 4}, {}}, "audio block size 3 contradicts the chunks; 4-byte blocks used", {"3", "4"}},
        {{K::UncarriedAudio, {1, 0x55}, {}}, "stream 1 (MP3 audio) cannot be converted and is left out", {"1", "MP3"}},
        {{K::UncarriedAudio, {1, 0x161}, {}},
         "stream 1 (audio of format 0x0161) cannot be converted and is left out",
         {"0x0161"}},
        {{K::UncarriedAudio, {2, -1}, {}}, "stream 2 (audio) cannot be converted and is left out", {"2"}},
        {{K::UncarriedVideo, {2}, "dvsd"}, "stream 2 (video dvsd) cannot be converted and is left out", {"dvsd"}},
        {{K::UncarriedVideo, {2}, {}}, "stream 2 (video) cannot be converted and is left out", {"2"}},
        {{K::UncarriedStream, {3}, "txts"}, "stream 3 (txts) cannot be converted and is left out", {"3", "txts"}},
        {{K::RawSkipped, {100, 144000}, {}},
         "100 bytes at byte 144000 hold no whole DV frame and are skipped",
         {"100", "144000"}},
        {{K::RawSkippedPlaces, {300, 2, 144000}, {}},
         "300 bytes in 2 places hold no whole DV frame and are skipped, the first at byte 144000",
         {"300", "2", "144000"}},
        {{K::RawCutShort, {1}, {}}, "1 frame cut short is lost", {"1"}},
        {{K::RawCutShort, {2}, {}}, "2 frames cut short are lost", {"2"}},
        {{K::RawEndsInFrame, {6, 500, 144000}, {}},
         "the file ends inside frame 6 (500 of 144000 bytes)",
         {"6", "500", "144000"}},
        {{K::RawWholeFrames, {1}, {}}, "1 whole frame read", {"1"}},
        {{K::RawWholeFramesPartLost, {6}, {}}, "6 whole frames read, the part frame is lost", {"6"}},
    };
    return cases;
}

TEST(DamageText, EveryKindReadsInEnglishAsTheReadersSayItAndInJapaneseWithTheSameFigures)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.english);
        // The text is built once and rendered twice, so both languages work from the same stored
        // values and the language is chosen only at rendering.
        const LocalText text = DamageText(c.note);
        EXPECT_EQ(Render(text, Language::English), c.english);
        const std::string japanese = Render(text, Language::Japanese);
        // Catches a kind whose Japanese entry is absent or merely repeats the English one.
        EXPECT_NE(japanese, c.english);
        // A percent sign left over would mean a placeholder that was not filled in. None of the
        // expected texts contains one of its own.
        EXPECT_EQ(japanese.find('%'), std::string::npos) << japanese;
        // The figures are looked for anywhere in the sentence, because Japanese puts them in a
        // different order. The wording itself is not compared here; the report test below does
        // that for three kinds.
        for (const std::string& figure : c.figures) EXPECT_NE(japanese.find(figure), std::string::npos) << japanese;
    }
}

TEST(DamageText, AReportIsOneLineWithItsFindingsInOrderInEitherLanguage)
{
    // Three kinds with different value counts, the last two in different grammatical number, so a
    // mix-up of values between neighbouring findings would show in the joined line.
    const std::vector<DamageNote> notes = {{DamageKind::IndexDamaged, {3, 10}, {}},
                                           {DamageKind::RepeatedFrames, {1}, {}},
                                           {DamageKind::UnreadableChunks, {2}, {}}};
    // Findings are joined by a semicolon and a space, in the order given, with no separator after
    // the last.
    EXPECT_EQ(Render(DamageLine(notes), Language::English),
              "index damaged at frame 3; 10 frames recovered from the movi list; 1 dropped frame repeats the frame "
              "before it; 2 chunks cannot be read and are lost");
    // The separator is the same in Japanese; only the findings around it change.
    EXPECT_EQ(Render(DamageLine(notes), Language::Japanese),
              "インデックスがフレーム 3 で壊れています。movi リストから 10 フレーム を復元しました; 1 "
              "個の欠落フレームは前のフレームを繰り返します; 2 個のチャンクは読み取れず、失われます");
    // A single finding reads just as it does alone, without any separator.
    EXPECT_EQ(Render(DamageLine({notes.front()}), Language::English),
              "index damaged at frame 3; 10 frames recovered from the movi list");
    // No findings give an empty text, which a caller can test with Empty() without rendering it.
    EXPECT_TRUE(DamageLine({}).Empty());
}

// A note short of its values, or with values no reader writes, still reads and never fails.
TEST(DamageText, ANoteCutShortStillReads)
{
    // Missing values read as 0, and a count of 0 takes the plural form.
    EXPECT_EQ(Render(DamageText({DamageKind::IndexDamaged, {}, {}}), Language::English),
              "index damaged at frame 0; 0 frames recovered from the movi list");
    // 99 is no stream type, so the text falls back to the plain word "stream" that Other also
    // gets. The absent stream number becomes 0 and the absent name leaves empty quotes.
    EXPECT_EQ(Render(DamageText({DamageKind::ListMisnamed, {99}, {}}), Language::English),
              "stream 0: header damaged ('' for its stream list), read as it stands");
}

}  // namespace
