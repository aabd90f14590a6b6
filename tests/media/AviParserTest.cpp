// Tests of the AVI structure parser over small AVIs assembled in place from nested chunk byte vectors,
// damaged variants of them, a sparse source beyond 4 GiB, and the fixture builder's layouts.
#include "platform/media/AviParser.h"

#include "platform/media/ByteIo.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/support/DamageWords.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- RIFF building -------------------------------------------------------------------------------------

void Put16(Bytes& b, uint16_t v) { ByteWriter(b).U16(v); }
void Put32(Bytes& b, uint32_t v) { ByteWriter(b).U32(v); }
void Put64(Bytes& b, uint64_t v) { ByteWriter(b).U64(v); }
void PutFcc(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.begin() + 4); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// Builds one RIFF chunk as id, size field, data and, after an odd length, one zero byte. The size
// field holds the data's own length and leaves the padding out: 13 bytes of data make a chunk of
// 22 bytes whose size field says 13. Passing declared writes another size without changing the
// bytes that follow.
Bytes Chunk(const std::string& id, const Bytes& data, std::optional<uint32_t> declared = {})
{
    Bytes b;
    PutFcc(b, id);
    Put32(b, declared.value_or(static_cast<uint32_t>(data.size())));
    Append(b, data);
    // RIFF chunks start on even offsets. Without this byte the id of the chunk after an odd one
    // would sit one byte early, and a reader that skips the padding would lose the chain of
    // chunks.
    if (data.size() & 1) b.push_back(0);
    return b;
}

// A list is a chunk whose data begins with a four-byte type, so the type counts towards the list's
// size: a list without children has size 4. The children come from Chunk already padded, so
// joining them end to end keeps each one on an even offset.
Bytes List(const std::string& type, const std::vector<Bytes>& children, const std::string& id = "LIST")
{
    Bytes body;
    PutFcc(body, type);
    for (const Bytes& c : children) Append(body, c);
    return Chunk(id, body);
}

Bytes Riff(const std::string& type, const std::vector<Bytes>& children) { return List(type, children, "RIFF"); }

// Searches raw bytes and knows nothing of chunks, so it gives the first match wherever it stands.
// For a chunk id the result is the header: the size is at +4 and the data at +8. For a list type
// such as movi or strl it is the start of the list's data: the list's size is at -4 and its LIST
// id at -8. The tests below do most of their patching with these distances.
size_t Find(const Bytes& b, const std::string& text, size_t from = 0)
{
    const auto it = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), text.begin(), text.end());
    return it == b.end() ? std::string::npos : static_cast<size_t>(it - b.begin());
}

// Overwrites four bytes in place, little-endian as RIFF wants, so that a patch never moves what
// follows it and offsets written elsewhere in the file stay true.
void Patch32(Bytes& b, size_t at, uint32_t v) { WriteLe32(&b[at], v); }
void Patch64(Bytes& b, size_t at, uint64_t v) { WriteLe64(&b[at], v); }

// ---- AVI headers ---------------------------------------------------------------------------------------

Bytes Avih(uint32_t totalFrames, uint32_t streams)
{
    Bytes b;
    // Ten 32-bit fields make 40 bytes. The first is the frame time: 40000 microseconds is 25
    // frames per second, in step with the rate and scale that BuildPass gives the video stream.
    // The resize below adds the 16 reserved bytes of the 56-byte structure.
    for (uint32_t v : {40000u, 3600000u, 0u, 0x910u, totalFrames, 0u, streams, 145000u, 720u, 576u}) Put32(b, v);
    b.resize(56, 0);
    return b;
}

// Lays out the 56-byte stream header. The order of the fields matters to the tests that patch it:
// scale lies 20 bytes into the data and rate 24 bytes, so from the chunk's header they are at 8 +
// 20 and 8 + 24.
Bytes Strh(const std::string& type, const std::string& handler, uint32_t scale, uint32_t rate, uint32_t length,
           uint32_t sampleSize)
{
    Bytes b;
    PutFcc(b, type);
    PutFcc(b, handler);
    Put32(b, 0);       // dwFlags
    Put32(b, 0);       // wPriority, wLanguage
    Put32(b, 0);       // dwInitialFrames
    Put32(b, scale);
    Put32(b, rate);
    Put32(b, 0);       // dwStart
    Put32(b, length);
    Put32(b, 150000);  // dwSuggestedBufferSize
    // This is dwQuality, where all ones stands for the default quality.
    Put32(b, 0xFFFFFFFF);
    Put32(b, sampleSize);
    b.resize(56, 0);  // rcFrame
    return b;
}

// Builds the 40-byte BITMAPINFOHEADER, to which dvinfo adds a 32-byte tail for 72 bytes in all.
// Tests read it by offset: width at 4, height at 8, the compression fourcc at 16 and the image
// size at 20.
Bytes BitmapInfo(uint32_t sizeImage, bool dvinfo)
{
    Bytes b;
    for (uint32_t v : {40u, 720u, 576u}) Put32(b, v);
    Put16(b, 1);
    Put16(b, 24);
    PutFcc(b, "dvsd");
    Put32(b, sizeImage);
    b.resize(40, 0);
    if (dvinfo) {
        // The tail counts up from 0x80 to 0x9F, so no two of its bytes are equal and a tail that
        // was cut, shifted or zeroed cannot compare equal to it.
        for (uint8_t i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(0x80 + i));
    }
    return b;
}

// Builds an 18-byte WAVEFORMATEX for 16-bit stereo PCM. The fields have to agree with one another:
// 2 channels of 2 bytes give a block of 4 bytes, and 48000 blocks a second give the 192000 bytes
// per second. The last field says that no extra bytes follow.
Bytes WaveFormat()
{
    Bytes b;
    Put16(b, 1);
    Put16(b, 2);
    Put32(b, 48000);
    Put32(b, 192000);
    Put16(b, 4);
    Put16(b, 16);
    Put16(b, 0);
    return b;
}

// ---- Test movies: stream 0 video '00dc', stream 1 audio '01wb' -----------------------------------------

struct Sample {
    // Stream 0 is the video and stream 1 the audio. The number is also used as an index into the
    // per-stream tables, so a movie without audio must hold no sample of stream 1.
    int stream = 0;
    // Bytes of payload without the padding byte, which is also what the indexes state.
    uint32_t size = 0;
    // Reaches the file through the indexes alone: flag 0x10 in idx1, or a clear top bit of the
    // size in a standard index. The chunk itself carries no such mark.
    bool key = true;
};

// The two forms differ in where offsets count from: Relative counts from the word movi, Absolute
// from the start of the file. Both name the chunk's header, not its data.
enum class Idx1 { None, Relative, Absolute };

// Describes a test file before it has any bytes. A test usually takes one from MakeMovie, changes
// a few fields and hands it to Build; Expected then derives the right tables from the same
// description, so what was written and what is checked cannot drift apart.
struct Movie {
    bool audio = true;
    bool dvinfo = false;
    std::vector<std::vector<Sample>> riffs;  // [0]: the first RIFF's movi, then one per AVIX extent
    // An idx1 covers the first RIFF alone, even when the movie has more of them.
    Idx1 idx1 = Idx1::Relative;
    bool odml = false;         // indx super index per stream, one standard index chunk per stream per RIFF
    bool ixFirst = true;       // standard index chunks named ix## (else ##ix)
    bool rec = false;          // each pair of samples grouped into a LIST 'rec '
    // Copied in as they are, with no id or size added, so an entry may also be a block of zeros
    // with a chunk behind it. Neither idx1 nor the standard indexes list them.
    std::vector<Bytes> extras; // chunks appended to the first movi
};

// Audio then video per frame, sizes varied (some odd) so that padding is exercised everywhere.
Movie MakeMovie(int riffs, int framesPerRiff, bool audio = true)
{
    Movie m;
    m.audio = audio;
    for (int r = 0; r < riffs; ++r) {
        std::vector<Sample> samples;
        for (int f = 0; f < framesPerRiff; ++f) {
            // Counts on from one RIFF to the next, so the sizes do not start over in each. Audio
            // alternates between 16 and 19 bytes and video goes round 40, 41 and 42; the 19 and
            // the 41 are the odd ones that need padding.
            const int k = r * framesPerRiff + f;
            if (audio) samples.push_back({1, 16u + static_cast<uint32_t>(k % 2) * 3});
            samples.push_back({0, 40u + static_cast<uint32_t>(k % 3)});
        }
        m.riffs.push_back(samples);
    }
    return m;
}

// Payload k of stream s: a tag that can be found again, then filler that never spells a fourcc we search.
Bytes Payload(int s, int k, uint32_t size)
{
    // The filler repeats 40 rising byte values from 0x30 to 0x57. None of them is a lower-case
    // letter, so words such as movi, strf or ix00 cannot turn up inside a payload and mislead
    // Find.
    Bytes p(size);
    for (uint32_t j = 0; j < size; ++j) p[j] = static_cast<uint8_t>(0x30 + j % 40);
    // Three fixed bytes frame the stream number and k, with k split low byte first. Two bytes are
    // needed because movies go up to 3000 frames: k = 300 is stored as 0x2C, 0x01.
    const uint8_t tag[6] = {0xEE, 0xD1, static_cast<uint8_t>(s), static_cast<uint8_t>(k), static_cast<uint8_t>(k >> 8),
                            0xD2};
    // A payload shorter than six bytes gets only the start of the tag, and Locate would then miss
    // it. The movies built here use payloads of 8 bytes or more.
    std::copy_n(tag, std::min<size_t>(6, size), p.begin());
    return p;
}

std::string DataId(int s) { return s == 0 ? "00dc" : "01wb"; }
// Names the standard index chunk of stream s in either of the two spellings, for example ix01 or
// 01ix for the audio. Locate searches for the same text, so both have to go through this function.
std::string IxId(const Movie& m, int s)
{
    return m.ixFirst ? "ix0" + std::to_string(s) : "0" + std::to_string(s) + "ix";
}
int StreamCount(const Movie& m) { return m.audio ? 2 : 1; }

// Where the first build put things; the second build fills the offsets in (the layout does not change).
struct Located {
    std::map<std::pair<int, int>, int64_t> data;  // (stream, k) -> data offset
    // The position of the word movi itself, 8 bytes past its LIST id. Relative idx1 offsets and
    // the standard indexes count from this point.
    std::vector<int64_t> moviFourcc;               // per RIFF
    std::map<std::pair<int, int>, int64_t> ix;     // (stream, riff) -> index chunk header
};

// Per stream, the samples in order; k of a sample is its position here.
std::vector<std::vector<Sample>> Expected(const Movie& m)
{
    // Gathers the samples of each stream across the RIFFs in file order. BuildPass numbers its
    // payloads in the same order, so position k in these tables is the k that stands in the
    // payload's tag.
    std::vector<std::vector<Sample>> out(static_cast<size_t>(StreamCount(m)));
    for (const auto& riff : m.riffs)
        for (const Sample& x : riff) out[static_cast<size_t>(x.stream)].push_back(x);
    return out;
}

