// Reference records byte for byte, segment files written and read, every failure id with the state it
// leaves, and the relocation of moved segment files.
#include "resources/StringTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/filter/FilterTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>

namespace {

using namespace filtertest;

// A record is a 16-byte header (magic, chunk offset, frame index, name length, the numbers
// little-endian) followed by the name and its terminator, zero-padded to a multiple of 4. The
// three names cover no padding and three bytes of it: 11 characters and a terminator make 12, so
// 28 bytes; 20 and a terminator make 21, padded to 24, so 40.
TEST(ReferenceRecordLayout, LengthsAndGoldenBytes)
{
    struct Case {
        std::string name;
        uint32_t length;
        std::vector<uint8_t> golden;
    } cases[] = {
        {"/v/clip.000", 28,
         {0x52, 0x45, 0x46, 0x20, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
          '/',  'v',  '/',  'c',  'l',  'i',  'p',  '.',  '0',  '0',  '0',  0x00}},
        {"/v/segments/clip.000", 40,
         {0x52, 0x45, 0x46, 0x20, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00,
          '/',  'v',  '/',  's',  'e',  'g',  'm',  'e',  'n',  't',  's',  '/',  'c',  'l',  'i',  'p',
          '.',  '0',  '0',  '0',  0x00, 0x00, 0x00, 0x00}},
        {"/video/segments/clip.000", 44,
         {0x52, 0x45, 0x46, 0x20, 0x04, 0x03, 0x02, 0x01, 0x05, 0x00, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00,
          '/',  'v',  'i',  'd',  'e',  'o',  '/',  's',  'e',  'g',  'm',  'e',  'n',  't',  's',  '/',
          'c',  'l',  'i',  'p',  '.',  '0',  '0',  '0',  0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        ReferenceRecord r;
        r.chunkOffset = 0x01020304;
        r.frameIndex = 5;
        ASSERT_TRUE(r.SetName(c.name));
        // The stored length counts the terminator but not the padding, so the reader can find the
        // end of the name without guessing how many zeros follow.
        EXPECT_EQ(r.nameLength, c.name.size() + 1);
        ASSERT_EQ(r.Length(), c.length) << c.name;
        // Written over old bytes: the padding is zeroed, nothing after the record is touched.
        std::vector<uint8_t> bytes(c.length + 8, 0xEE);
        r.Write(bytes.data());
        std::vector<uint8_t> expected = c.golden;
        // The expected bytes end in the same eight 0xEE bytes the buffer was given, so a write
        // past Length() shows up as a difference.
        expected.resize(c.length + 8, 0xEE);
        EXPECT_EQ(bytes, expected) << c.name << "\n" << Hex(bytes);

        ReferenceRecord back;
        // Reading starts from the golden bytes and not from what Write produced, so an error made
        // the same way in Write and Read cannot cancel itself out.
        ASSERT_TRUE(ReferenceRecord::Read(c.golden.data(), c.golden.size(), back)) << c.name;
        EXPECT_EQ(back.chunkOffset, 0x01020304u);
        EXPECT_EQ(back.frameIndex, 5u);
        EXPECT_EQ(std::string(back.name), c.name);
    }

    // The name field holds 259 characters and the terminator, no more.
    ReferenceRecord r;
    // 259 characters and the terminator fill the 260-byte field. That is already a multiple of 4,
    // so the longest record is 16 + 260 = 276 bytes.
    ASSERT_TRUE(r.SetName(std::string(259, 'n')));
    EXPECT_EQ(r.Length(), 276u);
    EXPECT_FALSE(r.SetName(std::string(260, 'm')));
    // A refused name must leave the record as it was: length and text are still those of the
    // 259-character name set just before, not a truncated copy of the new one.
    EXPECT_EQ(r.nameLength, 260u);
    EXPECT_EQ(std::string(r.name), std::string(259, 'n'));
}

// The settings of a run that writes segment files named from baseName.
ConverterRunSettings SegmentsNamed(const std::string& baseName)
{
    ConverterRunSettings settings;
    settings.writeReferences = true;
    settings.baseName = baseName;
    return settings;
}

// A writer of PAL frames, no graph.
struct SegmentWriter : testing::Test {
    // Declared first and so destroyed last, after the filter and the staging object that work with
    // files in it.
    CScratchDir dir{"write"};
    CStagedFiles staging;  // outlives f, which hands a staged file back to it as it closes
    CConverterFilter f;
    void SetUp() override
    {
        // With no graph there is no connection to take the frame size from, so it is set by hand.
        // Tests that call Transform depend on it; WriteSegmentFrame is handed its size directly.
        f.SetFrameBytesUnconnected(144000);
        f.SetRunSettings(SegmentsNamed(dir / "clip.avi"));
    }
    // Writes n bytes through w's WriteSegmentFrame into out (a record's room, preset to 0xEE); on
    // success record receives the record written.
    static HRESULT WriteTo(CConverterFilter& w, size_t n, std::vector<uint8_t>& out, ReferenceRecord* record = nullptr)
    {
        // The length also seeds the pattern, so two writes of the same length store identical
        // bytes. Tests that must tell frames apart use Pattern or DifFrame with their own seeds.
        const std::vector<uint8_t> data = Pattern(n, static_cast<uint8_t>(n));
        // The buffer is filled with a known byte before the call, which lets the failure tests
        // prove that a failed write left no half-made record in the output.
        out.assign(ReferenceRecord::kMaxSize, 0xEE);
        long length = -1;
        const HRESULT hr =
            w.WriteSegmentFrame(data.data(), static_cast<long>(n), out.data(), static_cast<long>(out.size()), &length);
        if (hr == S_OK && record) {
            // The record is parsed from exactly the length the call reported. Read refuses a
            // sample longer than its record, so this checks the reported length as well as the
            // bytes.
            EXPECT_TRUE(ReferenceRecord::Read(out.data(), static_cast<size_t>(length), *record));
            EXPECT_EQ(static_cast<uint32_t>(length), record->Length());
        }
        return hr;
    }
    // Writes through the fixture's filter and expects success. The expectation is not fatal: after
    // a failed write the caller gets a default record and its own checks go on.
    ReferenceRecord Write(size_t n)
    {
        std::vector<uint8_t> out;
        ReferenceRecord r;
        EXPECT_EQ(WriteTo(f, n, out, &r), S_OK);
        return r;
    }
};

// A chunk takes the frame's n bytes and an 8-byte header, so frame k starts at k * (n + 8): for n
// = 144000 at 0, 144008 and 288016. Both television systems write to the same base name, so the
// second writer must replace the first one's file and not add to it or leave its tail behind.
TEST_F(SegmentWriter, ConsecutiveFramesGetTheirOffsetsAndIndexes)
{
    for (fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        const uint32_t n = fixture::FrameBytes(tv);
        CConverterFilter writer, reader;
        writer.SetFrameBytesUnconnected(static_cast<int32_t>(n));
        reader.SetFrameBytesUnconnected(static_cast<int32_t>(n));
        writer.SetRunSettings(SegmentsNamed(dir / "frames.avi"));
        std::vector<std::vector<uint8_t>> records;
        for (int k = 0; k < 3; ++k) {
            CTestSample in(fixture::DifFrame(tv, k)), out(static_cast<long>(n));
            ASSERT_EQ(writer.Transform(&in, &out), S_OK);
            records.push_back(out.Actual());
            EXPECT_EQ(records.back(), RecordBytes(dir / "frames.000", k * (n + 8), static_cast<uint32_t>(k)))
                << n << " frame " << k << "\n" << Hex(records.back());
        }
        // The writer is still open here, so the chunks have to be visible in the file before it is
        // closed.
        EXPECT_TRUE(SameBytes(Load(dir / "frames.000"), SegmentBytes({{"00db", fixture::DifFrame(tv, 0)},
                                                          {"00db", fixture::DifFrame(tv, 1)},
                                                          {"00db", fixture::DifFrame(tv, 2)}})));
        // Read back in another order through the records.
        for (int k : {2, 0, 1}) {
            // Starting with the last record shows that the position comes from the record's offset
            // and not from where the previous read ended.
            CTestSample in(records[static_cast<size_t>(k)]), out(static_cast<long>(n));
            ASSERT_EQ(reader.Transform(&in, &out), S_OK);
            EXPECT_TRUE(SameBytes(out.Actual(), fixture::DifFrame(tv, k)));
        }
    }
}

TEST_F(SegmentWriter, ShortFrameIsStoredAsAWholeZeroPaddedFrame)
{
    // Read back as one frame, a short frame must not run into the next chunk.
    const std::vector<uint8_t> shortFrame = Pattern(1000, 1), next = Pattern(144000, 2);
    std::vector<std::vector<uint8_t>> records;
    // The order matters: the short frame goes first, so that a chunk stored with only its 1000
    // bytes would put the following frame at the wrong offset and let the first read run into it.
    for (const auto* frame : {&shortFrame, &next}) {
        CTestSample in(*frame, 144000), out(144000);
        ASSERT_EQ(f.Transform(&in, &out), S_OK);
        records.push_back(out.Actual());
    }
    std::vector<uint8_t> padded = shortFrame;
    // The reader returns a full frame for the short one: its 1000 bytes, then 143000 zeros.
    padded.resize(144000, 0);
    CConverterFilter reader;
    reader.SetFrameBytesUnconnected(144000);
    for (size_t k = 0; k < 2; ++k) {
        CTestSample in(records[k]), out(144000);
        ASSERT_EQ(reader.Transform(&in, &out), S_OK);
        EXPECT_TRUE(SameBytes(out.Actual(), k == 0 ? padded : next)) << k;
    }
}

// The limit is tested before a frame is written, against the offset where it would start. A file
// may therefore end past the limit by one chunk, and the move to the next file happens on the
// frame after that.
TEST_F(SegmentWriter, RollsOverOnlyPastTwoBillionBytes)
{
    const uint32_t chunk = 16 + 8;
    EXPECT_EQ(Write(16).chunkOffset, 0u);
    // Exactly 2,000,000,000 bytes: the file still takes the next frame (written sparse, at that offset).
    f.StartSegmentsAt(0, kSegmentRollover);
    ReferenceRecord r = Write(16);
    EXPECT_EQ(std::string(r.name), dir / "clip.000");
    EXPECT_EQ(r.chunkOffset, kSegmentRollover);
    EXPECT_EQ(r.frameIndex, 1u);
    EXPECT_EQ(f.SegmentWriter().Segment(), 0);
    {
        // The inner scope closes this second handle before the file is resized below. The length
        // shows the overshoot: 2,000,000,000 + 24 = 2,000,000,024 bytes.
        CFile first;
        ASSERT_TRUE(first.OpenRead(dir / "clip.000"));
        EXPECT_EQ(first.Length(), int64_t{kSegmentRollover} + chunk);
        uint8_t header[8];
        ASSERT_TRUE(first.ReadAt(kSegmentRollover, header, sizeof header));
        EXPECT_EQ(ReadLe32(header), MakeFourcc("00db"));
        EXPECT_EQ(ReadLe32(header + 4), 16u);
    }
    std::filesystem::resize_file(dir / "clip.000", 0);  // give the space back early

    // Past it: the next frame starts the next file at offset 0, with its name; the index counts on.
    r = Write(16);
    EXPECT_EQ(std::string(r.name), dir / "clip.001");
    EXPECT_EQ(r.chunkOffset, 0u);
    EXPECT_EQ(r.frameIndex, 2u);
    EXPECT_EQ(f.SegmentWriter().Segment(), 1);
    // One byte past it, and an offset that is negative as a signed number.
    for (uint32_t offset : {kSegmentRollover + 1, 3000000000u}) {
        f.StartSegmentsAt(f.SegmentWriter().Segment(), offset);
        const int next = f.SegmentWriter().Segment() + 1;
        r = Write(16);
        EXPECT_EQ(r.chunkOffset, 0u) << offset;
        EXPECT_EQ(f.SegmentWriter().Segment(), next);
    }
    // Unlike the offset, the frame index never restarts with a new file: the five writes of this
    // test got 0 to 4 across four files.
    EXPECT_EQ(r.frameIndex, 4u);
    EXPECT_EQ(std::filesystem::file_size(dir / "clip.001"), chunk);  // closed before anything went at the offset
    EXPECT_EQ(std::string(r.name), dir / "clip.003");
}

// Three digits are a minimum width and not a limit: 7 becomes 007, while 1000 and 12345 keep all
// their digits.
TEST_F(SegmentWriter, SegmentsAreNumberedWithAtLeastThreeDigits)
{
    const std::pair<int32_t, const char*> cases[] = {{0, "clip.000"}, {7, "clip.007"}, {999, "clip.999"},
                                                     {1000, "clip.1000"}, {12345, "clip.12345"}};
    for (const auto& [segment, name] : cases) {
        CConverterFilter w;
        w.SetRunSettings(SegmentsNamed(dir / "clip.avi"));
        w.StartSegmentsAt(segment, 0);
        std::vector<uint8_t> out;
        ReferenceRecord r;
        ASSERT_EQ(WriteTo(w, 8, out, &r), S_OK);
        EXPECT_EQ(std::string(r.name), dir / name);
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
    }
}

// A failed create must leave the writer as if the frame had never come: no open file, an unmoved
// frame index and an untouched output buffer. The error is the same for a base name that is too
// short, a path that cannot be created and a name too long for the record.
TEST_F(SegmentWriter, CreateFailuresGive134AndLeaveNoFileOpen)
{
    // Paths of 259 and 260 characters whose every part is short enough for the file system.
    ASSERT_LT(dir.path.size(), 240u) << "the temporary directory's path is too long for this test";
    // The joining slash brings this directory to 250 characters and the next one to 251. With the
    // nine of "/clip.004" the file names come to 259, which just fits, and 260, which does not.
    const std::string deep = dir / std::string(249 - dir.path.size(), 'd');
    const std::string deeper = dir / std::string(250 - dir.path.size(), 'e');
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(deeper);
    ASSERT_EQ((deep + "/clip.004").size(), 259u);
    // A directory under the name the writer will want makes the create fail although its parent
    // exists.
    std::filesystem::create_directories(dir / "taken.004");

    struct Case {
        const char* what;
        std::string base;
        // Set just where a file could really appear: the file system accepts the 260-character
        // path, so its absence shows that the length was refused before the create.
        std::string wouldCreate;
    } cases[] = {
        {"empty base name", "", ""},
        {"base name of two characters", "ab", ""},
        {"missing directory", dir / "missing/clip.avi", ""},
        {"a directory holds the name", dir / "taken.avi", ""},
        {"name of 260 characters", deeper + "/clip.avi", deeper + "/clip.004"},
    };
    for (const Case& c : cases) {
        CConverterFilter w;
        w.SetRunSettings(SegmentsNamed(c.base));
        w.StartSegmentsAt(4, 0);
        std::vector<uint8_t> out;
        EXPECT_EQ(WriteTo(w, 8, out), E_UNEXPECTED) << c.what;
        EXPECT_EQ(w.ErrorId(), kErrReferenceCreate) << c.what;
        EXPECT_FALSE(w.SegmentWriter().FileOpen()) << c.what;
        // When the first file of a run cannot be created the number stays at 4. The rollover at
        // the end of this test differs, because there the number is raised before the create is
        // tried.
        EXPECT_EQ(w.SegmentWriter().Segment(), 4) << c.what;
        EXPECT_EQ(w.SegmentWriter().Record().frameIndex, 0u) << c.what;
        EXPECT_EQ(w.SegmentWriter().Record().nameLength, 0u) << c.what;
        EXPECT_EQ(out, std::vector<uint8_t>(ReferenceRecord::kMaxSize, 0xEE)) << c.what;
        if (!c.wouldCreate.empty()) {
            EXPECT_FALSE(std::filesystem::exists(c.wouldCreate)) << c.what;
        }
    }

    // The longest name that fits works.
    f.SetRunSettings(SegmentsNamed(deep + "/clip.avi"));
    f.StartSegmentsAt(4, 0);
    const ReferenceRecord r = Write(8);
    EXPECT_EQ(r.nameLength, 260u);
    EXPECT_EQ(r.Length(), 276u);

    // A rollover whose next file cannot be created: the number has moved on, no file is open.
    CConverterFilter w;
    w.SetRunSettings(SegmentsNamed(dir / "taken.avi"));
    w.StartSegmentsAt(3, 0);
    std::vector<uint8_t> out;
    ASSERT_EQ(WriteTo(w, 8, out), S_OK);
    // The first write created taken.003. Moving past the limit sends the next one to taken.004,
    // which is the directory made above.
    w.StartSegmentsAt(3, kSegmentRollover + 1);
    EXPECT_EQ(WriteTo(w, 8, out), E_UNEXPECTED);
    EXPECT_EQ(w.ErrorId(), kErrReferenceCreate);
    EXPECT_FALSE(w.SegmentWriter().FileOpen());
    EXPECT_EQ(w.SegmentWriter().Segment(), 4);
}

TEST_F(SegmentWriter, WriteFailureGives135AndKeepsTheFileAndCounters)
{
    // Staged, the file is watched: cut by someone else, it takes no further write.
    ConverterRunSettings settings = SegmentsNamed(dir / "clip.avi");
    settings.staging = &staging;
    f.SetRunSettings(settings);
    // This write has to come before the search below, since it creates the staged file that is to
    // be cut.
    Write(16);
    int cut = 0;
    // While staged, the file goes by a temporary name, so it is found by that and not as clip.000.
    // The count of exactly one keeps the test from passing with nothing cut, or with the wrong
    // file.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
        if (CStagedFiles::IsTemporaryName(entry.path().filename().string())) {
            std::filesystem::resize_file(entry.path(), 0);
            ++cut;
        }
    ASSERT_EQ(cut, 1);
    const ReferenceRecord before = f.SegmentWriter().Record();
    std::vector<uint8_t> out;
    EXPECT_EQ(WriteTo(f, 16, out), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceWrite);
    // A failed write differs from a failed create in that the file stays open. Offset and index do
    // not advance, so no record is ever counted for a frame that was not stored.
    EXPECT_TRUE(f.SegmentWriter().FileOpen());
    EXPECT_EQ(f.SegmentWriter().Record().chunkOffset, before.chunkOffset);
    EXPECT_EQ(f.SegmentWriter().Record().frameIndex, before.frameIndex);
    EXPECT_EQ(out, std::vector<uint8_t>(ReferenceRecord::kMaxSize, 0xEE));
}

// A reader with a scripted locator and the engine's list.
struct SegmentReader : testing::Test {
    CScratchDir dir{"read"};
    CConverterFilter f;
    CScriptedLocator locator;
    std::vector<std::string> opened;
    // Kept as a member so that a test can add to it and set it again without losing the list
    // pointer, as the reference-to-reference test does.
    ConverterRunSettings settings;
    static constexpr long kFrame = 144000;
    void SetUp() override
    {
        f.SetFrameBytesUnconnected(kFrame);
        f.SetLocator(&locator);
        settings.referencedFiles = &opened;
        f.SetRunSettings(settings);
    }
    // Resolves a record into a frame of kFrame bytes; out receives it.
    HRESULT Resolve(const std::vector<uint8_t>& record, std::vector<uint8_t>* out = nullptr)
    {
        CTestSample in(record), o(kFrame);
        const HRESULT hr = f.Transform(&in, &o);
        // The output is handed over on failure too, so callers have to look at the result before
        // they use the bytes.
        if (out) *out = o.Actual();
        return hr;
    }
};

TEST_F(SegmentReader, RecordsTheProgramCannotUseAreRefusedWith136)
{
    // A path whose length is no multiple of 4, so a terminator after an unterminated name lies inside the sample.
    std::string segment = dir / "seg.000";
    // For such a length, the name with and without its terminator rounds up to the same multiple
    // of 4: 21 and 22 both give 24. The unterminated case then has a matching sample size, and
    // nothing but the missing terminator can be the reason it is refused. The other file name is
    // one character longer, which is enough to leave a multiple of 4.
    if (segment.size() % 4 == 0) segment = dir / "segm.000";
    const std::vector<uint8_t> frame = Pattern(kFrame, 1);
    Save(segment, SegmentBytes({{"00db", frame}}));
    const std::vector<uint8_t> valid = RecordBytes(segment, 0);
    ASSERT_NE(segment.size() % 4, 0u);
    // Byte 12 is where the name length stands. Changing it separately from the sample size lets a
    // case break one rule while the other still holds.
    auto withNameLength = [&](uint32_t nameLength, size_t sampleBytes) {
        std::vector<uint8_t> r = valid;
        r.resize(sampleBytes, 0);
        WriteLe32(r.data() + 12, nameLength);
        return r;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<long>(n)); };
    std::vector<uint8_t> longer = valid;
    longer.resize(valid.size() + 4, 0);

    // Several cases sit right at a limit. A name length of 261 comes with 280 bytes, which is 16 +
    // 264 and so consistent, leaving the 260 limit to refuse it. 0xFFFFFFFF rounded up to a
    // multiple of 4 in 32 bits would wrap to 0, so the length has to be checked before it is
    // rounded. The case that runs past the sample lacks the terminator byte.
    const struct Case {
        const char* what;
        std::vector<uint8_t> record;
    } cases[] = {
        {"only the magic", cut(4)},
        {"header cut short", cut(12)},
        {"name length 0", withNameLength(0, 16)},
        {"name length 261", withNameLength(261, 280)},
        {"name length 0xFFFFFFFF", withNameLength(0xFFFFFFFFu, valid.size())},
        {"name runs past the sample", cut(16 + segment.size())},
        {"no terminator within the name length", withNameLength(static_cast<uint32_t>(segment.size()), valid.size())},
        {"sample longer than the record", longer},
    };
    for (const Case& c : cases) {
        f.ClearFailure();
        ReferenceRecord r;
        EXPECT_FALSE(ReferenceRecord::Read(c.record.data(), c.record.size(), r)) << c.what;
        EXPECT_EQ(Resolve(c.record), E_UNEXPECTED) << c.what;
        EXPECT_EQ(f.ErrorId(), kErrConversion) << c.what;
        EXPECT_FALSE(f.SegmentReader().FileOpen()) << c.what;
    }
    // A malformed record is refused before its name is used: no file is looked for, the user is
    // not asked, and nothing is listed.
    EXPECT_EQ(locator.questions, 0);
    EXPECT_TRUE(opened.empty());

    std::vector<uint8_t> got;
    // The unaltered record is the control. It also shows that the same filter goes on working
    // after a series of refusals.
    EXPECT_EQ(Resolve(valid, &got), S_OK);
    EXPECT_TRUE(SameBytes(got, frame));
    EXPECT_EQ(opened, std::vector<std::string>{segment});
}

TEST_F(SegmentReader, DataAndReadFailuresKeepTheFileOpenAndNamed)
{
    const std::string segment = dir / "seg.000";
    const std::vector<uint8_t> a = Pattern(kFrame, 1), c = Pattern(kFrame, 3), b = Pattern(32, 2), d = Pattern(100, 4);
    const std::vector<uint8_t> bytes = SegmentBytes({{"00db", a}, {"00dc", c}, {"01wb", b}, {"00db", d}});
    Save(segment, bytes);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // With 144000-byte frames the chunks start at 0, 144008, 288016 and 288056, and the file ends
    // at 288164. The two frames at the front stay readable although the chunks after them are not
    // frames.
    const uint32_t atC = kFrame + 8, atB = atC + kFrame + 8, atD = atB + 40;
    // All cases share one filter, so the order is part of the test: the last one reads the first
    // frame again after six failures. Offset 0xFFFFFFF0 would wrap if a frame's length were added
    // in 32 bits, and size - 4 leaves four bytes of an eight-byte header.
    const struct Case {
        const char* what;
        uint32_t offset;
        int id;  // 0: the frame is read
        const std::vector<uint8_t>* frame;
    } cases[] = {
        {"00db chunk", 0, 0, &a},
        {"00dc chunk", atC, 0, &c},
        {"another stream's chunk", atB, kErrReferenceData, nullptr},
        {"inside a chunk", 4, kErrReferenceData, nullptr},
        {"at the end of the file", size, kErrReferenceData, nullptr},
        {"far past the end of the file", 0xFFFFFFF0u, kErrReferenceData, nullptr},
        {"header cut by the end of the file", size - 4, kErrReferenceData, nullptr},
        {"a short chunk off the chain", atD, kErrReferenceData, nullptr},
        {"00db chunk again", 0, 0, &a},
    };
    for (const Case& k : cases) {
        f.ClearFailure();
        std::vector<uint8_t> got;
        const HRESULT hr = Resolve(RecordBytes(segment, k.offset), &got);
        EXPECT_EQ(hr, k.id == 0 ? S_OK : E_UNEXPECTED) << k.what;
        EXPECT_EQ(f.ErrorId(), k.id) << k.what;
        if (k.frame) {
            EXPECT_TRUE(SameBytes(got, *k.frame)) << k.what;
        } else {
            // The failure names the file and what was wrong in it.
            EXPECT_EQ(f.Report().failedFile, segment) << k.what;
            EXPECT_FALSE(f.Report().failedReason.Empty()) << k.what;
        }
        // Bad data at one offset says nothing about the rest of the file, so the file stays open
        // under its name and later records can use it without another open.
        EXPECT_TRUE(f.SegmentReader().FileOpen()) << k.what;
        EXPECT_EQ(f.SegmentReader().ReadName(), segment) << k.what;
    }
    // Every record named the same file: it was opened once.
    EXPECT_EQ(opened, std::vector<std::string>{segment});
    EXPECT_EQ(locator.questions, 0);

    // A file cut short after it was opened: the frame that is no longer whole cannot be read.
    f.ClearFailure();
    // Ten bytes of the second frame remain. Its place was already accepted while the file was
    // whole, so this counts as a failed read and not as bad data.
    std::filesystem::resize_file(segment, atC + 8 + 10);
    EXPECT_EQ(Resolve(RecordBytes(segment, atC)), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceRead);
}

// The reason is compared as a string id with its arguments, not as finished text, so the test does
// not depend on the wording or language of the message.
TEST_F(SegmentReader, TheReasonOfAFailureIsAStringIdWithTheNumbersOfTheFile)
{
    const std::string segment = dir / "seg.000", foreign = dir / "foreign.000", unnamed = dir / "frames.seg";
    const std::vector<uint8_t> bytes = SegmentBytes({{"00db", Pattern(kFrame, 1)}, {"00db", Pattern(kFrame, 2)}});
    Save(segment, bytes);
    Save(unnamed, bytes);
    Save(foreign, SegmentBytes({{"01wb", Pattern(kFrame, 3)}, {"00db", Pattern(kFrame, 4)}}));
    const uint32_t chunk = kFrame + 8;
    const std::string length = std::to_string(bytes.size());
    // The numbers come from the file. Offset 4 is reported with 144008, where the next chunk
    // starts. An offset equal to the length, 288016, is already past the end. In the foreign file
    // the record points to the second chunk, yet the reason names offset 0, because the walk from
    // the start meets the "01wb" chunk first.
    const struct Case {
        const char* what;
        std::string file;
        uint32_t offset;
        LocalText reason;
    } cases[] = {
        {"off the chain", segment, 4, LocalText(res::kStrRecordOffTheChain, {"4", std::to_string(chunk)})},
        {"past the end", segment, 2 * chunk, LocalText(res::kStrRecordPastTheEnd, {std::to_string(2 * chunk), length})},
        {"another stream's chunk on the way", foreign, chunk,
         LocalText(res::kStrChunkNotAFrame, {"0", std::to_string(kFrame), "\"01wb\"", std::to_string(kFrame)})},
        {"no segment file's name", unnamed, 0, LocalText(res::kStrNotASegmentName)},
    };
    for (const Case& c : cases) {
        f.ClearFailure();
        EXPECT_EQ(Resolve(RecordBytes(c.file, c.offset)), E_UNEXPECTED) << c.what;
        EXPECT_EQ(f.Report().failedFile, c.file) << c.what;
        EXPECT_EQ(f.Report().failedReason, c.reason) << c.what << ": " << Render(f.Report().failedReason);
    }

    // A frame the check passed, cut off after the file was opened.
    f.ClearFailure();
    // This read has to succeed first: it opens the file and gets the chunk accepted, so that the
    // cut below is met by the read and not by the check.
    ASSERT_EQ(Resolve(RecordBytes(segment, chunk)), S_OK);
    std::filesystem::resize_file(segment, chunk + 8 + 10);
    EXPECT_EQ(Resolve(RecordBytes(segment, chunk)), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceRead);
    // The number given is where the frame's own bytes begin, eight past the chunk header: 144008 +
    // 8 = 144016.
    EXPECT_EQ(f.Report().failedReason, LocalText(res::kStrFrameNotWhole, {std::to_string(chunk + 8)}));
}

TEST_F(SegmentReader, AFileThatCannotBeOpenedGives131AndClosesTheLastOne)
{
    const std::string present = dir / "present.000", missing = dir / "missing.000", folder = dir / "folder.000";
    Save(present, SegmentBytes({{"00db", Pattern(kFrame, 1)}}));
    std::filesystem::create_directories(folder);
    // ask says whether a locator is set at all and confirm is its answer to the question. An empty
    // chosen stands for a cancelled chooser. The last two numbers are how often the question and
    // the chooser must have appeared.
    const struct Case {
        const char* what;
        bool ask;
        bool confirm;
        std::string chosen;
        std::string name;
        int questions, choosers;
    } cases[] = {
        {"no one to ask", false, false, "", missing, 0, 0},
        {"question declined", true, false, "", missing, 1, 0},
        {"chooser cancelled", true, true, "", missing, 1, 1},
        {"chosen file missing too", true, true, dir / "also-missing.000", missing, 1, 1},
        {"chosen a directory", true, true, folder, missing, 1, 1},
        {"record names a directory", true, false, "", folder, 1, 0},
    };
    for (const Case& c : cases) {
        CScriptedLocator scripted;
        scripted.confirm = c.confirm;
        scripted.chosen = c.chosen;
        f.SetLocator(c.ask ? &scripted : nullptr);
        opened.clear();
        // A good file is opened first in each round, so that there is something for the failure to
        // close.
        ASSERT_EQ(Resolve(RecordBytes(present, 0)), S_OK) << c.what;
        EXPECT_EQ(Resolve(RecordBytes(c.name, 0)), E_UNEXPECTED) << c.what;
        EXPECT_EQ(f.ErrorId(), kErrReferenceOpen) << c.what;
        EXPECT_FALSE(f.SegmentReader().FileOpen()) << c.what;
        // The name is cleared together with the file. If it stayed, a later record with that name
        // could be taken for one whose file is still open.
        EXPECT_EQ(f.SegmentReader().ReadName(), "") << c.what;
        EXPECT_EQ(opened, std::vector<std::string>{present}) << c.what;
        EXPECT_EQ(scripted.questions, c.questions) << c.what;
        EXPECT_EQ(scripted.choosers, c.choosers) << c.what;
    }
}

// Opening a FIFO for reading normally blocks until someone opens it for writing. The read
// therefore runs on another thread with a time limit, and the pipe has to be treated like a file
// that cannot be opened, which includes asking the user for another.
TEST_F(SegmentReader, AFifoIsNoSegmentFileAndDoesNotBlockTheRead)
{
    const std::string fifo = dir / "pipe.000";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pending = std::async(std::launch::async, [&] { return Resolve(RecordBytes(fifo, 0)); });
    if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "opening the FIFO blocked the streaming thread";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked open return
        // The write end is held open until the read has returned. A future from std::async also
        // waits in its destructor, so without releasing the blocked open the test would hang and
        // not fail.
        pending.wait();
        if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(pending.get(), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceOpen);
    EXPECT_EQ(locator.questions, 1);
    EXPECT_TRUE(opened.empty());
}

// The reader goes by the name in the record even when the bytes come from elsewhere. That is what
// lets later records with the same name match the open file, while the list for the caller holds
// the path that was really read.
TEST_F(SegmentReader, AMovedSegmentIsLocatedOnceForItsName)
{
    const std::string moved = dir / "moved.000";
    const std::vector<uint8_t> f0 = Pattern(kFrame, 1), f1 = Pattern(kFrame, 2);
    Save(moved, SegmentBytes({{"00db", f0}, {"00db", f1}}));
    // A name from this system, and one written on a system with drive letters and backslashes.
    for (const std::string& name : {dir / "original/clip.000", std::string("D:\\video\\clip.000")}) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(std::filesystem::exists(name));
        CScriptedLocator scripted;
        scripted.confirm = true;
        scripted.chosen = moved;
        f.SetLocator(&scripted);
        opened.clear();
        std::vector<uint8_t> got;
        ASSERT_EQ(Resolve(RecordBytes(name, 0), &got), S_OK);
        EXPECT_TRUE(SameBytes(got, f0));
        EXPECT_EQ(scripted.lastMissing, name);
        EXPECT_EQ(f.SegmentReader().ReadName(), name);
        EXPECT_EQ(opened, std::vector<std::string>{moved});
        // Later records with the same name read from the chosen file without asking.
        ASSERT_EQ(Resolve(RecordBytes(name, kFrame + 8), &got), S_OK);
        EXPECT_TRUE(SameBytes(got, f1));
        EXPECT_EQ(scripted.questions, 1);
        EXPECT_EQ(scripted.choosers, 1);
        EXPECT_EQ(opened, std::vector<std::string>{moved});
        // Another missing name asks again; this time the user gives up.
        scripted.chosen.clear();
        // This failure also closes the located file, so the second name in the loop starts with
        // nothing open.
        EXPECT_EQ(Resolve(RecordBytes(dir / "other.000", 0)), E_UNEXPECTED);
        EXPECT_EQ(f.ErrorId(), kErrReferenceOpen);
        EXPECT_EQ(scripted.questions, 2);
        EXPECT_EQ(scripted.lastMissing, dir / "other.000");
    }
    // Cancel to the question: 131, and no chooser.
    CScriptedLocator declining;
    f.SetLocator(&declining);
    // The first round had already found a file for this name. Being asked again shows that the
    // choice does not outlast the files opened and failed since then.
    EXPECT_EQ(Resolve(RecordBytes(dir / "original/clip.000", 0)), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceOpen);
    EXPECT_EQ(declining.questions, 1);
    EXPECT_EQ(declining.choosers, 0);
}

// The reader holds one file at a time, so going back to an earlier name means opening it again.
// The steps a, a, b, a, b mix staying in a file with both directions of change, and the bytes must
// match after each of them.
TEST_F(SegmentReader, RecordsAlternatingBetweenFilesReopenEachTime)
{
    const std::string a = dir / "a.000", b = dir / "b.000";
    const std::vector<uint8_t> a0 = Pattern(kFrame, 1), a1 = Pattern(kFrame, 2), b0 = Pattern(kFrame, 3);
    Save(a, SegmentBytes({{"00db", a0}, {"00db", a1}}));
    Save(b, SegmentBytes({{"00db", b0}}));
    const struct Step {
        std::string name;
        uint32_t offset;
        const std::vector<uint8_t>* frame;
    } steps[] = {{a, 0, &a0}, {a, kFrame + 8, &a1}, {b, 0, &b0}, {a, 0, &a0}, {b, 0, &b0}};
    for (const Step& s : steps) {
        std::vector<uint8_t> got;
        ASSERT_EQ(Resolve(RecordBytes(s.name, s.offset), &got), S_OK);
        EXPECT_TRUE(SameBytes(got, *s.frame));
        EXPECT_EQ(f.SegmentReader().ReadName(), s.name);
    }
    // Each file is listed once, however often the records come back to it.
    EXPECT_EQ(opened, (std::vector<std::string>{a, b}));
}

TEST_F(SegmentReader, FilesThatAreNoSegmentFilesAreNeitherReadNorListed)
{
    const std::vector<uint8_t> frame = Pattern(kFrame, 1);
    const std::vector<uint8_t> segment = SegmentBytes({{"00db", frame}, {"00db", Pattern(kFrame, 2)}});
    fixture::Recipe recipe;
    recipe.frames = 3;
    const std::vector<uint8_t> avi = fixture::Build(recipe);
    // The offset of the first "00dc" chunk of a whole frame in the AVI: on no chain from its start.
    uint32_t firstFrame = 0;
    // The fourcc alone could turn up by chance, so the length after it must be a whole frame's as
    // well. Zero doubles as not found, which the assertion below rules out.
    for (size_t at = 0; at + 8 <= avi.size() && firstFrame == 0; ++at)
        if (ReadLe32(&avi[at]) == MakeFourcc("00dc") && ReadLe32(&avi[at + 4]) == kFrame)
            firstFrame = static_cast<uint32_t>(at);
    ASSERT_NE(firstFrame, 0u);
    // The letters 00dc stand at offset 14, and the four characters after them, up to the line
    // feed, would be read as the chunk length. The text ends right there, so no frame could
    // follow.
    const std::string css = "a { color: #ff00dc; }\n";
    const struct Case {
        const char* what;
        std::string name;
        std::vector<uint8_t> bytes;
        uint32_t offset;
        bool chosen;  // the user picked it for a missing name
    } cases[] = {
        {"a file whose name does not end in digits", "frames.seg", segment, 0, false},
        {"an ordinary AVI", "plain.avi", avi, firstFrame, false},
        {"an ordinary AVI named like a segment file", "plain.001", avi, firstFrame, false},
        {"an ordinary AVI the user picked", "picked.avi", avi, firstFrame, true},
        {"a text naming a colour", "style.000", std::vector<uint8_t>(css.begin(), css.end()),
         static_cast<uint32_t>(css.find("00dc")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / c.name;
        Save(path, c.bytes);
        // The locator would agree and offer this very file, so a question count of 0 shows that a
        // file which opens but fails the check does not lead to a question.
        CScriptedLocator scripted;
        scripted.confirm = true;
        scripted.chosen = path;
        f.SetLocator(&scripted);
        f.ClearFailure();
        const std::string named = c.chosen ? dir / "missing.000" : path;
        std::vector<uint8_t> got(kFrame, 0xEE);
        EXPECT_EQ(Resolve(RecordBytes(named, c.offset), &got), E_UNEXPECTED);
        EXPECT_EQ(f.ErrorId(), kErrReferenceData);
        // For the picked file the failure names the path that was read and not the missing name in
        // the record, so the message points to the file that is really at fault.
        EXPECT_EQ(f.Report().failedFile, path);
        EXPECT_FALSE(f.Report().failedReason.Empty());
        EXPECT_EQ(scripted.questions, c.chosen ? 1 : 0);
        EXPECT_TRUE(SameBytes(Load(path), c.bytes));
        // The list is not cleared between the cases, so it staying empty covers all of them: a
        // file is listed once it has passed the check, not when it is opened.
        EXPECT_TRUE(opened.empty());
    }
    // The same frames under a segment file's name are read, from the file a user picks too.
    for (const bool chosen : {false, true}) {
        SCOPED_TRACE(chosen);
        CScriptedLocator scripted;
        scripted.confirm = true;
        scripted.chosen = dir / "frames.seg";
        f.SetLocator(&scripted);
        f.ClearFailure();
        opened.clear();
        const std::string named = chosen ? dir / "missing.001" : dir / "frames.000";
        Save(dir / "frames.000", segment);
        std::vector<uint8_t> got;
        ASSERT_EQ(Resolve(RecordBytes(named, 0), &got), S_OK);
        EXPECT_TRUE(SameBytes(got, frame));
        EXPECT_EQ(opened, std::vector<std::string>{chosen ? dir / "frames.seg" : dir / "frames.000"});
    }
}

// With a record as input and references as output, one Transform first resolves the old record
// into its frame and then stores that frame in the new segment file. The new record is numbered
// afresh: the input was frame 1 at offset 144008, the output is frame 0 at offset 0.
TEST_F(SegmentReader, ReferenceToReferenceMovesTheFrameIntoTheNewSegment)
{
    const std::string old = dir / "old.000";
    const std::vector<uint8_t> a0 = Pattern(kFrame, 1), a1 = Pattern(kFrame, 2);
    Save(old, SegmentBytes({{"00db", a0}, {"00db", a1}}));
    settings.writeReferences = true;
    settings.baseName = dir / "new.avi";
    f.SetRunSettings(settings);
    CTestSample in(RecordBytes(old, kFrame + 8, 1)), out(kFrame);
    ASSERT_EQ(f.Transform(&in, &out), S_OK);
    EXPECT_EQ(out.Actual(), RecordBytes(dir / "new.000", 0, 0)) << Hex(out.Actual());
    // A record that cannot be resolved fails before anything is written.
    CTestSample lost(RecordBytes(dir / "lost.000", 0)), out2(kFrame);
    EXPECT_EQ(f.Transform(&lost, &out2), E_UNEXPECTED);
    EXPECT_EQ(f.ErrorId(), kErrReferenceOpen);
    // The index still counts the one frame written before, so the lost record left no gap in the
    // numbering and no chunk in the file.
    EXPECT_EQ(f.SegmentWriter().Record().frameIndex, 1u);
    EXPECT_TRUE(SameBytes(Load(dir / "new.000"), SegmentBytes({{"00db", a1}})));
    EXPECT_TRUE(SameBytes(Load(old), SegmentBytes({{"00db", a0}, {"00db", a1}})));
    // Just the file that was read is listed: neither the new segment file, which is output, nor
    // the one that could not be found.
    EXPECT_EQ(opened, std::vector<std::string>{old});
}

}  // namespace
