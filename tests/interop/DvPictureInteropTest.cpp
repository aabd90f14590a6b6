// The DV module's picture decoder against ffmpeg's DV encoder: a frame of ffmpeg's test pattern (colour
// bars in a circle, a rainbow band below them) encoded as raw PAL and NTSC DV decodes at each scale to the
// size of its system, with the pattern's colours at known places (the pattern as ffmpeg draws it in RGB,
// averaged over what each decoded pixel stands for), and in the shape the encoder wrote into its packs.
#include "platform/dvaudio/DvAudioModule.h"
#include "tests/interop/InteropSupport.h"
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Frame 0 of ffmpeg's "testsrc" at the system's size: as a raw DV frame (16:9 when wide), and as the RGB it
// was drawn in.
bool MakePattern(const TvSystem& tv, bool wide, std::vector<uint8_t>* dv, std::vector<uint8_t>* rgb)
{
    const std::string source =
        std::string("-f lavfi -i testsrc=size=") + tv.size + ":rate=" + tv.rate + " -frames:v 1 ";
    const std::string dvPath = TestScratchDir() + tv.name + (wide ? "-wide" : "") + "-pattern.dv";
    const std::string rgbPath = TestScratchDir() + tv.name + "-pattern.rgb";
    if (Shell("ffmpeg -v error -nostdin -y " + source + "-c:v dvvideo -pix_fmt " + tv.pixelFormat +
              (wide ? " -aspect 16:9" : "") + " -f dv " + Quote(dvPath)) != 0 ||
        Shell("ffmpeg -v error -nostdin -y " + source + "-pix_fmt rgb24 -f rawvideo " + Quote(rgbPath)) != 0)
        return false;
    *dv = ReadFile(dvPath);
    *rgb = ReadFile(rgbPath);
    return dv->size() == tv.frameBytes;
}

class DvPictureInterop : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed for the interop tests";
        std::string why;
        m_decoder = DvPictureModuleFactory(ZELMAR_DVAUDIO_MODULE)(&why);
        ASSERT_NE(m_decoder, nullptr) << why;
    }
    std::unique_ptr<IDvPictureDecoder> m_decoder;
};

TEST_F(DvPictureInterop, FfmpegsTestPatternDecodesAtEachScaleWithItsColoursInPlace)
{
    // Places as fractions of the picture, each in the middle of a patch of one colour at least 40 pixels
    // across in the frame, so that the DCT blocks and the chroma around it hold that colour alone. They
    // tell left from right (black and white bars), top from bottom (the rainbow band) and red from blue.
    struct Place {
        const char* what;
        double x, y;
    } places[] = {
        {"black bar, top left", 1.0 / 16, 1.0 / 12}, {"red bar in the circle", 13.0 / 16, 0.25},
        {"magenta bar, top", 5.0 / 16, 1.0 / 12},    {"white bar, top right", 15.0 / 16, 1.0 / 12},
        {"cyan in the circle", 3.0 / 16, 0.4},       {"blue bar, middle", 7.0 / 16, 0.5},
        {"yellow bar, middle", 9.0 / 16, 0.5},       {"green bar, middle", 11.0 / 16, 0.5},
        {"rainbow band, red end", 0.03, 0.8125},     {"black bar, bottom left", 1.0 / 16, 0.95},
    };
    for (const TvSystem* tv : {&kPal, &kNtsc}) {
        SCOPED_TRACE(tv->name);
        std::vector<uint8_t> dv, rgb;
        ASSERT_TRUE(MakePattern(*tv, false, &dv, &rgb));
        const uint32_t height = tv->frameBytes == 144000 ? 576 : 480;
        ASSERT_EQ(rgb.size(), size_t{720} * height * 3);
        for (const DvPictureScale scale : {DvPictureScale::Half, DvPictureScale::Quarter, DvPictureScale::Eighth}) {
            const uint32_t f = static_cast<uint32_t>(scale);
            SCOPED_TRACE(testing::Message() << "1/" << f);
            DvPicture picture;
            ASSERT_TRUE(m_decoder->DecodeFrame(dv.data(), dv.size(), scale, picture));
            ASSERT_EQ(picture.width, 720 / f);
            ASSERT_EQ(picture.height, height / f);
            EXPECT_EQ(picture.display, DvDisplayMode::Normal4x3);
            for (const Place& place : places) {
                const uint32_t px = static_cast<uint32_t>(place.x * picture.width);
                const uint32_t py = static_cast<uint32_t>(place.y * picture.height);
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;  // the pattern's pixels that decoded pixel (px, py) stands for
                    for (uint32_t y = py * f; y < (py + 1) * f; ++y)
                        for (uint32_t x = px * f; x < (px + 1) * f; ++x) sum += rgb[(y * 720 + x) * 3 + c];
                    const int want = sum / static_cast<int>(f * f);
                    const int got = picture.rgb[py * picture.stride + px * 3 + c];
                    EXPECT_LE(std::abs(got - want), 24) << place.what << ": channel "
                                                        << "RGB"[c] << " is " << got << ", the pattern's " << want;
                }
            }
        }
    }
}

TEST_F(DvPictureInterop, AWideFrameFromFfmpegSaysSixteenByNine)
{
    for (const TvSystem* tv : {&kPal, &kNtsc}) {
        SCOPED_TRACE(tv->name);
        std::vector<uint8_t> dv, rgb;
        ASSERT_TRUE(MakePattern(*tv, true, &dv, &rgb));
        DvPicture picture;
        ASSERT_TRUE(m_decoder->DecodeFrame(dv.data(), dv.size(), DvPictureScale::Quarter, picture));
        EXPECT_EQ(picture.display, DvDisplayMode::Wide16x9);
        EXPECT_EQ(picture.width, 180u);
    }
}

}  // namespace