// Writes the whole file from the description. With at null each offset field is written from
// zeros; with it set, the real positions go in. Offsets have fixed widths, so both ways give a
// file of the same length with every chunk in the same place, and Build depends on that.
Bytes BuildPass(const Movie& m, const Located* at)
{
    const int streams = StreamCount(m);
    const auto expected = Expected(m);
    const auto nRiffs = static_cast<uint32_t>(m.riffs.size());
    // The lookups use at(), which throws when Locate did not find a position. A missing tag
    // therefore ends the test instead of putting a plausible wrong offset into the file.
    auto dataAt = [&](int s, int k) -> int64_t { return at ? at->data.at({s, k}) : 0; };
    auto ixAt = [&](int s, int r) -> int64_t { return at ? at->ix.at({s, r}) : 0; };
    auto moviAt = [&](uint32_t r) -> int64_t { return at ? at->moviFourcc.at(r) : 0; };

    // The main header counts the video frames of the first RIFF only, as is usual for files with
    // AVIX extents. The total over all RIFFs goes into dmlh further down.
    std::vector<Bytes> hdrl = {Chunk("avih", Avih(static_cast<uint32_t>(std::count_if(
                                                      m.riffs[0].begin(), m.riffs[0].end(),
                                                      [](const Sample& x) { return x.stream == 0; })),
                                                  static_cast<uint32_t>(streams)))};
    for (int s = 0; s < streams; ++s) {
        const auto length = static_cast<uint32_t>(expected[static_cast<size_t>(s)].size());
        std::vector<Bytes> strl = {s == 0 ? Chunk("strh", Strh("vids", "dvsd", 1, 25, length, 0))
                                          : Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000, length, 4)),
                                   s == 0 ? Chunk("strf", BitmapInfo(144000, m.dvinfo)) : Chunk("strf", WaveFormat())};
        // The super index has a 24-byte header (longs per entry, two type bytes, count of used
        // entries, chunk id, 12 reserved bytes) and then 16 bytes per entry. With two RIFFs, three
        // entries are written, so its data is 24 + 48 = 72 bytes.
        if (m.odml) {
            Bytes indx;
            Put16(indx, 4);
            indx.push_back(0);
            indx.push_back(0);  // AVI_INDEX_OF_INDEXES
            // The number of entries in use, not of entries present. A reader has to go by this
            // count, because the chunk also holds an entry of zeros at the end.
            Put32(indx, nRiffs);
            PutFcc(indx, DataId(s));
            indx.resize(24, 0);
            for (uint32_t r = 0; r < nRiffs + 1; ++r) {  // one reserved entry left unused
                uint32_t n = 0;
                if (r < nRiffs)
                    n = static_cast<uint32_t>(std::count_if(m.riffs[r].begin(), m.riffs[r].end(),
                                                            [&](const Sample& x) { return x.stream == s; }));
                // Names the header of the index chunk, not its data, and is 64 bits wide since an
                // extent may lie beyond 4 GiB.
                Put64(indx, r < nRiffs ? static_cast<uint64_t>(ixAt(s, static_cast<int>(r))) : 0);
                // Size of the index chunk with its own header: 8 bytes of header, 24 of fixed
                // fields and 8 for each entry. Three samples give 32 + 24 = 56.
                Put32(indx, r < nRiffs ? 32 + 8 * n : 0);
                Put32(indx, n);
            }
            strl.push_back(Chunk("indx", indx));
        }
        hdrl.push_back(List("strl", strl));
    }
    if (m.odml) {
        Bytes dmlh;
        // Counts the frames of the whole file. With three RIFFs of three frames it says 9 where
        // avih says 3.
        Put32(dmlh, static_cast<uint32_t>(expected[0].size()));
        dmlh.resize(248, 0);
        hdrl.push_back(List("odml", {Chunk("dmlh", dmlh)}));
    }

    Bytes file;
    // The next k of each stream. It lives outside the RIFF loop, since k has to run on through the
    // file to match Expected and the lookups in Located.
    std::vector<int> next(static_cast<size_t>(streams), 0);
    Bytes idx1;
    for (uint32_t r = 0; r < nRiffs; ++r) {
        std::vector<Bytes> movi;
        // Remembers which samples of this RIFF belong to which stream, each with its file-wide k.
        // The standard indexes are written after the samples and need k to look up the data
        // offsets.
        std::vector<std::vector<std::pair<int, Sample>>> indexed(static_cast<size_t>(streams));
        std::vector<Bytes> group;
        for (const Sample& x : m.riffs[r]) {
            const int k = next[static_cast<size_t>(x.stream)]++;
            indexed[static_cast<size_t>(x.stream)].push_back({k, x});
            const Bytes c = Chunk(DataId(x.stream), Payload(x.stream, k, x.size));
            if (m.rec) {
                group.push_back(c);
                // MakeMovie puts audio before video, so with audio a group of two is one frame
                // with its sound.
                if (group.size() == 2) {
                    movi.push_back(List("rec ", group));
                    group.clear();
                }
            } else {
                movi.push_back(c);
            }
            // Entries are collected while the chunks are written, so idx1 lists them in file order
            // with the streams mixed: audio 0, video 0, audio 1 and so on.
            if (r == 0 && m.idx1 != Idx1::None) {
                // Located holds the position of the data, while idx1 names the chunk's header 8
                // bytes before it. In the first pass both this and moviAt give 0, so the
                // subtraction below cannot wrap.
                const int64_t header = at ? dataAt(x.stream, k) - 8 : 0;
                PutFcc(idx1, DataId(x.stream));
                Put32(idx1, x.key ? 0x10 : 0);
                // In the relative form the first chunk of the list gets offset 4, because its
                // header follows directly after the four bytes of the word movi.
                Put32(idx1, static_cast<uint32_t>(m.idx1 == Idx1::Relative ? header - moviAt(0) : header));
                Put32(idx1, x.size);
            }
        }
        // An odd number of samples leaves one chunk in the group. Without this line the last
        // sample would be missing from the file though Expected still counts it.
        if (!group.empty()) movi.push_back(List("rec ", group));
        if (r == 0) {
            for (const Bytes& e : m.extras) movi.push_back(e);
        }
        if (m.odml) {
            for (int s = 0; s < streams; ++s) {
                // The base that the entry offsets of this index count from. It is stored as 64
                // bits, so the entries can stay 32 bits wide however far into the file the extent
                // lies.
                const int64_t base = moviAt(r);
                Bytes ix;
                Put16(ix, 2);
                ix.push_back(0);
                ix.push_back(1);  // AVI_INDEX_OF_CHUNKS
                Put32(ix, static_cast<uint32_t>(indexed[static_cast<size_t>(s)].size()));
                PutFcc(ix, DataId(s));
                Put64(ix, static_cast<uint64_t>(base));
                Put32(ix, 0);
                for (const auto& [k, x] : indexed[static_cast<size_t>(s)]) {
                    // A standard index points at the data, unlike idx1, which points at the
                    // header. The first chunk of the list is therefore at 4 + 8 = 12 from the base
                    // here and at 4 in idx1.
                    Put32(ix, static_cast<uint32_t>(dataAt(s, k) - base));
                    // The top bit of the size marks a frame that is not a key frame, which leaves
                    // 31 bits for the size. A key frame's entry is the plain size.
                    Put32(ix, x.size | (x.key ? 0 : 0x80000000u));
                }
                // The index chunks close the movi list of their own RIFF, behind the samples and
                // any extras, so a scan of the list meets them among the data chunks.
                movi.push_back(Chunk(IxId(m, s), ix));
            }
        }
        if (r == 0) {
            std::vector<Bytes> top = {List("hdrl", hdrl), List("movi", movi)};
            // The index stands after the movi list and beside it, not inside. A movi size that
            // claims too much therefore swallows it, which one of the damage cases makes use of.
            if (m.idx1 != Idx1::None) top.push_back(Chunk("idx1", idx1));
            Append(file, Riff("AVI ", top));
        } else {
            // An extent carries no headers of its own; its streams are those of the first RIFF.
            Append(file, Riff("AVIX", {List("movi", movi)}));
        }
    }
    return file;
}

// Finds in a built file the positions that the second pass needs. Payloads are recognised by their
// tags and the rest by searching for ids, so it works on any build of the movie, whatever offsets
// were written into it.
Located Locate(const Bytes& file, const Movie& m)
{
    Located at;
    for (size_t i = 0; i + 6 <= file.size(); ++i) {
        // The first, second and sixth byte must all match before the three between them are read
        // as stream and k. The bytes 0x2C, 0x01 give 0x2C + 256 = 300.
        if (file[i] == 0xEE && file[i + 1] == 0xD1 && file[i + 5] == 0xD2)
            at.data[{file[i + 2], file[i + 3] | (file[i + 4] << 8)}] = static_cast<int64_t>(i);
    }
    // The hits come in file order, so entry r belongs to RIFF r. Starting again 4 bytes on keeps
    // the same word from being found twice.
    for (size_t p = Find(file, "movi"); p != std::string::npos; p = Find(file, "movi", p + 4))
        at.moviFourcc.push_back(static_cast<int64_t>(p));
    for (int s = 0; s < StreamCount(m); ++s) {
        int r = 0;
        // Each RIFF holds at most one index chunk per stream, so the n-th hit is the one of RIFF
        // n. A movie without such chunks simply leaves the map empty.
        for (size_t p = Find(file, IxId(m, s)); p != std::string::npos; p = Find(file, IxId(m, s), p + 4))
            at.ix[{s, r++}] = static_cast<int64_t>(p);
    }
    return at;
}

// An index has to state positions that are known only once the file is laid out. The first pass
// lays it out with placeholder offsets, Locate reads the positions back, and the second pass
// writes the same layout with the real ones.
Bytes Build(const Movie& m)
{
    const Bytes first = BuildPass(m, nullptr);
    const Located at = Locate(first, m);
    return BuildPass(m, &at);
}

// ---- Checking ------------------------------------------------------------------------------------------

AviParseStatus Parse(const Bytes& file, AviFileInfo& info, AviParseOptions options = {})
{
    CMemoryByteSource source(file);
    return ParseAvi(source, info, options);
}

// Every chunk of the expected tables, in order, at offsets holding exactly its payload.
void ExpectTables(const Bytes& file, const AviFileInfo& info, const Movie& m, bool keys)
{
    // A failed ASSERT leaves this function only, not the test that called it. Inside it, the
    // checks of the counts come before the loops so that no index can run past either table.
    const auto expected = Expected(m);
    ASSERT_EQ(info.streams.size(), expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
        const auto& chunks = info.streams[s].chunks;
        ASSERT_EQ(chunks.size(), expected[s].size()) << "stream " << s;
        for (size_t k = 0; k < chunks.size(); ++k) {
            ASSERT_EQ(chunks[k].size, expected[s][k].size) << "stream " << s << " chunk " << k;
            // Has to come before the comparison below, which would otherwise read past the end of
            // the file's bytes when an offset or size is wrong.
            ASSERT_LE(chunks[k].offset + chunks[k].size, static_cast<int64_t>(file.size()));
            // The payload carries its stream and k, so two chunks of the same size that were
            // swapped or listed twice fail here even though their sizes match.
            const Bytes want = Payload(static_cast<int>(s), static_cast<int>(k), chunks[k].size);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), file.begin() + chunks[k].offset))
                << "stream " << s << " chunk " << k << " at " << chunks[k].offset;
            // Key flags are compared on request, since a table that came from scanning the movi
            // list has no index to take them from.
            if (keys) { EXPECT_EQ(chunks[k].keyframe, expected[s][k].key) << "stream " << s << " chunk " << k; }
        }
    }
}

TEST(AviParser, ReadsIdx1WithRelativeOrAbsoluteOffsets)
{
    // Nothing in an idx1 says which kind of offsets it holds. The parser has to find out from the
    // file, and both forms must lead to the same table.
    for (const Idx1 kind : {Idx1::Relative, Idx1::Absolute}) {
        SCOPED_TRACE(kind == Idx1::Relative ? "relative" : "absolute");
        Movie m = MakeMovie(1, 4);
        m.idx1 = kind;
        // The samples run a0, v0, a1, v1, so position 3 is the second video frame. One frame
        // without the key flag shows that the flag is read from the entry and not assumed.
        m.riffs[0][3].key = false;  // video frame 1
        const Bytes file = Build(m);
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        EXPECT_FALSE(info.damaged) << info.damage;
        EXPECT_EQ(info.indexSource, AviIndexSource::Idx1);
        EXPECT_EQ(info.riffCount, 1);
        ExpectTables(file, info, m, true);
    }
}

TEST(AviParser, ReadsOpenDmlAcrossAvixExtentsWithEitherIndexNaming)
{
    for (const bool ixFirst : {true, false}) {
        SCOPED_TRACE(ixFirst ? "ix00" : "00ix");
        // MakeMovie's default idx1 stays in the file and covers 3 of the 9 frames. A parser that
        // chose it over the super index would come out 6 frames short in each stream.
        Movie m = MakeMovie(3, 3);
        m.odml = true;
        m.ixFirst = ixFirst;
        // Position 1 of the second RIFF is its first video frame, number 3 of the stream. Its flag
        // can reach the table only through the standard index of that extent.
        m.riffs[1][1].key = false;
        const Bytes file = Build(m);
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        EXPECT_FALSE(info.damaged) << info.damage;
        EXPECT_EQ(info.indexSource, AviIndexSource::OpenDml);  // preferred over the idx1 that is also there
        EXPECT_EQ(info.riffCount, 3);
        // The two counts differ on purpose: 3 frames in the first RIFF, 9 in the file. They are
        // kept as separate fields, so a caller that wants the length of the movie has to pick the
        // right one.
        EXPECT_EQ(info.avihTotalFrames, 3u);
        EXPECT_EQ(info.odmlTotalFrames, 9u);
        ExpectTables(file, info, m, true);
    }
}

TEST(AviParser, ScansMoviWithoutIndexThroughRecListsAndForeignChunks)
{
    Movie m = MakeMovie(2, 3);
    m.idx1 = Idx1::None;
    m.rec = true;
    // Three chunks that must not become samples: one of odd length, which also tests the padding,
    // a palette change and an index, whose ids both contain the stream number 00. ExpectTables
    // demands exact counts, so taking one of them for a frame fails the test.
    m.extras = {Chunk("JUNK", Bytes(13, 0)), Chunk("00pc", Bytes(4, 0)), Chunk("ix00", Bytes(24, 0))};
    const Bytes file = Build(m);
    AviFileInfo info;
    ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
    EXPECT_FALSE(info.damaged) << info.damage;
    EXPECT_EQ(info.indexSource, AviIndexSource::Scan);
    EXPECT_EQ(info.riffCount, 2);
    // The key flags are left out here, because without an index nothing in the file states them.
    ExpectTables(file, info, m, false);
}

TEST(AviParser, KeepsHeaderFieldsAndWholeFormatBlocks)
{
    for (const bool dvinfo : {false, true}) {
        Movie m = MakeMovie(1, 2);
        m.dvinfo = dvinfo;
        const Bytes file = Build(m);
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        EXPECT_EQ(info.microSecPerFrame, 40000u);
        EXPECT_EQ(info.avihFlags, 0x910u);
        EXPECT_EQ(info.width, 720u);
        EXPECT_EQ(info.height, 576u);
        ASSERT_EQ(info.streams.size(), 2u);
        const AviStreamInfo& v = info.streams[0];
        EXPECT_EQ(v.fccType, MakeFourcc("vids"));
        EXPECT_EQ(v.fccHandler, MakeFourcc("dvsd"));
        EXPECT_EQ(v.rate, 25u);
        EXPECT_EQ(v.scale, 1u);
        EXPECT_EQ(v.length, 2u);
        EXPECT_EQ(v.suggestedBufferSize, 150000u);
        // Compares the block as a whole, 40 bytes or 72 with the tail, so a parser that kept just
        // the standard header would fail in the second round.
        EXPECT_EQ(v.format, BitmapInfo(144000, dvinfo));
        const AviStreamInfo& a = info.streams[1];
        EXPECT_EQ(a.fccType, MakeFourcc("auds"));
        EXPECT_EQ(a.rate, 48000u);
        EXPECT_EQ(a.sampleSize, 4u);
        EXPECT_EQ(a.format, WaveFormat());
    }
}

// ---- Damaged and hostile inputs ------------------------------------------------------------------------

Movie Basic() { return MakeMovie(1, 3); }  // a0 v0 a1 v1 a2 v2, idx1 entries in that order

// Three frames in each RIFF, so two RIFFs give 6 chunks per stream, the count that the cases below
// expect.
Movie OdmlMovie(int riffs, Idx1 idx1)
{
    Movie m = MakeMovie(riffs, 3);
    m.odml = true;
    m.idx1 = idx1;
    return m;
}

