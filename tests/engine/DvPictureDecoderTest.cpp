// The DV module's picture decoder through its factory, on the fixture builder's frames: the size and the
// colour of the picture at each scale in both systems, its display shape from the packs, bytes that are no
// whole 25 Mbps frame failing with nothing, and decoders on threads of their own at the same time.
#include "platform/dvaudio/DvAudioModule.h"
#include "tests/fixtures/FixtureBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace {

using fixture::Tv;

constexpr DvPictureScale kScales[] = {DvPictureScale::Half, DvPictureScale::Quarter, DvPictureScale::Eighth};
// The VAUX source pack of a frame's first sequence, whose STYPE names the DV system.
constexpr size_t kVauxSourceStype = 5 * 80 + 48 + 3;

std::unique_ptr<IDvPictureDecoder> MakeDecoder()
{
    std::string why;
    std::unique_ptr<IDvPictureDecoder> decoder = DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE)(&why);
    EXPECT_NE(decoder, nullptr) << why;
    return decoder;
}

struct Rgb {
    int r, g, b;
};

// Studio-range Y'CbCr (ITU-R BT.601, as DV carries it) in full-range RGB, as a player shows it.
Rgb RgbOf(int y, int cb, int cr)
{
    const double l = 1.164 * (y - 16);
    auto clip = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0))); };
    return {clip(l + 1.596 * (cr - 128)), clip(l - 0.392 * (cb - 128) - 0.813 * (cr - 128)),
            clip(l + 2.017 * (cb - 128))};
}

testing::AssertionResult EveryPixelIs(const DvPicture& p, Rgb want, int tolerance)
{
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint8_t* px = p.rgb.data() + y * p.stride + x * 3;
            if (std::abs(px[0] - want.r) > tolerance || std::abs(px[1] - want.g) > tolerance ||
                std::abs(px[2] - want.b) > tolerance)
                return testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int{px[0]} << "," << int{px[1]} << "," << int{px[2]}
                       << ", not " << want.r << "," << want.g << "," << want.b;
        }
    return testing::AssertionSuccess();
}

testing::AssertionResult IsEmpty(const DvPicture& p)
{
    if (p.width == 0 && p.height == 0 && p.stride == 0 && p.rgb.empty() && p.system == DvSystem::None)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "a picture of " << p.width << " x " << p.height << ", " << p.rgb.size()
                                       << " bytes";
}

TEST(DvPictureDecoder, AOneColourFrameDecodesAtEachScaleToItsSizeAndColour)
{
    std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
    ASSERT_NE(decoder, nullptr);
    struct Colour {
        uint8_t y, cb, cr;
    } colours[] = {{100, 150, 110}, {180, 60, 200}, {40, 128, 128}};
    for (const Tv tv : {Tv::Pal, Tv::Ntsc})
        for (const Colour& c : colours) {
            const std::vector<uint8_t> frame = fixture::DvFrameOfColour(tv, c.y, c.cb, c.cr);
            for (const DvPictureScale scale : kScales) {
                const uint32_t factor = static_cast<uint32_t>(scale);
                SCOPED_TRACE(testing::Message() << (tv == Tv::Pal ? "PAL" : "NTSC") << " 1/" << factor << " Y "
                                                << int{c.y} << " Cb " << int{c.cb} << " Cr " << int{c.cr});
                DvPicture picture;
                ASSERT_TRUE(decoder->DecodeFrame(frame.data(), frame.size(), scale, picture));
                EXPECT_EQ(picture.width, 720 / factor);
                EXPECT_EQ(picture.height, (tv == Tv::Pal ? 576 : 480) / factor);
                EXPECT_EQ(picture.stride, (picture.width * 3 + 3) / 4 * 4);
                EXPECT_EQ(picture.rgb.size(), picture.stride * picture.height);
                EXPECT_EQ(picture.system, tv == Tv::Pal ? DvSystem::Sd625 : DvSystem::Sd525);
                EXPECT_EQ(picture.display, DvDisplayMode::Normal4x3);
                EXPECT_TRUE(EveryPixelIs(picture, RgbOf(c.y, c.cb, c.cr), 3));
            }
        }
}

// The fixture builder's frames as sources carry them, with audio and packs: their pictures (noise, as
// their video blocks are) decode at the size of their system, in the shape their VAUX says.
TEST(DvPictureDecoder, FramesWithAudioAndPacksDecodeInTheShapeTheirPacksSay)
{
    std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
    ASSERT_NE(decoder, nullptr);
    struct Case {
        const char* what;
        Tv tv;
        bool wide;
        bool noPacks;
        DvDisplayMode display;
    } cases[] = {
        {"PAL 4:3", Tv::Pal, false, false, DvDisplayMode::Normal4x3},
        {"PAL 16:9", Tv::Pal, true, false, DvDisplayMode::Wide16x9},
        {"NTSC 16:9", Tv::Ntsc, true, false, DvDisplayMode::Wide16x9},
        {"NTSC without packs", Tv::Ntsc, false, true, DvDisplayMode::Normal4x3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe;
        recipe.layout = fixture::Layout::RawDv;
        recipe.tv = c.tv;
        recipe.frames = 2;
        recipe.packs = [&c](int) {
            fixture::FramePacks packs;
            packs.wide = c.wide;
            packs.noPacks = c.noPacks;
            return packs;
        };
        const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, 1);
        DvPicture picture;
        ASSERT_TRUE(decoder->DecodeFrame(frame.data(), frame.size(), DvPictureScale::Quarter, picture));
        EXPECT_EQ(picture.width, 180u);
        EXPECT_EQ(picture.height, c.tv == Tv::Pal ? 144u : 120u);
        EXPECT_EQ(picture.display, c.display);
    }
}

