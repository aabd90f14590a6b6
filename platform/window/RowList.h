// What a row list shows (ControlKind::RowList): rows of a small picture, a check box and texts in columns,
// such as the scenes of a source. The dialog logic fills it with these values; each back end draws them
// its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 8-bit RGB, three bytes a pixel (red first), rows top to bottom, stride bytes from one row to the next.
// A picture whose bytes do not cover its rows is drawn as a blank one.
struct RowPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
    std::vector<uint8_t> rgb;

    bool Whole() const
    {
        return width > 0 && height > 0 && stride >= size_t{width} * 3 && rgb.size() / stride >= height;
    }
};

struct ListRow {
    std::vector<std::string> cells;  // one text per column, the first column's beside the picture
    bool checked = false;
};

// The room every row keeps for its picture, in pixels: rows keep their height while pictures arrive.
struct RowPictureRoom {
    uint32_t width = 0;
    uint32_t height = 0;
};