// Header of idx1 entry i: 8 bytes of chunk header, then 16 bytes per entry. Inside an entry the
// offset is at +8 and the size at +12. In Basic's order entry 2 is audio 1, entry 3 is video 1 and
// entry 5 is video 2.
size_t Idx1Entry(const Bytes& f, int i) { return Find(f, "idx1") + 8 + 16 * static_cast<size_t>(i); }
// Finds entry i in the super index of the given stream by stepping over the indexes of the streams
// before it. The position returned is that of the entry's 64-bit offset field.
size_t IndxEntry(const Bytes& f, int stream, int i)
{
    size_t p = Find(f, "indx");
    for (int s = 0; s < stream; ++s) p = Find(f, "indx", p + 4);
    // Skips 8 bytes of chunk header and the 24-byte head of the index; entry 1 thus begins 48
    // bytes after the chunk's id.
    return p + 8 + 24 + 16 * static_cast<size_t>(i);
}
// Works for files that hold Basic's two streams. The movie passed to Locate supplies the number of
// streams and the names of index chunks, while the data positions come from the tags in the file.
// The size field is at +4 from the result.
size_t DataHeader(const Bytes& f, int stream, int k)
{
    const Located at = Locate(f, Basic());
    return static_cast<size_t>(at.data.at({stream, k})) - 8;
}
Bytes Truncated(Bytes f, size_t n)
{
    f.resize(n);
    return f;
}
// Puts a hand-made movi list behind the ordinary headers of m. The headers still state m's frame
// counts, whatever the list holds, and there is no idx1, so the parser has nothing but the scan to
// build its tables from.
Bytes MoviWith(const Movie& m, const std::vector<Bytes>& movi)
{
    const Bytes full = BuildPass(m, nullptr);
    // Drops the 12 bytes of the RIFF header and stops at the LIST id in front of movi, which
    // leaves exactly the hdrl list. Riff then writes a new outer header with the right size.
    Bytes f(full.begin() + 12, full.begin() + static_cast<std::ptrdiff_t>(Find(full, "movi") - 8));  // hdrl
    return Riff("AVI ", {f, List("movi", movi)});
}

// One damaged file and what the parser must make of it. Each case is checked for its status, for
// the words in the damage text and, when it can still be read, for the size of each stream's
// table.
struct BadCase {
    const char* name;
    std::function<Bytes()> make;
    AviParseStatus status;           // without strict mode
    const char* damage;              // expected within the damage text
    std::vector<size_t> counts = {}; // chunks per stream when the status is Ok
    // Left empty where a case is not about the choice of index; the loop then does not check it.
    std::optional<AviIndexSource> source = {};
    AviParseOptions options = {};
    const char* report = nullptr;  // expected within the report, when given
};

// The data offset of stream s's strl list type ("strl" at the list's data) and the list's end.
std::pair<size_t, size_t> StrlOf(const Bytes& f, int s)
{
    size_t at = Find(f, "strl");
    for (int k = 0; k < s; ++k) at = Find(f, "strl", at + 4);
    // The size field just before the type counts the type as well, so adding it to the position of
    // the type gives the first byte after the list.
    return {at, at + ReadLe32(&f[at - 4])};
}
// A movie whose stream s has its header list changed by damage(file, list type offset, list end).
Bytes WithStrl(int s, const std::function<void(Bytes&, size_t, size_t)>& damage)
{
    // The damage is done after the build, so the rest of the file, its index offsets included,
    // still fits together and the header is the only thing wrong.
    Bytes f = Build(Basic());
    const auto [at, end] = StrlOf(f, s);
    damage(f, at, end);
    return f;
}

TEST(AviParser, DamagedInputsAreBoundedAndReported)
{
    AviParseOptions oneStream;
    oneStream.maxStreams = 1;
    AviParseOptions smallChunks;
    // The limit of 20 bytes falls between the streams: audio chunks of 16 and 19 bytes pass, video
    // frames of 40 to 42 bytes do not.
    smallChunks.maxChunkSize = 20;

    const std::vector<BadCase> cases = {
        {"RIFF size 0xFFFFFFFF",
         [] {
             Bytes f = Build(Basic());
             // Offset 4 is the size field of the first RIFF. The claim of 4 GiB covers the whole
             // file, and the index inside must still be found and used.
             Patch32(f, 4, 0xFFFFFFFF);
             return f;
         },
         AviParseStatus::Ok,
         "claims",
         {3, 3},
         AviIndexSource::Idx1},
        {"first RIFF size 0xFFFFFFFF before AVIX extents",
         [] {
             // Here the false size seems to take in the AVIX extents too. The expected 9 chunks
             // per stream show that the walk has to notice them all the same.
             Movie m = MakeMovie(3, 3);
             m.idx1 = Idx1::None;
             Bytes f = Build(m);
             Patch32(f, 4, 0xFFFFFFFF);
             return f;
         },
         AviParseStatus::Ok,
         "claims",
         {9, 9},
         AviIndexSource::Scan},
        {"movi data chunk size 0xFFFFFFFF",
         [] {
             Movie m = Basic();
             m.idx1 = Idx1::None;
             Bytes f = Build(m);
             // The size field of video frame 1. Trusting it would skip the rest of the list; the
             // expected counts of 3 mean that the walk comes back to the chunks behind it.
             Patch32(f, DataHeader(f, 0, 1) + 4, 0xFFFFFFFF);
             return f;
         },
         AviParseStatus::Ok,
         "runs past the end of the file",
         {3, 3},
         AviIndexSource::Scan},
        {"movi data chunk over the chunk limit",
         [] {
             // The same limit is used again below with an idx1. There all three audio chunks
             // remain, whereas the scan, which has just the headers to go by, is expected to keep
             // the first audio chunk alone.
             Movie m = Basic();
             m.idx1 = Idx1::None;
             return Build(m);
         },
         AviParseStatus::Ok,
         "larger than the chunk limit",
         {0, 1},
         AviIndexSource::Scan,
         smallChunks},
        {"LIST movi overruns its RIFF",
         [] {
             Bytes f = Build(Basic());
             // Four bytes before the word movi is the list's size. Such a claim takes in the idx1
             // that follows the list, which is why the tables are expected from the scan and not
             // from the index.
             Patch32(f, Find(f, "movi") - 4, 0x7FFFFFF0);
             return f;
         },
         AviParseStatus::Ok,
         "claims",
         {3, 3},
         AviIndexSource::Scan},
        {"LIST strl overruns hdrl",
         [] {
             Bytes f = Build(Basic());
             // The video's stream list now claims 64 KiB and so swallows the audio's list after
             // it. One stream is left, and its three chunks are still read from idx1.
             Patch32(f, Find(f, "strl") - 4, 0x10000);
             return f;
         },
         AviParseStatus::Ok,
         "claims",
         {3},
         AviIndexSource::Idx1},
        {"LIST of size 0 inside hdrl",
         [] {
             Bytes f = Build(Basic());
             const Bytes empty = Chunk("LIST", {});
             f.insert(f.begin() + static_cast<std::ptrdiff_t>(Find(f, "avih")), empty.begin(), empty.end());
             // The two lists around the inserted 8 bytes have to grow with them. Otherwise the
             // file would have a second fault, and the damage text could come from that one.
             Patch32(f, 4, ReadLe32(&f[4]) + 8);
             Patch32(f, Find(f, "hdrl") - 4, ReadLe32(&f[Find(f, "hdrl") - 4]) + 8);
             return f;
         },
         AviParseStatus::Ok,
         "too small to be a list",
         {3, 3}},
        {"rec lists nested too deep",
         [] {
             Bytes deep = Chunk("00dc", Payload(0, 1, 40));
             // The frame sits under twelve lists. The expected single video chunk is the one
             // outside them, so the walk has to give up on the nest before it reaches the bottom.
             for (int i = 0; i < 12; ++i) deep = List("rec ", {deep});
             return MoviWith(Basic(), {Chunk("00dc", Payload(0, 0, 40)), Chunk("01wb", Payload(1, 0, 16)), deep});
         },
         AviParseStatus::Ok,
         "nested too deep",
         {1, 1},
         AviIndexSource::Scan},
        {"stray bytes after the last RIFF",
         [] {
             Bytes f = Build(Basic());
             // Three bytes are too few for the 8-byte header of another chunk, so they can only be
             // reported.
             f.insert(f.end(), {1, 2, 3});
             return f;
         },
         AviParseStatus::Ok,
         "stray bytes",
         {3, 3}},
        // A preallocated tail ends the movi list; a block of zeros with chunks after it loses only itself.
        {"zeros to the end of the movi list",
         [] {
             return MoviWith(Basic(),
                             {Chunk("00dc", Payload(0, 0, 40)), Chunk("01wb", Payload(1, 0, 16)), Bytes(4096, 0)});
         },
         AviParseStatus::Ok,
         "zeros instead of a chunk",
         {1, 1},
         AviIndexSource::Scan},
        {"zeros in the movi list with chunks after them",
         [] {
             return MoviWith(Basic(), {Chunk("00dc", Payload(0, 0, 40)), Chunk("01wb", Payload(1, 0, 16)), Bytes(4096, 0),
                                       Chunk("00dc", Payload(0, 1, 40)), Chunk("01wb", Payload(1, 1, 16))});
         },
         AviParseStatus::Ok,
         "zeros instead of a chunk",
         {2, 2},
         AviIndexSource::Scan,
         {},
         "4096 bytes of zeros between chunks at byte"},
        {"idx1 entry outside the file",
         [] {
             Bytes f = Build(Basic());
             // Entry 2 is the second audio chunk and +8 is its offset field. The other five
             // entries stay right, so idx1 remains the source and the count stays at 3.
             Patch32(f, Idx1Entry(f, 2) + 8, 0x7FFFFFF0);
             return f;
         },
         AviParseStatus::Ok,
         "idx1 entry 2 points outside the file",
         {3, 3},
         AviIndexSource::Idx1},
        {"idx1 entry running past the end",
         [] {
             Bytes f = Build(Basic());
             // At +12 is the size of video frame 1. Its offset is still good, but 1 MiB from there
             // lies far beyond the end of this small file.
             Patch32(f, Idx1Entry(f, 3) + 12, 0x100000);
             return f;
         },
         AviParseStatus::Ok,
         "idx1 entry 3 runs past the end of the file",
         {3, 3},
         AviIndexSource::Idx1},
        {"idx1 video entry of size 0",
         [] {
             Bytes f = Build(Basic());
             // Entry 5 is the last video frame. Size 0 contradicts the chunk's own header, and the
             // case expects the tables to come from the scan in place of idx1.
             Patch32(f, Idx1Entry(f, 5) + 12, 0);
             return f;
         },
         AviParseStatus::Ok,
         "does not match the chunk headers",
         {3, 3},
         AviIndexSource::Scan},
        {"idx1 entry over the chunk limit",
         [] { return Build(Basic()); },
         AviParseStatus::Ok,
         "idx1 entry 1 is larger than the chunk limit",
         {0, 3},
         AviIndexSource::Idx1,
         smallChunks},
        {"idx1 offsets that match no chunk",
         [] {
             Bytes f = Build(Basic());
             // Shifts all six entries by the same 2 bytes. The offsets remain inside the file and
             // even, so only a look at the bytes they point to can show that no chunk starts
             // there.
             for (int i = 0; i < 6; ++i) Patch32(f, Idx1Entry(f, i) + 8, ReadLe32(&f[Idx1Entry(f, i) + 8]) + 2);
             return f;
         },
         AviParseStatus::Ok,
         "idx1 offsets match no chunk",
         {3, 3},
         AviIndexSource::Scan},
        {"ix00 with an absurd entry count",
         [] {
             Bytes f = Build(OdmlMovie(1, Idx1::None));
             // From the chunk's id, 8 bytes of header and 4 bytes of entry size and type lead to
             // the entry count at +12.
             Patch32(f, Find(f, "ix00") + 12, 0xFFFFFFFF);
             return f;
         },
         AviParseStatus::Ok,
         "claims 4294967295 entries",
         {3, 3},
         AviIndexSource::OpenDml},
        {"ix00 entry outside the file",
         [] {
             Bytes f = Build(OdmlMovie(1, Idx1::None));
             // The entries begin at +32, after the chunk header and the 24 fixed bytes, and each
             // takes 8 bytes, so this is the offset of entry 1.
             Patch32(f, Find(f, "ix00") + 32 + 8, 0x7FFFFFF0);
             return f;
         },
         AviParseStatus::Ok,
         "index chunk 0 entry 1 points outside the file",
         {3, 3},
         AviIndexSource::OpenDml},
        {"super index pointing at itself",
         [] {
             Bytes f = Build(OdmlMovie(2, Idx1::Relative));
             // The first super index entry of the video names the super index chunk itself.
             // Following it without a check of its type would read the index as a list of chunks,
             // or go round in a circle.
             Patch64(f, IndxEntry(f, 0, 0), Find(f, "indx"));
             return f;
         },
         AviParseStatus::Ok,
         "is not a standard index",
         {6, 6},
         AviIndexSource::OpenDml},
        {"super index pointing outside the file",
         [] {
             Bytes f = Build(OdmlMovie(2, Idx1::None));
             // An offset of 1 TiB in the audio's first entry. It does not fit in 32 bits, so a
             // parser that cut it down would see an offset of 0 instead of one outside the file.
             Patch64(f, IndxEntry(f, 1, 0), uint64_t{1} << 40);
             return f;
         },
         AviParseStatus::Ok,
         "indx entry 0 points outside the file",
         {6, 6},
         AviIndexSource::OpenDml},
        {"super index repeating an entry",
         [] {
             Bytes f = Build(OdmlMovie(2, Idx1::None));
             // Both entries now name the index chunk of the first RIFF. Reading it twice would
             // list frames 0 to 2 twice and never reach 3 to 5, yet still give the expected count.
             Patch64(f, IndxEntry(f, 0, 1), ReadLe64(&f[IndxEntry(f, 0, 0)]));
             return f;
         },
         AviParseStatus::Ok,
         "overlaps the previous index chunk",
         {6, 6},
         AviIndexSource::OpenDml},
        {"zero rate",
         [] {
             Bytes f = Build(Basic());
             // The first strh is the video's, and its rate lies 24 bytes into the data.
             Patch32(f, Find(f, "strh") + 8 + 24, 0);
             return f;
         },
         AviParseStatus::Ok,
         "zero rate or scale",
         {3, 3}},
        {"zero scale",
         [] {
             Bytes f = Build(Basic());
             // Searching on from just behind the first strh finds the audio's, whose scale is 20
             // bytes into the data. Both halves of the fraction are covered this way, one in each
             // stream.
             Patch32(f, Find(f, "strh", Find(f, "strh") + 4) + 8 + 20, 0);
             return f;
         },
         AviParseStatus::Ok,
         "zero rate or scale",
         {3, 3}},
        {"streams beyond the limit",
         [] { return Build(Basic()); },
         AviParseStatus::Ok,
         "streams beyond 1 ignored",
         {3},
         AviIndexSource::Idx1,
         oneStream},
        {"strf over 64 KiB",
         [] {
             const Bytes f = Build(Basic());
             const size_t strf = Find(f, "strf");
             Bytes g(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(strf));
             // 70000 bytes is above the 65536 that the case is named for. The length is even, as
             // were the 40 bytes it replaces, so the padding does not change.
             Append(g, Chunk("strf", Bytes(70000, 7)));
             g.insert(g.end(), f.begin() + static_cast<std::ptrdiff_t>(strf + 8 + 40), f.end());
             // What the three enclosing sizes, RIFF, hdrl and strl, must grow by: 69960 bytes. The
             // relative idx1 offsets need no change, because the word movi moves together with the
             // chunks.
             const uint32_t grow = 70000 - 40;
             Patch32(g, 4, ReadLe32(&g[4]) + grow);
             Patch32(g, Find(g, "hdrl") - 4, ReadLe32(&g[Find(g, "hdrl") - 4]) + grow);
             Patch32(g, Find(g, "strl") - 4, ReadLe32(&g[Find(g, "strl") - 4]) + grow);
             return g;
         },
         AviParseStatus::Ok,
         "strf is larger",
         {0, 3},
         AviIndexSource::Idx1},
        {"header ending inside strf",
         [] {
             const Bytes f = Build(Basic());
             // Leaves the 8-byte header of strf and 12 of its 40 bytes.
             return Truncated(f, Find(f, "strf") + 20);
         },
         AviParseStatus::BadHeader, "claims"},
        {"header ending after avih",
         [] {
             const Bytes f = Build(Basic());
             // The cut falls between the LIST id of the first stream list and its size, so the
             // file has a main header but no stream.
             return Truncated(f, Find(f, "strl") - 4);
         },
         AviParseStatus::BadHeader, "claims"},
        {"no hdrl", [] { return Riff("AVI ", {List("movi", {Chunk("00dc", Payload(0, 0, 40))})}); },
         AviParseStatus::BadHeader, "no LIST 'hdrl'"},
        // Damaged stream headers. These chunks are no DV frames and no DV audio, so nothing can be recovered
        // from them: the stream is named and its chunks are lost (a DV file's are recovered: see below).
        {"audio strf size running past its strl",
         [] {
             return WithStrl(1, [](Bytes& f, size_t at, size_t end) {
                 const size_t strf = Find(f, "strf", at);
                 // The strf is the last chunk of its list, with 18 bytes of data; it now declares
                 // 20, two past the list's end. The report's 425 bytes per second follows from the
                 // payloads: 16 + 19 + 16 = 51 bytes over 3 frames at 25 per second, which is 0.12
                 // s.
                 Patch32(f, strf + 4, static_cast<uint32_t>(end - (strf + 8) + 2));
             });
         },
         AviParseStatus::Ok,
         "runs past the end of its list",
         {3, 0},
         AviIndexSource::Idx1,
         {},
         "audio stream 1: header damaged and its 425 bytes per second of video time match no DV audio format; its 3 "
         "chunks are lost"},
        {"video strh id damaged",
         [] { return WithStrl(0, [](Bytes& f, size_t at, size_t) { f[Find(f, "strh", at)] = 'S'; }); },
         AviParseStatus::Ok,
         "stream 0 has no usable strh",
         {0, 3},
         AviIndexSource::Idx1,
         {},
         "video stream 0: header damaged and its chunks are no DV frames; its 3 chunks are lost"},
        {"audio strf id damaged",
         [] { return WithStrl(1, [](Bytes& f, size_t at, size_t) { f[Find(f, "strf", at)] = 'S'; }); },
         AviParseStatus::Ok,
         "stream 1 has no usable strf",
         {3, 0},
         AviIndexSource::Idx1,
         {},
         "audio stream 1: header damaged and"},
        {"audio strl list too small for its strf",
         [] { return WithStrl(1, [](Bytes& f, size_t at, size_t) { Patch32(f, at - 4, 4 + 8 + 56); }); },
         AviParseStatus::Ok,
         "stream 1 has no usable strf",
         {3, 0},
         AviIndexSource::Idx1,
         {},
         "audio stream 1: header damaged and"},
        {"audio strl type damaged",
         [] { return WithStrl(1, [](Bytes& f, size_t at, size_t) { f[at] = 'S'; }); },
         AviParseStatus::Ok,
         "'Strl' list at",
         {3, 3},
         AviIndexSource::Idx1,
         {},
         "audio stream 1: header damaged ('Strl' for its stream list), read as it stands"},
        {"video LIST id of its strl damaged",
         [] { return WithStrl(0, [](Bytes& f, size_t at, size_t) { f[at - 7] = 's'; }); },
         AviParseStatus::Ok,
         "'LsST' chunk at",
         {3, 3},
         AviIndexSource::Idx1,
         {},
         "video stream 0: header damaged ('LsST' for its stream list), read as it stands"},
        {"audio stream list missing",
         [] {
             Bytes f = Build(Basic());
             const auto [at, end] = StrlOf(f, 1);
             // The type word stands 8 bytes into the list, so this is the LIST id; cutting from
             // here to the end removes the list with its header.
             const size_t list = at - 8;
             const auto cut = static_cast<uint32_t>(end - list);
             f.erase(f.begin() + static_cast<std::ptrdiff_t>(list), f.begin() + static_cast<std::ptrdiff_t>(end));
             // The RIFF and hdrl sizes shrink by the bytes cut, so the file is consistent again
             // and the missing stream is the one thing to report.
             Patch32(f, 4, ReadLe32(&f[4]) - cut);
             Patch32(f, Find(f, "hdrl") - 4, ReadLe32(&f[Find(f, "hdrl") - 4]) - cut);
             // idx1 offsets are relative to movi, which moved with everything after hdrl.
             return f;
         },
         AviParseStatus::Ok,
         "stream 1 has no stream header",
         {3},
         AviIndexSource::Idx1,
         {},
         "stream 1 has no stream header that could be read; its 3 chunks are lost"},
    };

    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = c.make();
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info, c.options), c.status) << info.damage;
        // Holds for the cases with status Ok as well: a file that could be read despite its fault
        // must still be marked as damaged.
        EXPECT_TRUE(info.damaged);
        EXPECT_NE(info.damage.find(c.damage), std::string::npos) << info.damage;
        // With any other status the tables mean nothing, so they are not looked at.
        if (c.status == AviParseStatus::Ok) {
            ASSERT_EQ(info.streams.size(), c.counts.size());
            for (size_t s = 0; s < c.counts.size(); ++s) {
                EXPECT_EQ(info.streams[s].chunks.size(), c.counts[s]) << "stream " << s;
                // Whatever the index claimed, no entry may reach past the file's end, because
                // later readers fetch the bytes by these offsets.
                for (const AviChunkRef& r : info.streams[s].chunks)
                    EXPECT_LE(r.offset + r.size, static_cast<int64_t>(file.size()));
            }
            if (c.source) { EXPECT_EQ(info.indexSource, *c.source); }
            if (c.report) {
                EXPECT_NE(EnglishWords(info.report).find(c.report), std::string::npos) << EnglishWords(info.report);
            }
        }
        // Starts from the options of the case, so its limits still apply. In strict mode each
        // fault that was tolerated above must turn into a failure.
        AviParseOptions strict = c.options;
        strict.strict = true;
        AviFileInfo strictInfo;
        EXPECT_NE(Parse(file, strictInfo, strict), AviParseStatus::Ok);
    }
}