TEST(DvPictureDecoder, BytesThatAreNoWholeFrameFailWithAnEmptyPicture)
{
    std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
    ASSERT_NE(decoder, nullptr);
    const std::vector<uint8_t> pal = fixture::DvFrameOfColour(Tv::Pal, 100, 150, 110);
    const std::vector<uint8_t> ntsc = fixture::DvFrameOfColour(Tv::Ntsc, 100, 150, 110);
    std::vector<uint8_t> dv50 = pal;
    dv50[kVauxSourceStype] = static_cast<uint8_t>((dv50[kVauxSourceStype] & 0xE0) | 0x04);
    std::vector<uint8_t> noise(144000);
    uint32_t state = 12345;
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    std::vector<uint8_t> bodyOnly = pal;  // the lead blocks of the first sequence are gone
    std::fill(bodyOnly.begin(), bodyOnly.begin() + 480, uint8_t{0});
    const std::vector<uint8_t> zeros(144000, 0), ones(144000, 0xFF);
    struct Case {
        const char* what;
        const uint8_t* data;
        size_t n;
        DvPictureScale scale;
    } cases[] = {
        {"no bytes", nullptr, 0, DvPictureScale::Quarter},
        {"an empty frame", pal.data(), 0, DvPictureScale::Quarter},
        {"the header block alone", pal.data(), 80, DvPictureScale::Quarter},
        {"the lead blocks alone", pal.data(), 480, DvPictureScale::Quarter},
        {"one DIF sequence", pal.data(), 12000, DvPictureScale::Half},
        {"a PAL frame a byte short", pal.data(), pal.size() - 1, DvPictureScale::Eighth},
        {"an NTSC frame a byte short", ntsc.data(), ntsc.size() - 1, DvPictureScale::Eighth},
        {"a 50 Mbps frame's first half", dv50.data(), dv50.size(), DvPictureScale::Quarter},
        {"a frame without its lead blocks", bodyOnly.data(), bodyOnly.size(), DvPictureScale::Quarter},
        {"zeros", zeros.data(), zeros.size(), DvPictureScale::Quarter},
        {"0xFF", ones.data(), ones.size(), DvPictureScale::Quarter},
        {"noise", noise.data(), noise.size(), DvPictureScale::Half},
        {"a scale of 1", pal.data(), pal.size(), static_cast<DvPictureScale>(1)},
        {"a scale of 3", pal.data(), pal.size(), static_cast<DvPictureScale>(3)},
        {"a scale of 16", pal.data(), pal.size(), static_cast<DvPictureScale>(16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DvPicture picture;
        picture.width = picture.height = 7;  // what a call before left behind
        picture.stride = 24;
        picture.rgb.assign(7 * 24, 1);
        picture.system = DvSystem::Sd625;
        EXPECT_FALSE(decoder->DecodeFrame(c.data, c.n, c.scale, picture));
        EXPECT_TRUE(IsEmpty(picture));
        // The decoder is as good as new after each refusal.
        for (const DvPictureScale scale : kScales) {
            ASSERT_TRUE(decoder->DecodeFrame(ntsc.data(), ntsc.size(), scale, picture));
            EXPECT_TRUE(EveryPixelIs(picture, RgbOf(100, 150, 110), 3));
        }
    }
}

// Damage the lead blocks do not show (noise for every other block, as a tape with a clogged head gives) is
// decoded as it is: a picture of the frame's size, whatever its pixels.
TEST(DvPictureDecoder, AFrameOfNoiseBehindItsLeadBlocksDecodesAsItIs)
{
    std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
    ASSERT_NE(decoder, nullptr);
    for (const Tv tv : {Tv::Pal, Tv::Ntsc}) {
        std::vector<uint8_t> frame = fixture::DifFrame(tv, 3);
        uint32_t state = 99;
        for (size_t i = 480; i < frame.size(); ++i)
            frame[i] = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
        for (const DvPictureScale scale : kScales) {
            DvPicture picture;
            ASSERT_TRUE(decoder->DecodeFrame(frame.data(), frame.size(), scale, picture));
            EXPECT_EQ(picture.height, (tv == Tv::Pal ? 576u : 480u) / static_cast<uint32_t>(scale));
        }
    }
}

// A frame's picture depends on the frame alone: one without a VAUX source pack (no packs at all) or whose
// pack names no DV system decodes in a new decoder, and to the same picture after frames of either system.
TEST(DvPictureDecoder, AFrameDecodesAloneAsItDoesAfterOtherFrames)
{
    fixture::Recipe recipe;
    recipe.layout = fixture::Layout::RawDv;
    recipe.frames = 2;
    recipe.packs = [](int) {
        fixture::FramePacks packs;
        packs.noPacks = true;
        return packs;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> frame;
    };
    std::vector<Case> cases;
    for (const Tv tv : {Tv::Pal, Tv::Ntsc}) {
        recipe.tv = tv;
        cases.push_back(
            {tv == Tv::Pal ? "PAL without packs" : "NTSC without packs", fixture::DvFrameWithAudio(recipe, 1)});
        std::vector<uint8_t> odd = fixture::DvFrameOfColour(tv, 180, 60, 200);
        odd[kVauxSourceStype] = static_cast<uint8_t>((odd[kVauxSourceStype] & 0xE0) | 0x09);
        cases.push_back({tv == Tv::Pal ? "PAL, STYPE 9" : "NTSC, STYPE 9", odd});
    }
    const std::vector<uint8_t> before[] = {fixture::DvFrameOfColour(Tv::Pal, 40, 128, 128),
                                           fixture::DvFrameOfColour(Tv::Ntsc, 40, 128, 128)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DvPicture alone;
        ASSERT_TRUE(MakeDecoder()->DecodeFrame(c.frame.data(), c.frame.size(), DvPictureScale::Quarter, alone));
        for (const std::vector<uint8_t>& first : before) {
            std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
            DvPicture picture;
            ASSERT_TRUE(decoder->DecodeFrame(first.data(), first.size(), DvPictureScale::Quarter, picture));
            ASSERT_TRUE(decoder->DecodeFrame(c.frame.data(), c.frame.size(), DvPictureScale::Quarter, picture));
            EXPECT_EQ(picture.height, alone.height);
            EXPECT_TRUE(picture.rgb == alone.rgb);
        }
    }
}

// A chunk larger than a frame (a type-1 AVI's damaged frame) holds the frame first: only its own bytes count.
TEST(DvPictureDecoder, BytesPastTheFramesOwnSizeAreNotRead)
{
    std::unique_ptr<IDvPictureDecoder> decoder = MakeDecoder();
    ASSERT_NE(decoder, nullptr);
    for (const Tv tv : {Tv::Pal, Tv::Ntsc}) {
        std::vector<uint8_t> bytes = fixture::DvFrameOfColour(tv, 180, 60, 200);
        const std::vector<uint8_t> next = fixture::DvFrameOfColour(tv == Tv::Pal ? Tv::Ntsc : Tv::Pal, 40, 128, 128);
        bytes.insert(bytes.end(), next.begin(), next.end());
        DvPicture picture;
        ASSERT_TRUE(decoder->DecodeFrame(bytes.data(), bytes.size(), DvPictureScale::Half, picture));
        EXPECT_EQ(picture.system, tv == Tv::Pal ? DvSystem::Sd625 : DvSystem::Sd525);
        EXPECT_TRUE(EveryPixelIs(picture, RgbOf(180, 60, 200), 3));
    }
}

// Each thread makes its own decoder from one factory and decodes the same frames at once; every picture
// is the one a decoder alone gives.
TEST(DvPictureDecoder, DecodersOnThreadsOfTheirOwnGiveTheSamePicturesAtOnce)
{
    struct Job {
        std::vector<uint8_t> frame;
        DvPictureScale scale;
        DvPicture picture;
    };
    std::vector<Job> jobs;
    fixture::Recipe recipe;
    recipe.layout = fixture::Layout::RawDv;
    recipe.frames = 4;
    for (const Tv tv : {Tv::Pal, Tv::Ntsc}) {
        recipe.tv = tv;
        for (int k = 0; k < recipe.frames; ++k)
            jobs.push_back({fixture::DvFrameWithAudio(recipe, k), kScales[k % 3], {}});
    }
    {
        std::unique_ptr<IDvPictureDecoder> alone = MakeDecoder();
        ASSERT_NE(alone, nullptr);
        for (Job& job : jobs)
            ASSERT_TRUE(alone->DecodeFrame(job.frame.data(), job.frame.size(), job.scale, job.picture));
    }
    const DvPictureDecoderFactory factory = DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE);
    std::atomic<int> made{0}, same{0};
    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            std::unique_ptr<IDvPictureDecoder> decoder = factory(nullptr);
            if (decoder == nullptr) return;
            ++made;
            DvPicture picture;
            for (int round = 0; round < kRounds; ++round)
                for (size_t i = 0; i < jobs.size(); ++i) {
                    const Job& job = jobs[(i + static_cast<size_t>(t)) % jobs.size()];
                    if (decoder->DecodeFrame(job.frame.data(), job.frame.size(), job.scale, picture) &&
                        picture.rgb == job.picture.rgb && picture.width == job.picture.width)
                        ++same;
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(made.load(), kThreads);
    EXPECT_EQ(same.load(), kThreads * kRounds * static_cast<int>(jobs.size()));
}

}  // namespace
