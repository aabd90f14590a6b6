// Sizing a decoded DV picture to square pixels: the widths of each system's pictures at each scale and
// shape, the resampling across (colours and rows kept, edges in place, a ramp still a ramp), and pictures
// that are not whole refused.
#include "platform/media/DvSquarePixels.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// A picture of width x height whose pixel (x, y) is pixel(x, y).
template <typename Pixel> DvPicture MakePicture(uint32_t width, uint32_t height, DvDisplayMode display, Pixel pixel)
{
    DvPicture p;
    p.width = width;
    p.height = height;
    p.stride = (width * 3 + 3) / 4 * 4;
    p.rgb.assign(p.stride * height, 0);
    p.system = DvSystem::Sd625;
    p.display = display;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const auto [r, g, b] = pixel(x, y);
            uint8_t* px = p.rgb.data() + y * p.stride + x * 3;
            px[0] = r;
            px[1] = g;
            px[2] = b;
        }
    return p;
}

struct Rgb {
    uint8_t r, g, b;
};

const uint8_t* At(const DvPicture& p, uint32_t x, uint32_t y) { return p.rgb.data() + y * p.stride + x * 3; }

TEST(DvSquarePixels, WidthsFollowTheHeightAndTheShape)
{
    struct Case {
        uint32_t height, normal, wide;
    } cases[] = {
        {288, 384, 512}, {144, 192, 256}, {72, 96, 128},  // 625/50 at 1/2, 1/4, 1/8
        {240, 320, 427}, {120, 160, 213}, {60, 80, 107},  // 525/60: 16:9 to the nearest pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(DvSquarePixelWidth(c.height, DvDisplayMode::Normal4x3), c.normal);
        EXPECT_EQ(DvSquarePixelWidth(c.height, DvDisplayMode::Wide16x9), c.wide);
    }
}

TEST(DvSquarePixels, RowsAreResampledAcrossAndKeepTheirColours)
{
    struct Case {
        uint32_t width, height;
        DvDisplayMode display;
        uint32_t squareWidth;
    } cases[] = {
        {180, 144, DvDisplayMode::Normal4x3, 192},  // PAL 4:3: wider
        {180, 120, DvDisplayMode::Normal4x3, 160},  // NTSC 4:3: narrower
        {90, 60, DvDisplayMode::Wide16x9, 107},
        {360, 288, DvDisplayMode::Wide16x9, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        // Red rises from left to right; green says the row; blue is constant.
        const DvPicture in = MakePicture(c.width, c.height, c.display, [&](uint32_t x, uint32_t y) {
            return Rgb{static_cast<uint8_t>(x * 255 / (c.width - 1)), static_cast<uint8_t>(y), 77};
        });
        DvPicture out;
        ASSERT_TRUE(ToSquarePixels(in, out));
        EXPECT_EQ(out.width, c.squareWidth);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.stride, (out.width * 3 + 3) / 4 * 4);
        EXPECT_EQ(out.rgb.size(), out.stride * out.height);
        EXPECT_EQ(out.system, in.system);
        EXPECT_EQ(out.display, in.display);
        for (uint32_t y = 0; y < out.height; ++y) {
            // The edges stay at the edges, within the half pixel the shapes differ by.
            EXPECT_LE(At(out, 0, y)[0], 255 / c.width + 1);
            EXPECT_GE(At(out, out.width - 1, y)[0], 255 - 255 / c.width - 1);
            for (uint32_t x = 0; x < out.width; ++x) {
                const uint8_t* px = At(out, x, y);
                ASSERT_EQ(px[1], static_cast<uint8_t>(y)) << "row " << y << " column " << x;
                ASSERT_EQ(px[2], 77) << "row " << y << " column " << x;
                if (x > 0) {
                    ASSERT_GE(px[0], At(out, x - 1, y)[0]) << "row " << y << " column " << x;
                }
                // Where the column lies in the row, so lies its red in the ramp.
                const double want = (x + 0.5) / out.width * 255;
                ASSERT_LE(std::abs(px[0] - want), 255.0 / c.width + 2) << "row " << y << " column " << x;
            }
        }
    }
}

// Each output pixel's centre is placed in the row at the same fraction of it as in the picture: a row of
// three pixels becomes four sampled at -1/8 (the first pixel), 5/8, 11/8 and 17/8 (the last).
TEST(DvSquarePixels, PixelsAreInterpolatedAtTheirCentres)
{
    const DvPicture in = MakePicture(3, 3, DvDisplayMode::Normal4x3, [](uint32_t x, uint32_t) {
        return Rgb{static_cast<uint8_t>(120 * x), static_cast<uint8_t>(240 - 120 * x), 0};
    });
    DvPicture out;
    ASSERT_TRUE(ToSquarePixels(in, out));
    ASSERT_EQ(out.width, 4u);
    const uint8_t red[4] = {0, 75, 165, 240}, green[4] = {240, 165, 75, 0};
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(At(out, x, 1)[0], red[x]) << x;
        EXPECT_EQ(At(out, x, 1)[1], green[x]) << x;
    }
}

TEST(DvSquarePixels, APictureMayBeResampledInPlace)
{
    DvPicture p = MakePicture(180, 144, DvDisplayMode::Wide16x9, [](uint32_t, uint32_t) { return Rgb{10, 20, 30}; });
    ASSERT_TRUE(ToSquarePixels(p, p));
    EXPECT_EQ(p.width, 256u);
    EXPECT_EQ(p.rgb.size(), p.stride * 144);
    EXPECT_EQ(At(p, 255, 143)[2], 30);
}

TEST(DvSquarePixels, APictureThatIsNotWholeIsRefused)
{
    const DvPicture good = MakePicture(90, 72, DvDisplayMode::Normal4x3, [](uint32_t, uint32_t) {
        return Rgb{1, 2, 3};
    });
    struct Case {
        const char* what;
        void (*spoil)(DvPicture&);
    } cases[] = {
        {"no width", [](DvPicture& p) { p.width = 0; }},
        {"no height", [](DvPicture& p) { p.height = 0; }},
        {"a stride below its width", [](DvPicture& p) { p.stride = p.width * 3 - 1; }},
        {"no stride", [](DvPicture& p) { p.stride = 0; }},
        {"a byte short", [](DvPicture& p) { p.rgb.pop_back(); }},
        {"no pixels", [](DvPicture& p) { p.rgb.clear(); }},
        // Each with a stride and pixels to match, so that only the size is wrong.
        {"wider than any DV picture",
         [](DvPicture& p) {
             p.width = 2000;
             p.stride = 6000;
             p.rgb.resize(p.stride * p.height);
         }},
        {"taller than any DV picture",
         [](DvPicture& p) {
             p.height = 2000;
             p.rgb.resize(p.stride * p.height);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DvPicture in = good;
        c.spoil(in);
        DvPicture out = good;
        EXPECT_FALSE(ToSquarePixels(in, out));
        EXPECT_EQ(out.width, 0u);
        EXPECT_EQ(out.height, 0u);
        EXPECT_TRUE(out.rgb.empty());
    }
}

}  // namespace