// The chunks of frames [from, to) of a movi list: each frame's audio, then the frame.
std::vector<Bytes> FrameChunks(int from, int to)
{
    // Both payload sizes are even, so no padding comes in: a frame takes 24 bytes of audio chunk
    // and 48 of video chunk, 72 in all.
    std::vector<Bytes> chunks;
    for (int k = from; k < to; ++k) {
        chunks.push_back(Chunk("01wb", Payload(1, k, 16)));
        chunks.push_back(Chunk("00dc", Payload(0, k, 40)));
    }
    return chunks;
}

// Parses a movie of two streams: frames chunks in each, lost chunks lost.
void ExpectFrames(const Bytes& file, size_t frames, int64_t lost, AviFileInfo& info)
{
    // Fills the caller's info so that the report can be examined afterwards. A failed ASSERT
    // returns from here alone, which is why the callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(Parse(file, info), AviParseStatus::Ok);
    ASSERT_EQ(info.streams.size(), 2u);
    EXPECT_EQ(info.streams[0].chunks.size(), frames);
    EXPECT_EQ(info.streams[1].chunks.size(), frames);
    EXPECT_EQ(info.lostChunks, lost);
}

// A block of zeros that reaches from the end of one chunk to the start of the next held no chunk: the scan
// skips it and says so, and nothing is lost. Other bytes before the next chunk are what is left of one.
TEST(AviParser, ZerosBetweenTwoChunksLoseNoChunk)
{
    struct Case {
        const char* name;
        std::vector<Bytes> between;  // after frame 1's chunks, before frame 2's
        bool chunksAfter = true;
        int64_t lost = 0;
        const char* report;  // expected within the report
    };
    // The 0x55 bytes after the zeros are neither zero nor a chunk header, so they count as the
    // remains of one lost chunk.
    Bytes remains(4096, 0);
    remains.insert(remains.end(), 100, 0x55);
    // The movi list is the last thing in these files, so the length of a file with the first two
    // frames alone is the position at which the inserted block begins.
    const std::string at = std::to_string(MoviWith(Basic(), FrameChunks(0, 2)).size());
    const std::string one = "4096 bytes of zeros between chunks at byte " + at + " skipped";
    // Both blocks are added up, 4096 + 8 = 4104 bytes, and the position of the first is named; the
    // JUNK chunk between them ends the first block.
    const std::string two = "2 blocks of zeros between chunks (4104 bytes, the first at byte " + at + ") skipped";
    const Case cases[] = {
        {"a block of zeros", {Bytes(4096, 0)}, true, 0, one.c_str()},
        {"zeros before a JUNK chunk", {Bytes(4096, 0), Chunk("JUNK", Bytes(20, 7))}, true, 0, one.c_str()},
        {"two blocks of zeros", {Bytes(4096, 0), Chunk("JUNK", Bytes(20, 7)), Bytes(8, 0)}, true, 0, two.c_str()},
        {"zeros and what is left of a chunk", {remains}, true, 1, "1 chunk cannot be read and is lost"},
        {"zeros to the end", {Bytes(4096, 0)}, false, 0, "no index; 2 frames read from the movi list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> movi = FrameChunks(0, 2);
        movi.insert(movi.end(), c.between.begin(), c.between.end());
        if (c.chunksAfter) {
            const std::vector<Bytes> after = FrameChunks(2, 3);
            movi.insert(movi.end(), after.begin(), after.end());
        }
        AviFileInfo info;
        // Frames 0 and 1 are always present, and frame 2 only when chunks follow the block.
        ASSERT_NO_FATAL_FAILURE(ExpectFrames(MoviWith(Basic(), movi), c.chunksAfter ? 3 : 2, c.lost, info));
        EXPECT_NE(EnglishWords(info.report).find(c.report), std::string::npos) << EnglishWords(info.report);
        if (c.lost == 0) {
            EXPECT_EQ(EnglishWords(info.report).find("cannot be read"), std::string::npos) << EnglishWords(info.report);
        }
        // Zeros that run to the end are a tail and not a gap between chunks, so the report has
        // nothing to say about them.
        if (!c.chunksAfter) {
            EXPECT_EQ(EnglishWords(info.report).find("zeros"), std::string::npos) << EnglishWords(info.report);
        }
    }
}

// A RIFF whose size falls short of its chunks, zeros after its end and then the rest of its movi list, as
// a writer leaves a file that it patched before its last writes: the chunks after the zeros are read as
// the scan reads a damaged movi list, and the report says so.
TEST(AviParser, ChunksAfterZerosPastARiffsEndAreRead)
{
    struct Case {
        const char* name;
        bool moviShortToo;  // the movi list ends with the RIFF (else it declares all of its chunks)
        bool chunksAfter;
    };
    const Case cases[] = {
        {"RIFF and movi list end at the zeros", true, true},
        {"the movi list runs past the RIFF", false, true},
        {"zeros to the end of the file", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = MoviWith(Basic(), FrameChunks(0, 2));
        // Taken before the zeros are added, while the RIFF still ends where the file does. It is
        // therefore also the position that the report has to name.
        const size_t riffEnd = file.size();
        // Growing the bytes leaves the size fields as they were, so the zeros and all that follows
        // lie outside the RIFF.
        file.resize(riffEnd + 4096, 0);
        if (c.chunksAfter)
            for (const Bytes& chunk : FrameChunks(2, 3)) Append(file, chunk);
        const size_t movi = Find(file, "movi") - 8;
        // Makes the movi list alone reach to the end of the file. The list's size counts from
        // behind its 8-byte header, hence the 8 taken off.
        if (!c.moviShortToo) Patch32(file, movi + 4, static_cast<uint32_t>(file.size() - movi - 8));
        AviFileInfo info;
        ASSERT_NO_FATAL_FAILURE(ExpectFrames(file, c.chunksAfter ? 3 : 2, 0, info));
        const std::string said = "RIFF size short of its chunks, which go on after zeros at byte " +
                                 std::to_string(riffEnd) + "; read to the end of the file";
        // Compares two truth values: the sentence must be there when chunks follow the zeros and
        // must be absent when nothing does.
        EXPECT_EQ(EnglishWords(info.report).find(said) != std::string::npos, c.chunksAfter)
            << EnglishWords(info.report);
        // The zeros are said once, with the RIFF.
        EXPECT_EQ(EnglishWords(info.report).find("bytes of zeros"), std::string::npos) << EnglishWords(info.report);
        for (const AviChunkRef& r : info.streams[0].chunks)
            EXPECT_LE(r.offset + r.size, static_cast<int64_t>(file.size()));
    }

    // The last AVIX extent of an OpenDML file likewise: its index misses the chunks after it, the scan finds them.
    Bytes file = Build(OdmlMovie(2, Idx1::None));
    const size_t avixEnd = file.size();
    file.resize(avixEnd + 4096, 0);
    // The two RIFFs hold frames 0 to 5, so the added ones go on with 6 and 7 and the expected
    // total is 8.
    for (const Bytes& chunk : FrameChunks(6, 8)) Append(file, chunk);
    AviFileInfo info;
    ASSERT_NO_FATAL_FAILURE(ExpectFrames(file, 8, 0, info));
    EXPECT_NE(EnglishWords(info.report).find("go on after zeros at byte " + std::to_string(avixEnd)), std::string::npos)
        << EnglishWords(info.report);
}

TEST(AviParser, KeepsZeroRateAsRead)
{
    Bytes f = Build(Basic());
    // Sets the video's rate to 0. The parser hands the value on as it stands in the file, so
    // whoever computes a frame rate from it has to deal with zero.
    Patch32(f, Find(f, "strh") + 8 + 24, 0);
    AviFileInfo info;
    ASSERT_EQ(Parse(f, info), AviParseStatus::Ok);
    EXPECT_EQ(info.streams[0].rate, 0u);
    EXPECT_EQ(info.streams[0].scale, 1u);
}

TEST(AviParser, TruncationAtEveryOffsetShortensTablesOrFails)
{
    // The two movies cover different ways to the tables: one has both kinds of index, the other
    // has none and keeps its samples in rec lists, so its tables come from the scan.
    Movie odml = OdmlMovie(2, Idx1::Relative);
    Movie scan = MakeMovie(2, 2);
    scan.idx1 = Idx1::None;
    scan.rec = true;
    for (const Movie& m : {odml, scan}) {
        const Bytes full = Build(m);
        AviFileInfo complete;
        ASSERT_EQ(Parse(full, complete), AviParseStatus::Ok);
        // Cut exactly after the first RIFF, a file without indexes is a whole, shorter file.
        const size_t firstRiffEnd = 8 + ReadLe32(&full[4]);
        // Tries each length from the empty file to one byte short of the whole.
        for (size_t n = 0; n < full.size(); ++n) {
            SCOPED_TRACE(n);
            // The one cut that nobody can detect, since nothing in the first RIFF of the movie
            // without indexes mentions the second. In the OpenDML movie the super index names an
            // extent that is gone, so the same cut is damage there.
            const bool whole = m.idx1 == Idx1::None && !m.odml && n == firstRiffEnd;
            const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            AviFileInfo info;
            const AviParseStatus status = Parse(cut, info);
            AviParseOptions strict;
            strict.strict = true;
            AviFileInfo strictInfo;
            if (!whole) { ASSERT_NE(Parse(cut, strictInfo, strict), AviParseStatus::Ok); }
            if (status != AviParseStatus::Ok) {
                // A cut file that cannot be read must fail in one of these two ways. A status such
                // as ReadFailed would blame the source, which did answer its reads.
                ASSERT_TRUE(status == AviParseStatus::NotAvi || status == AviParseStatus::BadHeader);
                continue;
            }
            ASSERT_TRUE(info.damaged || whole);
            ASSERT_LE(info.streams.size(), complete.streams.size());
            for (size_t s = 0; s < info.streams.size(); ++s) {
                const auto& got = info.streams[s].chunks;
                const auto& all = complete.streams[s].chunks;
                // The table of the cut file must be the beginning of the full one: no more
                // entries, and each at the same offset with the same size. A chunk that was cut in
                // two may therefore be dropped but not shortened.
                ASSERT_LE(got.size(), all.size());
                for (size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k].offset, all[k].offset) << "stream " << s << " chunk " << k;
                    ASSERT_EQ(got[k].size, all[k].size);
                    ASSERT_LE(got[k].offset + got[k].size, static_cast<int64_t>(n));
                }
            }
        }
    }
}

// ---- Sources -------------------------------------------------------------------------------------------

class CCountingSource final : public IByteSource {
public:
    explicit CCountingSource(const Bytes& bytes) : m_inner(bytes) {}
    int64_t Length() const override { return m_inner.Length(); }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        // Counts requests before it is known whether they succeed, so failed reads are included.
        // The counters have no lock, so the source suits a parse that reads from one thread.
        ++calls;
        bytes += n;
        return m_inner.ReadAt(offset, buf, n);
    }
    int calls = 0;
    uint64_t bytes = 0;

private:
    CMemoryByteSource m_inner;
};

// A source that states a length but fails each read. It separates an unreadable source from one
// whose content is not an AVI.
class CBrokenSource final : public IByteSource {
public:
    explicit CBrokenSource(int64_t length) : m_length(length) {}
    int64_t Length() const override { return m_length; }
    bool ReadAt(int64_t, void*, size_t) override { return false; }

private:
    int64_t m_length;
};

TEST(AviParser, ReportsSourcesThatAreNotAvi)
{
    AviFileInfo info;
    // A negative length stands for a source that cannot tell its size; the parser has to stop
    // there and not use it as a number of bytes.
    CBrokenSource unknownLength(-1);
    EXPECT_EQ(ParseAvi(unknownLength, info), AviParseStatus::ReadFailed);
    CBrokenSource unreadable(4096);
    EXPECT_EQ(ParseAvi(unreadable, info), AviParseStatus::ReadFailed);
    // A well-formed RIFF of another type can be read without trouble, so the answer is NotAvi and
    // not ReadFailed.
    EXPECT_EQ(Parse(Riff("WAVE", {Chunk("fmt ", WaveFormat())}), info), AviParseStatus::NotAvi);
    // Four bytes end before the size and the type of the RIFF header, which needs 12.
    EXPECT_EQ(Parse(Bytes{'R', 'I', 'F', 'F'}, info), AviParseStatus::NotAvi);
    EXPECT_STRNE(AviParseStatusText(AviParseStatus::Damaged), AviParseStatusText(AviParseStatus::Ok));
}

TEST(AviParser, ScanReadsOnlyChunkHeadersAndIndexesAreReadInBlocks)
{
    Movie m;
    m.audio = false;
    m.riffs.resize(1);
    // Payloads of 8 bytes make chunks of 16, so headers are half of the list. This is the
    // costliest mix for a scan that reads each header separately.
    for (int k = 0; k < 1000; ++k) m.riffs[0].push_back({0, 8});

    m.idx1 = Idx1::None;
    const Bytes plain = Build(m);
    CCountingSource scanned(plain);
    AviFileInfo info;
    ASSERT_EQ(ParseAvi(scanned, info), AviParseStatus::Ok);
    ASSERT_EQ(info.streams[0].chunks.size(), 1000u);
    // At most one read per chunk: small chunks in a rhythm come with the header after them.
    EXPECT_LE(scanned.calls, 1000 + 40);
    // Allows 32 bytes per chunk, which is 33024 in all; the 1024 is for the file's headers.
    EXPECT_LE(scanned.bytes, 1000u * (8 + 8 + 16) + 1024);

    Movie large = m;
    // One PAL frame lasts 1/25 s, and 48000 / 25 = 1920 samples of 4 bytes are 7680. The list is
    // about 768 KB long, while the limit below allows 1824 bytes of reading, so payloads cannot
    // have been read.
    large.riffs[0].assign(100, {0, 7680});  // a PAL frame's audio: above the read-ahead's size, headers only
    const Bytes big = Build(large);
    CCountingSource headers(big);
    ASSERT_EQ(ParseAvi(headers, info), AviParseStatus::Ok);
    ASSERT_EQ(info.streams[0].chunks.size(), 100u);
    EXPECT_LE(headers.bytes, 100u * 8 + 1024);  // one 8-byte header per chunk, plus the headers of the file

    m.odml = true;
    const Bytes indexed = Build(m);
    CCountingSource odml(indexed);
    ASSERT_EQ(ParseAvi(odml, info), AviParseStatus::Ok);
    ASSERT_EQ(info.indexSource, AviIndexSource::OpenDml);
    ASSERT_EQ(info.streams[0].chunks.size(), 1000u);
    // A thousand entries in the index take 8000 bytes. Reading them one at a time would need a
    // thousand calls, so the limit of 40 holds the parser to blocks.
    EXPECT_LT(odml.calls, 40);

    // Zeros between every two chunks: each block is skipped with a small read, not a large one per block.
    Movie padded = m;
    // The copy was taken after odml was switched on. It has to go off again, or the test would
    // measure the index and not the scan.
    padded.odml = false;
    for (int k = 0; k < 1000; ++k) {
        // Each entry is 8 zeros followed by a frame's chunk. The frames are carried in extras
        // because the samples of a movie can have nothing between them.
        Bytes block(8, 0);
        Append(block, Chunk("00dc", Payload(0, k, 8)));
        padded.extras.push_back(block);
    }
    // The original frames go, so the thousand in extras are the only ones; the RIFF itself must
    // stay in the list for extras to be written.
    padded.riffs[0].clear();
    const Bytes zeros = Build(padded);
    CCountingSource skipped(zeros);
    ASSERT_EQ(ParseAvi(skipped, info), AviParseStatus::Ok);
    ASSERT_EQ(info.streams[0].chunks.size(), 1000u);
    EXPECT_EQ(info.lostChunks, 0);
    EXPECT_NE(EnglishWords(info.report).find("1000 blocks of zeros between chunks (8000 bytes"), std::string::npos)
        << EnglishWords(info.report);
    // Allows 512 bytes for each block and its chunk, where the two together take 24 in the file.
    EXPECT_LE(skipped.bytes, 1000u * 512);
}

// Zeros except for the segments given; length as large as wanted.
class CSparseSource final : public IByteSource {
public:
    CSparseSource(int64_t length, std::map<int64_t, Bytes> segments)
        : m_length(length), m_segments(std::move(segments))
    {
    }
    int64_t Length() const override { return m_length; }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        // Compares n with what is left after offset, so the sum offset + n is never formed and
        // cannot overflow.
        if (offset < 0 || offset > m_length || static_cast<int64_t>(n) > m_length - offset) return false;
        auto* out = static_cast<uint8_t*>(buf);
        std::fill_n(out, n, 0);
        for (const auto& [at, bytes] : m_segments) {
            // Copies the part that a segment and the read have in common. For a segment of 40
            // bytes at 100 and a read of 32 bytes at 120, lo is 120 and hi is 140: bytes 20 to 39
            // of the segment go to the start of the buffer, and the other 12 bytes stay zero.
            const int64_t lo = std::max(at, offset);
            const int64_t hi = std::min(at + static_cast<int64_t>(bytes.size()), offset + static_cast<int64_t>(n));
            if (lo < hi) std::copy(bytes.begin() + (lo - at), bytes.begin() + (hi - at), out + (lo - offset));
        }
        return true;
    }

private:
    int64_t m_length;
    std::map<int64_t, Bytes> m_segments;
};

// Writes a header with no data behind it. The size may claim gigabytes, because the sparse source
// supplies zeros for what was not stored.
Bytes Header(const std::string& id, uint32_t size, const std::string& type = "")
{
    Bytes b;
    PutFcc(b, id);
    Put32(b, size);
    if (!type.empty()) PutFcc(b, type);
    return b;
}

TEST(AviParser, OffsetsBeyond4GiBStayExact)
{
    // RIFF AVI [hdrl, movi [00dc, JUNK ...]] up to 3 GiB, then RIFF AVIX [movi [JUNK ..., 00dc, ix00]] whose
    // frame lies past 4 GiB. The super index names one ix00 in each RIFF.
    const int64_t avix = int64_t{3} << 30;
    const int64_t farFrame = (int64_t{9} << 29) + 8;  // 4.5 GiB, data offset
    // After the frame's 40 bytes comes its index chunk: 8 bytes of header and 24 of fixed fields,
    // then one entry of 8.
    const int64_t end = farFrame + 40 + 32 + 8;

    for (const bool withIndex : {true, false}) {
        SCOPED_TRACE(withIndex ? "indx" : "scan");
        Bytes indx;
        Put16(indx, 4);
        Put16(indx, 0);
        // A count of 0 makes the super index useless without removing it, so both rounds have the
        // same layout and the same offsets and differ only in where the table comes from.
        Put32(indx, withIndex ? 2 : 0);
        PutFcc(indx, "00dc");
        indx.resize(24, 0);
        // Reserves 24 + 32 zero bytes for the super index. Its two entries name positions that are
        // known only after the rest of the header has been laid out, so it is copied in at the
        // end.
        const Bytes strl = List("strl", {Chunk("strh", Strh("vids", "dvsd", 1, 25, 2, 0)),
                                         Chunk("strf", BitmapInfo(144000, false)), Chunk("indx", Bytes(24 + 32, 0))});
        // The size is just under 3 GiB, which fits an unsigned 32-bit field but would turn
        // negative in a signed one.
        Bytes head = Header("RIFF", static_cast<uint32_t>(avix - 8), "AVI ");
        Append(head, List("hdrl", {Chunk("avih", Avih(1, 1)), strl}));
        const int64_t indxAt = static_cast<int64_t>(Find(head, "indx")) + 8;
        const int64_t movi = static_cast<int64_t>(head.size());
        Append(head, Header("LIST", static_cast<uint32_t>(avix - movi - 8), "movi"));
        Append(head, Chunk("00dc", Payload(0, 0, 40)));
        const int64_t ix0 = static_cast<int64_t>(head.size());
        Bytes ix;
        Put16(ix, 2);
        // Written little-endian as 0x00, 0x01: index subtype 0, then type 1 for an index of
        // chunks.
        Put16(ix, 0x0100);
        Put32(ix, 1);
        PutFcc(ix, "00dc");
        Put64(ix, static_cast<uint64_t>(movi));
        Put32(ix, 0);
        // The base here is the LIST header of movi, not the word movi. The frame's data follows
        // after the 12 bytes of the list header and 8 of its own, so the entry says 20.
        Put32(ix, 12 + 8);  // first frame's data, relative to the base
        Put32(ix, 40);
        Append(head, Chunk("ix00", ix));
        // The head's length is taken before this header is added, so the chunk starts there, and
        // its declared size makes it end exactly at 3 GiB, where the next RIFF begins.
        Append(head, Header("JUNK", static_cast<uint32_t>(avix - static_cast<int64_t>(head.size()) - 8)));

        Bytes tail = Header("RIFF", static_cast<uint32_t>(end - avix - 8), "AVIX");
        Append(tail, Header("LIST", static_cast<uint32_t>(end - avix - 20), "movi"));
        // The RIFF and list headers take 24 bytes and this one 8, so its data starts at avix + 32.
        // The size brings its end to the header of the far frame.
        Append(tail, Header("JUNK", static_cast<uint32_t>(farFrame - 8 - avix - 32)));
        Bytes far = Chunk("00dc", Payload(0, 1, 40));
        Bytes ix1;
        Put16(ix1, 2);
        Put16(ix1, 0x0100);
        Put32(ix1, 1);
        PutFcc(ix1, "00dc");
        // The base lies 100 bytes before the frame's data and the entry adds 100. The base is
        // already past 4 GiB, so the addition has to be done in 64 bits.
        Put64(ix1, static_cast<uint64_t>(farFrame - 100));
        Put32(ix1, 0);
        Put32(ix1, 100);
        Put32(ix1, 40);
        Append(far, Chunk("ix00", ix1));

        for (uint32_t r = 0; r < 2; ++r) {
            // The second index chunk starts right behind the far frame's 40 bytes of data, which
            // are even and need no padding.
            Put64(indx, static_cast<uint64_t>(r == 0 ? ix0 : farFrame + 40));
            Put32(indx, 32 + 8);
            Put32(indx, 1);
        }
        // Replaces the 56 reserved bytes with a vector of the same length, so nothing moves and
        // the offsets just computed stay valid.
        std::copy(indx.begin(), indx.end(), head.begin() + indxAt);

        CSparseSource source(end, {{0, head}, {avix, tail}, {farFrame - 8, far}});
        AviFileInfo info;
        ASSERT_EQ(ParseAvi(source, info), AviParseStatus::Ok) << info.damage;
        EXPECT_FALSE(info.damaged) << info.damage;
        EXPECT_EQ(info.indexSource, withIndex ? AviIndexSource::OpenDml : AviIndexSource::Scan);
        EXPECT_EQ(info.riffCount, 2);
        ASSERT_EQ(info.streams.size(), 1u);
        ASSERT_EQ(info.streams[0].chunks.size(), 2u);
        // The same 20 bytes from the list header as in the index entry, so the scan and the index
        // must agree on this position.
        EXPECT_EQ(info.streams[0].chunks[0].offset, movi + 12 + 8);
        EXPECT_EQ(info.streams[0].chunks[1].offset, farFrame);
        EXPECT_EQ(info.streams[0].chunks[1].size, 40u);
    }
}

// A 2 GiB source whose audio standard index claims 2^28 entries: the bytes of the entries are made as they
// are read, so the file is never held; what they say comes from the case.
class CIndexBombSource final : public IByteSource {
public:
    CIndexBombSource(Bytes head, int64_t entriesAt, std::function<void(uint64_t i, uint8_t* entry)> entry)
        : m_head(std::move(head)), m_entriesAt(entriesAt), m_entry(std::move(entry))
    {
    }
    static constexpr int64_t kLength = int64_t{2} << 30;
    int64_t Length() const override { return kLength; }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        if (offset < 0 || static_cast<int64_t>(n) > kLength - offset) return false;
        auto* out = static_cast<uint8_t*>(buf);
        for (size_t i = 0; i < n; ++i) {
            const int64_t at = offset + static_cast<int64_t>(i);
            // The entries claim 2^28 times 8 bytes, 2 GiB from m_entriesAt, so the range reaches
            // past the end of the source. This test comes first, so from m_entriesAt on the made
            // entries stand in place of whatever the head holds there.
            if (at >= m_entriesAt && at < m_entriesAt + (int64_t{8} << 28)) {
                uint8_t e[8];
                m_entry(static_cast<uint64_t>(at - m_entriesAt) / 8, e);
                // Picks one byte out of the entry, so a read may begin or end in the middle of
                // one. The entry is made anew for each byte, which means that the function must
                // give the same result each time for the same i.
                out[i] = e[(at - m_entriesAt) % 8];
            } else {
                out[i] = at < static_cast<int64_t>(m_head.size()) ? m_head[static_cast<size_t>(at)] : 0;
            }
        }
        return true;
    }

private:
    Bytes m_head;
    int64_t m_entriesAt;
    std::function<void(uint64_t, uint8_t*)> m_entry;
};

TEST(AviParser, AnIndexBombGetsTheRealTablesInBoundedMemory)
{
    fixture::Recipe recipe;
    recipe.frames = 20;
    recipe.layout = fixture::Layout::OpenDml;
    recipe.riffLimit = int64_t{1} << 30;  // one RIFF
    Bytes head = fixture::Build(recipe);
    // The RIFF and its movi list run to 2 GiB, zeros after the real chunks; ix01 claims 2^28 entries there.
    const size_t movi = Find(head, "movi") - 8;
    // The outer sizes have to cover the made entries as well; otherwise the bomb would be refused
    // for leaving its list before its entries were looked at.
    Patch32(head, 4, static_cast<uint32_t>(CIndexBombSource::kLength - 8));
    Patch32(head, movi + 4, static_cast<uint32_t>(CIndexBombSource::kLength - static_cast<int64_t>(movi) - 8));
    const size_t ix01 = Find(head, "ix01");
    // 24 fixed bytes plus 2 GiB of entries, 2147483672, still fits the unsigned 32-bit size field.
    Patch32(head, ix01 + 4, static_cast<uint32_t>(24 + (uint64_t{8} << 28)));
    Patch32(head, ix01 + 12, 1u << 28);
    // The base offset is 12 bytes into the chunk's data, so 20 from its id. The cases subtract it
    // so that their entries land on positions they choose in the file.
    const uint64_t base = ReadLe64(&head[ix01 + 20]);
    const int64_t zeros = static_cast<int64_t>(head.size());

    struct Case {
        const char* what;
        // Fills the 8 bytes of entry i: a 32-bit offset from the base, then a 32-bit size.
        std::function<void(uint64_t, uint8_t*)> entry;
    } cases[] = {
        {"empty entries at one offset", [&](uint64_t, uint8_t* e) { WriteLe32(e, static_cast<uint32_t>(zeros - static_cast<int64_t>(base) + 8)); WriteLe32(e + 4, 0); }},
        {"empty entries going forward", [&](uint64_t i, uint8_t* e) { WriteLe32(e, static_cast<uint32_t>(zeros - static_cast<int64_t>(base) + 8 + 8 * static_cast<int64_t>(i))); WriteLe32(e + 4, 0); }},
        {"one-byte entries going forward", [&](uint64_t i, uint8_t* e) { WriteLe32(e, static_cast<uint32_t>(zeros - static_cast<int64_t>(base) + 8 + 10 * static_cast<int64_t>(i))); WriteLe32(e + 4, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The entries begin 32 bytes after the index chunk's id: 8 of header and 24 of fixed
        // fields.
        CIndexBombSource source(head, static_cast<int64_t>(ix01) + 32, c.entry);
        AviFileInfo info;
        ASSERT_EQ(ParseAvi(source, info), AviParseStatus::Ok) << info.damage;
        ASSERT_EQ(info.streams.size(), 2u);
        EXPECT_EQ(info.streams[0].chunks.size(), 20u);
        // The audio table has to come out right although its index is the bomb, so its 20 chunks
        // must be taken from elsewhere in the file.
        EXPECT_EQ(info.streams[1].chunks.size(), 20u);
        EXPECT_FALSE(info.report.empty());
    }
}

// ---- The fixture builder's layouts ---------------------------------------------------------------------

TEST(AviParser, ReadsEveryFixtureLayout)
{
    struct LayoutCase {
        fixture::Layout layout;
        AviIndexSource source;
        bool extents;
    };
    const LayoutCase layouts[] = {
        {fixture::Layout::Avi1Idx1, AviIndexSource::Idx1, false},
        {fixture::Layout::Avi1Idx1Absolute, AviIndexSource::Idx1, false},
        {fixture::Layout::OpenDml, AviIndexSource::OpenDml, true},
        {fixture::Layout::OpenDmlWithIdx1, AviIndexSource::OpenDml, true},
        {fixture::Layout::NoIndex, AviIndexSource::Scan, false},
    };
    for (const LayoutCase& c : layouts) {
        for (const fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
            for (const uint32_t audioRate : {0u, 48000u, 32000u}) {
                for (const bool ffmpegStyle : {false, true}) {
                    // Rate 0 means a file without an audio stream, and that combination is tried
                    // in the plain style only.
                    if (ffmpegStyle && audioRate == 0) continue;
                    fixture::Recipe recipe;
                    recipe.tv = tv;
                    recipe.frames = 6;
                    recipe.audioRate = audioRate;
                    recipe.layout = c.layout;
                    recipe.riffLimit = 300000;  // two frames per RIFF
                    recipe.dvinfo = !ffmpegStyle;
                    recipe.ffmpegStyle = ffmpegStyle;
                    SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(c.layout) << " tv "
                                                      << static_cast<int>(tv) << " audio " << audioRate
                                                      << (ffmpegStyle ? " ffmpeg" : ""));
                    const Bytes file = fixture::Build(recipe);
                    AviFileInfo info;
                    ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
                    EXPECT_FALSE(info.damaged) << info.damage;
                    EXPECT_EQ(info.indexSource, c.source);
                    if (c.extents) {
                        // Six frames at two to a RIFF need at least three of them. Layouts without
                        // extents keep everything in one, whatever the limit says.
                        EXPECT_GE(info.riffCount, 3);
                    } else {
                        EXPECT_EQ(info.riffCount, 1);
                    }
                    ASSERT_EQ(info.streams.size(), audioRate ? 2u : 1u);

                    const AviStreamInfo& v = info.streams[0];
                    EXPECT_EQ(v.rate, fixture::FrameRate(tv));
                    EXPECT_EQ(v.scale, fixture::FrameScale(tv));
                    // 40 bytes of bitmap header, or 72 where the recipe adds the 32-byte dvinfo
                    // tail.
                    ASSERT_EQ(v.format.size(), ffmpegStyle ? 40u : 72u);
                    EXPECT_EQ(ReadLe32(&v.format[20]), ffmpegStyle ? 1036800u : fixture::FrameBytes(tv));
                    ASSERT_EQ(v.chunks.size(), 6u);
                    for (size_t k = 0; k < v.chunks.size(); ++k) {
                        const Bytes frame = fixture::DifFrame(tv, static_cast<int>(k));
                        ASSERT_EQ(v.chunks[k].size, frame.size());
                        ASSERT_TRUE(std::equal(frame.begin(), frame.end(), file.begin() + v.chunks[k].offset))
                            << "frame " << k;
                    }
                    if (!audioRate) continue;
                    Bytes audio;
                    for (const AviChunkRef& r : info.streams[1].chunks) {
                        // Takes the last chunk out by its address, which works because the loop
                        // runs over references into the table. That chunk holds whatever is left
                        // over and may be shorter.
                        if (ffmpegStyle && &r != &info.streams[1].chunks.back()) {
                            EXPECT_EQ(r.size, 4096u);
                        }
                        audio.insert(audio.end(), file.begin() + r.offset, file.begin() + r.offset + r.size);
                    }
                    // The chunks are joined before they are compared, so the test does not depend
                    // on how the audio was divided, only on its bytes being complete and in order.
                    EXPECT_EQ(audio, fixture::AudioBytes(recipe));
                }
            }
        }
    }
}

// The tables of a damaged fixture against those of the same recipe undamaged: every chunk, at its offset.
void ExpectSameChunks(const AviFileInfo& got, const AviFileInfo& sound)
{
    // Compares offset, size and the repeat mark, but not the key flag. An ASSERT that fails here
    // returns to the caller, which goes on with its own checks.
    ASSERT_EQ(got.streams.size(), sound.streams.size());
    for (size_t s = 0; s < got.streams.size(); ++s) {
        const auto& a = got.streams[s].chunks;
        const auto& b = sound.streams[s].chunks;
        ASSERT_EQ(a.size(), b.size()) << "stream " << s;
        for (size_t k = 0; k < a.size(); ++k) {
            ASSERT_TRUE(a[k].offset == b[k].offset && a[k].size == b[k].size && a[k].repeated == b[k].repeated)
                << "stream " << s << " chunk " << k;
            // While the tables are built an entry may stand for several empty chunks in a row.
            // Once the parser returns, each entry must stand for one chunk, so a reader can take
            // its index as the frame number.
            ASSERT_EQ(a[k].emptyRun, 1u) << "finished tables hold no runs";
        }
    }
}

// A stream whose strh or strf is damaged is rebuilt from what its chunks make plain: DV frames from their
// DIF header, PCM audio from its bytes against the video's frames (or from its strf, when that is whole).
TEST(AviParser, DamagedStreamHeadersAreRecoveredFromTheirChunks)
{
    using fixture::HeaderDamage;
    struct Case {
        HeaderDamage damage;
        int stream;
        const char* source;  // how the report says it was recovered; nullptr: read as it stands
    };
    const Case cases[] = {
        {HeaderDamage::StrfPastList, 1, "from its chunks"},
        {HeaderDamage::StrfId, 1, "from its chunks"},
        {HeaderDamage::StrlTooSmall, 1, "from its chunks"},
        {HeaderDamage::StrhId, 1, "from its format"},
        {HeaderDamage::StrlId, 1, nullptr},
        {HeaderDamage::ListId, 1, nullptr},
        {HeaderDamage::StrfPastList, 0, "from its frames"},
        {HeaderDamage::StrfId, 0, "from its frames"},
        {HeaderDamage::StrlTooSmall, 0, "from its frames"},
        {HeaderDamage::StrhId, 0, "from its frames"},
        {HeaderDamage::StrlId, 0, nullptr},
        {HeaderDamage::ListId, 0, nullptr},
    };
    for (const Case& c : cases) {
        for (const fixture::Layout layout :
             {fixture::Layout::Avi1Idx1, fixture::Layout::OpenDml, fixture::Layout::NoIndex}) {
            for (const fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
                for (const uint32_t rate : {48000u, 44100u, 32000u}) {
                    // The audio rate has no bearing on how a video header is recovered, so the
                    // damaged video stream is tried with one rate.
                    if (c.stream == 0 && rate != 48000) continue;
                    fixture::Recipe recipe;
                    recipe.tv = tv;
                    recipe.frames = 12;
                    recipe.audioRate = rate;
                    recipe.layout = layout;
                    // Twelve DV frames are far more than 600000 bytes, so the OpenDML file is
                    // spread over several RIFFs.
                    recipe.riffLimit = 600000;
                    // Must be built before the damage is set on the same recipe. It supplies the
                    // tables that the damaged file is measured against.
                    const Bytes soundFile = fixture::Build(recipe);
                    recipe.headerDamage = c.damage;
                    recipe.headerStream = c.stream;
                    SCOPED_TRACE(testing::Message()
                                 << "damage " << static_cast<int>(c.damage) << " stream " << c.stream << " layout "
                                 << static_cast<int>(layout) << " tv " << static_cast<int>(tv) << " audio " << rate);
                    const Bytes file = fixture::Build(recipe);
                    AviFileInfo sound, info;
                    ASSERT_EQ(Parse(soundFile, sound), AviParseStatus::Ok);
                    ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
                    EXPECT_TRUE(info.damaged);
                    EXPECT_EQ(info.lostChunks, 0);
                    ExpectSameChunks(info, sound);

                    const AviStreamInfo& st = info.streams[static_cast<size_t>(c.stream)];
                    const std::string kind = c.stream == 0 ? "video stream 0" : "audio stream 1";
                    const bool pal = tv == fixture::Tv::Pal;
                    const std::string what = c.stream == 0
                                                 ? (pal ? "PAL DV (720x576, 25 fps)" : "NTSC DV (720x480, 29.97 fps)")
                                                 : std::to_string(rate) + " Hz 16-bit stereo PCM";
                    // With a source the report names the recovered format and what it was
                    // recovered from. Without one the header was readable under a wrong list name,
                    // and the report quotes that name.
                    const std::string expected =
                        c.source ? kind + ": header damaged, recovered as " + what + " " + c.source
                                 : kind + ": header damaged ('" + (c.damage == HeaderDamage::StrlId ? "Strl" : "LIsT") +
                                       "' for its stream list), read as it stands";
                    EXPECT_NE(EnglishWords(info.report).find(expected), std::string::npos) << EnglishWords(info.report);
                    // A stream whose list merely has a wrong id or type is read from its own
                    // header, so it does not count as recovered even though the file counts as
                    // damaged.
                    EXPECT_EQ(st.headerRecovered, c.source != nullptr);
                    // What the splitter builds its media types from.
                    if (c.stream == 0) {
                        EXPECT_EQ(st.fccType, MakeFourcc("vids"));
                        EXPECT_EQ(st.rate, fixture::FrameRate(tv));
                        EXPECT_EQ(st.scale, fixture::FrameScale(tv));
                        ASSERT_GE(st.format.size(), 40u);
                        EXPECT_EQ(ReadLe32(&st.format[4]), 720u);
                        EXPECT_EQ(ReadLe32(&st.format[8]), pal ? 576u : 480u);
                        EXPECT_EQ(ReadLe32(&st.format[16]), MakeFourcc("dvsd"));
                        EXPECT_EQ(ReadLe32(&st.format[20]), fixture::FrameBytes(tv));
                    } else {
                        EXPECT_EQ(st.fccType, MakeFourcc("auds"));
                        // Rate over scale gives blocks per second, with the 4-byte block as the
                        // scale: 48000 * 4 / 4 = 48000. The streams read as they stand must show
                        // the same pair.
                        EXPECT_EQ(st.scale, 4u);
                        EXPECT_EQ(st.rate, rate * 4);
                        ASSERT_GE(st.format.size(), 16u);
                        EXPECT_EQ(ReadLe16(&st.format[0]), 1);
                        EXPECT_EQ(ReadLe16(&st.format[2]), 2);
                        EXPECT_EQ(ReadLe32(&st.format[4]), rate);
                        EXPECT_EQ(ReadLe32(&st.format[8]), rate * 4);
                        EXPECT_EQ(ReadLe16(&st.format[12]), 4);
                        EXPECT_EQ(ReadLe16(&st.format[14]), 16);
                    }
                }
            }
        }
    }
}

// With both strh and strf unreadable nothing in the header says what the stream is: its chunk ids do.
TEST(AviParser, AStreamWithNoReadableHeaderIsToldByItsChunkIds)
{
    for (const int stream : {0, 1}) {
        SCOPED_TRACE(stream);
        fixture::Recipe recipe;
        recipe.frames = 12;
        const Bytes soundFile = fixture::Build(recipe);
        recipe.headerDamage = fixture::HeaderDamage::StrhId;
        recipe.headerStream = stream;
        Bytes file = fixture::Build(recipe);
        // The builder damages the strh and this line the strf of the same stream. The search
        // starts at that stream's list, since otherwise the audio round would hit the video's
        // strf.
        file[Find(file, "strf", StrlOf(file, stream).first)] = 'S';
        AviFileInfo sound, info;
        ASSERT_EQ(Parse(soundFile, sound), AviParseStatus::Ok);
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        ExpectSameChunks(info, sound);
        const std::string said =
            stream == 0 ? "video stream 0: header damaged, recovered as PAL DV (720x576, 25 fps) from its frames"
                        : "audio stream 1: header damaged, recovered as 48000 Hz 16-bit stereo PCM from its chunks";
        EXPECT_NE(EnglishWords(info.report).find(said), std::string::npos) << EnglishWords(info.report);
    }
}

// In a DV stream the frames of the other TV system cannot be converted: the frame before each stands in,
// they count as lost and the report says how many and from where; the frames of the file's own system stay.
TEST(AviParser, FramesOfTheOtherTvSystemAreNamedAndStoodInFor)
{
    for (const fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        for (const fixture::Layout layout : {fixture::Layout::Avi1Idx1, fixture::Layout::NoIndex}) {
            SCOPED_TRACE(testing::Message() << "tv " << static_cast<int>(tv) << " layout " << static_cast<int>(layout));
            fixture::Recipe recipe;
            recipe.tv = tv;
            recipe.frames = 20;
            recipe.layout = layout;
            recipe.otherTvFrames = 3;
            recipe.otherTvAt = 8;
            const Bytes file = fixture::Build(recipe);
            AviFileInfo info;
            ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
            EXPECT_EQ(info.otherSystemFrames, 3);
            EXPECT_EQ(info.lostChunks, 3);
            EXPECT_EQ(info.repeatedFrames, 0);
            const std::string other = tv == fixture::Tv::Pal ? "NTSC" : "PAL";
            EXPECT_NE(EnglishWords(info.report)
                          .find("3 frames of the other TV system (" + other + ") from frame 8 are not converted"),
                      std::string::npos)
                << EnglishWords(info.report);
            const auto& frames = info.streams[0].chunks;
            ASSERT_EQ(frames.size(), 20u);
            for (size_t k = 0; k < frames.size(); ++k) {
                const bool foreign = k >= 8 && k < 11;
                EXPECT_EQ(frames[k].repeated, foreign) << k;
                EXPECT_EQ(frames[k].size, fixture::FrameBytes(tv)) << k;
                if (foreign) {
                    EXPECT_EQ(frames[k].offset, frames[7].offset) << k;
                }
            }
            // What the target gains when frames of one size replace frames of another. With 144000
            // bytes for PAL and 120000 for NTSC it is 3 * 24000 = 72000 in a PAL file and -72000
            // in an NTSC one; the int64_t keeps the subtraction signed.
            EXPECT_EQ(info.targetGrowth,
                      3 * (int64_t{fixture::FrameBytes(tv)} - fixture::FrameBytes(fixture::FrameTv(recipe, 8))));
        }
    }
}

// Up to a second of empty chunks in a row are dropped frames that repeat the frame before them; one more
// and they are a gap, left out: a flood of empty chunks never turns into seconds of one frame.
TEST(AviParser, MoreThanASecondOfEmptyChunksIsAGapNotRepeatedFrames)
{
    struct Case {
        fixture::Tv tv;
        int empty;
        bool gap;
    };
    // Each pair sits on both sides of the limit: one second is 25 frames in PAL and 30 in NTSC.
    const Case cases[] = {{fixture::Tv::Pal, 25, false},
                          {fixture::Tv::Pal, 26, true},
                          {fixture::Tv::Ntsc, 30, false},
                          {fixture::Tv::Ntsc, 31, true}};
    for (const Case& c : cases) {
        for (const fixture::Layout layout :
             {fixture::Layout::Avi1Idx1, fixture::Layout::OpenDml, fixture::Layout::NoIndex}) {
            SCOPED_TRACE(testing::Message() << "tv " << static_cast<int>(c.tv) << " empty " << c.empty << " layout "
                                            << static_cast<int>(layout));
            fixture::Recipe recipe;
            recipe.tv = c.tv;
            recipe.frames = 10;
            recipe.layout = layout;
            recipe.emptyFlood = c.empty;
            recipe.floodAt = 5;
            const Bytes file = fixture::Build(recipe);
            AviFileInfo info;
            ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
            const auto& frames = info.streams[0].chunks;
            // In PAL, 25 empty chunks give 10 + 25 = 35 entries, and one chunk more brings the
            // table back to the 10 real frames.
            ASSERT_EQ(frames.size(), c.gap ? 10u : 10u + static_cast<size_t>(c.empty));
            EXPECT_EQ(info.gapFrames, c.gap ? c.empty : 0);
            EXPECT_EQ(info.repeatedFrames, c.gap ? 0 : c.empty);
            EXPECT_EQ(info.gapAudioBytes, 0);
            EXPECT_EQ(info.lostChunks, 0);
            const std::string said = c.gap ? std::to_string(c.empty) + " empty chunks from frame 5: a gap, not repeated"
                                           : std::to_string(c.empty) + " dropped frames repeat the frame before them";
            EXPECT_NE(EnglishWords(info.report).find(said), std::string::npos) << EnglishWords(info.report);
            // A gap saves the 8-byte header of each empty chunk, so 26 of them give -208. A repeat
            // is written out as a whole frame, so the target grows by a full frame for each.
            EXPECT_EQ(info.targetGrowth, c.gap ? -8 * c.empty : int64_t{c.empty} * fixture::FrameBytes(c.tv));
            // The real frames in order; a repeat reads frame 4 again.
            size_t real = 0;
            for (size_t k = 0; k < frames.size(); ++k) {
                if (frames[k].repeated) {
                    // The empty chunks start at frame 5, so frame 4 is the last one with data
                    // before them. Position 4 is the same in both tables, since nothing was
                    // inserted ahead of it.
                    EXPECT_EQ(frames[k].offset, frames[4].offset) << k;
                    continue;
                }
                // The counter moves on for real frames alone, so it numbers them as if the repeats
                // were not in the table.
                const Bytes frame = fixture::DifFrame(c.tv, static_cast<int>(real++));
                ASSERT_TRUE(std::equal(frame.begin(), frame.end(), file.begin() + frames[k].offset)) << k;
            }
            EXPECT_EQ(real, 10u);
            Bytes audio;
            for (const AviChunkRef& r : info.streams[1].chunks)
                audio.insert(audio.end(), file.begin() + r.offset, file.begin() + r.offset + r.size);
            // The audio must come through complete in both outcomes; neither a gap nor a repeat
            // may cost or move any of it.
            EXPECT_EQ(audio, fixture::AudioBytes(recipe));
        }
    }
}

// Audio inside a gap is never dropped; followed by frames it would play under them, so the report says the
// sound after the gap runs late, and no conversion is whole. At the end of the file nothing plays after it.
TEST(AviParser, AudioInsideAGapIsKeptAndSaidToRunLate)
{
    for (const bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "at the end" : "between frames");
        fixture::Recipe recipe;
        recipe.frames = 10;
        // Fifty empty chunks at 25 frames per second are the 2.0 s that the report names, well
        // over the one-second limit.
        recipe.emptyFlood = 50;
        recipe.floodAt = atEnd ? -1 : 5;
        recipe.floodAudio = true;
        const Bytes file = fixture::Build(recipe);
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        EXPECT_EQ(info.streams[0].chunks.size(), 10u);
        EXPECT_EQ(info.gapFrames, 50);
        // Each empty frame comes with 7680 bytes of sound: 50 * 7680 = 384000 bytes, which at
        // 192000 bytes per second is 2.0 s. At the end of the file no frame follows that could be
        // out of step, so the count stays 0.
        EXPECT_EQ(info.gapAudioBytes, atEnd ? 0 : 50 * 7680);
        EXPECT_EQ(EnglishWords(info.report).find("late") != std::string::npos, !atEnd) << EnglishWords(info.report);
        if (!atEnd) {
            EXPECT_NE(EnglishWords(info.report)
                          .find("the audio inside it (2.0 s) is kept, so the sound after it runs 2.0 s late"),
                      std::string::npos)
                << EnglishWords(info.report);
        }
        Bytes audio;
        for (const AviChunkRef& r : info.streams[1].chunks)
            audio.insert(audio.end(), file.begin() + r.offset, file.begin() + r.offset + r.size);
        // Kept means that the sound inside the gap is in the stream's table too, at its place
        // between the sound before and after.
        EXPECT_EQ(audio, fixture::AudioBytes(recipe));
    }
}

// A flood of empty chunks is read in blocks and held as counts while the tables are built: whatever index
// describes it, a few hundred thousand of them take a few hundred reads and leave the real frames' table.
TEST(AviParser, AFloodOfEmptyChunksIsReadInBlocksAndLeavesTheRealFramesTable)
{
    for (const fixture::Layout layout :
         {fixture::Layout::NoIndex, fixture::Layout::Avi1Idx1, fixture::Layout::OpenDml}) {
        SCOPED_TRACE(static_cast<int>(layout));
        fixture::Recipe recipe;
        recipe.frames = 10;
        recipe.layout = layout;
        // A limit of 1 GiB keeps the whole flood in one RIFF.
        recipe.riffLimit = int64_t{1} << 30;
        recipe.emptyFlood = 300000;
        const Bytes file = fixture::Build(recipe);
        CCountingSource source(file);
        AviFileInfo info;
        AviParseOptions one;
        // One walk on one thread: calls then counts a single pass, and the source's plain counters
        // are not touched from two threads.
        one.scanThreads = 1;
        ASSERT_EQ(ParseAvi(source, info, one), AviParseStatus::Ok) << info.damage;
        // The flood is at the end, so frames 0 to 9 are the whole table and the gap is reported
        // from frame 10.
        ASSERT_EQ(info.streams[0].chunks.size(), 10u);
        EXPECT_EQ(info.streams[1].chunks.size(), 10u);
        EXPECT_EQ(info.gapFrames, 300000);
        EXPECT_EQ(info.repeatedFrames, 0);
        EXPECT_NE(EnglishWords(info.report).find("300000 empty chunks from frame 10: a gap, not repeated"),
                  std::string::npos)
            << EnglishWords(info.report);
        // One read per chunk header would be 300,000.
        EXPECT_LT(source.calls, 1000);
    }
}

// A capture that stopped early: whatever index it has, the table ends at the last whole chunk.
TEST(AviParser, ReadsTruncatedFixtures)
{
    for (const fixture::Layout layout :
         {fixture::Layout::Avi1Idx1, fixture::Layout::OpenDml, fixture::Layout::NoIndex}) {
        fixture::Recipe recipe;
        recipe.frames = 6;
        recipe.layout = layout;
        recipe.riffLimit = 300000;
        // The full length is needed first to place the cut at two thirds of it; the second build
        // is the same recipe, now cut.
        const int64_t full = static_cast<int64_t>(fixture::Build(recipe).size());
        recipe.truncateAt = full * 2 / 3;
        const Bytes file = fixture::Build(recipe);
        ASSERT_EQ(static_cast<int64_t>(file.size()), recipe.truncateAt);
        AviFileInfo info;
        ASSERT_EQ(Parse(file, info), AviParseStatus::Ok) << info.damage;
        EXPECT_TRUE(info.damaged);
        const auto& chunks = info.streams[0].chunks;
        EXPECT_LT(chunks.size(), 6u);
        for (size_t k = 0; k < chunks.size(); ++k) {
            const Bytes frame = fixture::DifFrame(recipe.tv, static_cast<int>(k));
            ASSERT_LE(chunks[k].offset + chunks[k].size, recipe.truncateAt);
            // The frames that remain must be the first ones in order and complete, so the cut may
            // cost frames at the end but not alter those before it.
            ASSERT_TRUE(std::equal(frame.begin(), frame.end(), file.begin() + chunks[k].offset)) << "frame " << k;
        }
    }
}

}  // namespace

// A source over bytes that counts its reads and notes which threads made them.
class CThreadNotingSource final : public IByteSource {
public:
    explicit CThreadNotingSource(const Bytes& bytes) : m_inner(bytes) {}
    int64_t Length() const override { return m_inner.Length(); }
    bool ReadAt(int64_t offset, void* buf, size_t n) override
    {
        {
            // The lock covers the notes and is released before the read itself, so reads on
            // different threads really run side by side.
            const std::lock_guard<std::mutex> lock(m_lock);
            m_readers.insert(std::this_thread::get_id());
            ++m_calls;
        }
        return m_inner.ReadAt(offset, buf, n);
    }
    // Tells the parser that several threads may read at once. The walk in regions depends on this
    // answer, and the tests below expect more than one reader.
    bool ConcurrentReads() const override { return true; }
    // Reads the set without the lock, so it is to be called once ParseAvi has returned and no
    // thread is reading any more.
    size_t Readers() const { return m_readers.size(); }
    size_t Calls() const { return m_calls; }

private:
    CMemoryByteSource m_inner;
    std::mutex m_lock;
    std::set<std::thread::id> m_readers;
    size_t m_calls = 0;
};

// The movi scan walked in regions side by side gives exactly what one walk gives (tables, counts, the report
// and the first damage): for every fault of the fixture builder in every AVI layout, whole and cut short, and
// for a file without index whose chunk headers are overwritten here and there with ones that look right or
// claim too much, so that regions begin off the chain of chunks, at a broken chunk, or inside 'rec' data;
// regions that begin inside 'rec ' lists join the one walk after a chunk or two, so none is walked twice.
TEST(AviParser, TheScanInRegionsGivesTheTablesOfOneWalk)
{
    using fixture::Fault;
    using fixture::Layout;
    AviParseOptions one;
    one.scanThreads = 1;
    struct Reads {
        size_t threads = 0;  // of the walk in regions
        size_t regioned = 0;
        size_t plain = 0;
    };
    // Parses the same bytes twice, on one thread and in regions, and compares what comes out. It
    // returns a value, so it uses EXPECT throughout: an ASSERT can return only from a void
    // function.
    auto expectSame = [&](const Bytes& file, int64_t regionBytes) -> Reads {
        AviFileInfo plain;
        CThreadNotingSource plainSource(file);
        const AviParseStatus plainStatus = ParseAvi(plainSource, plain, one);
        AviParseOptions regions;
        regions.scanThreads = 4;
        regions.scanRegionBytes = regionBytes;
        CThreadNotingSource source(file);
        AviFileInfo fast;
        EXPECT_EQ(ParseAvi(source, fast, regions), plainStatus);
        EXPECT_EQ(fast.indexSource, plain.indexSource);
        EXPECT_EQ(fast.damaged, plain.damaged);
        // The texts are compared in full as well. Regions may meet faults in another order than
        // one walk does, yet the first damage named has to be the first in the file.
        EXPECT_EQ(fast.damage, plain.damage);
        EXPECT_EQ(fast.report, plain.report);
        EXPECT_EQ(fast.recoveredChunks, plain.recoveredChunks);
        EXPECT_EQ(fast.repeatedFrames, plain.repeatedFrames);
        EXPECT_EQ(fast.lostChunks, plain.lostChunks);
        EXPECT_EQ(fast.streams.size(), plain.streams.size());
        // The loops stop at the shorter side, because after a failed EXPECT the code runs on and
        // the tables may differ in length.
        for (size_t s = 0; s < std::min(fast.streams.size(), plain.streams.size()); ++s) {
            const auto& a = fast.streams[s].chunks;
            const auto& b = plain.streams[s].chunks;
            EXPECT_EQ(a.size(), b.size()) << "stream " << s;
            for (size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
                EXPECT_TRUE(a[k].offset == b[k].offset && a[k].size == b[k].size && a[k].keyframe == b[k].keyframe &&
                            a[k].repeated == b[k].repeated)
                    << "stream " << s << " chunk " << k << ": " << a[k].offset << "+" << a[k].size << " against "
                    << b[k].offset << "+" << b[k].size;
            }
        }
        return {source.Readers(), source.Calls(), plainSource.Calls()};
    };

    const Fault faults[] = {Fault::None,         Fault::EntryOffset,  Fault::EntrySize,        Fault::EntryIntoHeaders,
                            Fault::EntryMidFrame, Fault::EntryPastEnd, Fault::EmptyChunk,       Fault::ShortChunk,
                            Fault::WrappedRiff,   Fault::IndexBomb,    Fault::AbsurdBlockAlign, Fault::ContradictedHeader,
                            Fault::BrokenChunkSize};
    const Layout layouts[] = {Layout::Avi1Idx1, Layout::Avi1Idx1Absolute, Layout::OpenDml, Layout::OpenDmlWithIdx1,
                              Layout::NoIndex, Layout::Type1};
    for (const Layout layout : layouts) {
        for (const Fault fault : faults) {
            fixture::Recipe recipe;
            recipe.frames = 10;
            recipe.layout = layout;
            recipe.fault = fault;
            recipe.faultFrame = 6;
            recipe.sizeWrap = 1 << 20;
            recipe.riffLimit = 1 << 20;
            const Bytes whole = fixture::Build(recipe);
            ASSERT_FALSE(whole.empty());
            // Each file is taken whole and cut short, so a fault at frame 6 of 10 can meet a
            // missing end in the same file.
            for (const size_t cut : {whole.size(), whole.size() * 2 / 3 + 7}) {
                SCOPED_TRACE(testing::Message() << "layout " << static_cast<int>(layout) << " fault "
                                                << static_cast<int>(fault) << " cut at " << cut);
                const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
                // The first size makes many small regions that begin inside frames. The second is
                // odd, while chunks start on even offsets, so region borders do not keep step with
                // the chunks.
                for (const int64_t regionBytes : {4096, 300001}) {
                    const Reads reads = expectSame(file, regionBytes);
                    // Threads are demanded only where the movi list has to be scanned, where the
                    // regions are small enough to give many, and where the machine has more than
                    // one processor to offer.
                    if (layout == Layout::NoIndex && regionBytes == 4096 && std::thread::hardware_concurrency() > 1) {
                        EXPECT_GT(reads.threads, 1u);  // the regions were walked by threads of their own
                    }
                }
            }
        }
    }

    fixture::Recipe recipe;
    recipe.frames = 10;
    recipe.layout = Layout::NoIndex;
    const Bytes sound = fixture::Build(recipe);
    AviFileInfo soundInfo;
    ASSERT_EQ(Parse(sound, soundInfo), AviParseStatus::Ok);
    // A fixed start gives the same files in each run, so a failing round can be repeated. The
    // arithmetic is unsigned, so its overflow wraps in a defined way.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    Bytes pair;  // two chunks that look right
    // 32 bytes in all: an audio chunk of 8 + 16 bytes, then the header of a video chunk that
    // claims 144000 bytes and has none of its own. The last four bytes are that second size, which
    // a later test overwrites.
    PutFcc(pair, "01wb"), Put32(pair, 16), pair.resize(pair.size() + 16), PutFcc(pair, "00dc"), Put32(pair, 144000);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes file = sound;
        // A frame that became a JUNK chunk holding such a pair: the walk skips it whole, a region may begin in it.
        const AviChunkRef& frame = soundInfo.streams[0].chunks[next() % soundInfo.streams[0].chunks.size()];
        // Replaces just the id, 8 bytes before the data, and keeps the size. The chain of chunks
        // therefore stays whole for a walk that starts at the front.
        std::copy_n("JUNK", 4, file.begin() + (frame.offset - 8));
        // Places the pair at an even distance of 0 to 1022 bytes into the frame, since chunks
        // begin on even offsets and an odd place would not pass for one.
        std::copy(pair.begin(), pair.end(), file.begin() + frame.offset + 2 * (next() % 512));
        for (int k = 0; k < 6; ++k) {
            // Gives an even position with at least 10 bytes behind it, enough for a plain 8-byte
            // header.
            const size_t at = 2 * (next() % (file.size() / 2 - 4));
            Bytes header;
            // The choices are a right-looking frame, an audio chunk of random size, a frame that
            // claims nearly 2 GiB, a rec list of random size and the pair from above.
            switch (next() % 5) {
                case 0: PutFcc(header, "00dc"), Put32(header, 144000); break;
                case 1: PutFcc(header, "01wb"), Put32(header, next() % 10000); break;
                case 2: PutFcc(header, "00dc"), Put32(header, 0x7FFFFFF0); break;
                case 3: PutFcc(header, "LIST"), Put32(header, next() % 400000), PutFcc(header, "rec "); break;
                default: header = pair; break;  // inside a frame: a region may begin there
            }
            // The rec header has 12 bytes and the pair 32, which can be more than is left behind
            // the chosen position, so the copy is cut at the end of the file.
            std::copy(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(std::min(header.size(), file.size() - at)),
                      file.begin() + static_cast<std::ptrdiff_t>(at));
        }
        for (const int64_t regionBytes : {4096, 40000}) expectSame(file, regionBytes);
    }
    // Such a pair in the last frame but one whose second chunk runs past the movi list: a region that begins
    // there finds damage the one walk never sees before it comes onto the chain of chunks.
    Bytes late = sound;
    const AviChunkRef& frame = soundInfo.streams[0].chunks[soundInfo.streams[0].chunks.size() - 2];
    std::copy(pair.begin(), pair.end(), late.begin() + frame.offset + 100000);
    // The second size field of the pair is in its last four bytes. From there to the end of the
    // list are the rest of this frame and one more, some 200 KB, so a claim of 1000000 runs past
    // it.
    Patch32(late, static_cast<size_t>(frame.offset) + 100000 + pair.size() - 4, 1000000);
    for (const int64_t regionBytes : {4096, 40000, 100000}) expectSame(late, regionBytes);
    // A block of zeros between two chunks, or zeros and what is left of a chunk: regions begin inside it.
    for (const bool remains : {false, true}) {
        SCOPED_TRACE(remains ? "zeros and what is left of a chunk" : "zeros between two chunks");
        Bytes zeros = sound;
        Bytes block(100000, 0);
        if (remains) block.insert(block.end(), 1000, 0x55);
        // The block goes in front of the header of audio chunk 5, 8 bytes before its data, so it
        // lies between two whole chunks.
        const auto at = static_cast<std::ptrdiff_t>(soundInfo.streams[1].chunks[5].offset - 8);
        zeros.insert(zeros.begin() + at, block.begin(), block.end());
        const size_t movi = Find(zeros, "movi") - 8;
        // The RIFF and the movi list grow by the bytes inserted, which keeps the chunks behind the
        // block inside both. The file then has no fault but the block itself.
        Patch32(zeros, 4, ReadLe32(&zeros[4]) + static_cast<uint32_t>(block.size()));
        Patch32(zeros, movi + 4, ReadLe32(&zeros[movi + 4]) + static_cast<uint32_t>(block.size()));
        for (const int64_t regionBytes : {4096, 40000}) expectSame(zeros, regionBytes);
        AviFileInfo info;
        ASSERT_EQ(Parse(zeros, info), AviParseStatus::Ok);
        EXPECT_EQ(info.streams[0].chunks.size(), 10u);
        // Pure zeros lose nothing; the 1000 bytes of 0x55 behind them count as one chunk. The
        // frames are complete in both rounds.
        EXPECT_EQ(info.lostChunks, remains ? 1 : 0);
    }

    // Three thousand rec lists of one audio and one video chunk each, so with regions of 4096
    // bytes nearly every border falls inside a list or a chunk.
    Movie recs = MakeMovie(1, 3000);
    recs.idx1 = Idx1::None;
    recs.rec = true;
    const Reads reads = expectSame(Build(recs), 4096);
    if (std::thread::hardware_concurrency() > 1) {
        // Allows a quarter more reads than the single walk for finding the chain at each border.
        // Walking the regions and then the list again would take about twice as many.
        EXPECT_LT(reads.regioned, reads.plain * 5 / 4) << reads.plain;
    }
}
