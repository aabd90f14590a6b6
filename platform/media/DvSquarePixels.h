// Sizing a decoded DV picture for the screen: its pixels are narrower (4:3 in 625/50) or wider (4:3 in
// 525/60, and 16:9 in both) than square, and a picture drawn pixel for pixel looks squeezed or stretched.
#pragma once

#include "platform/media/DvPictureDecoder.h"

#include <cstdint>

// The width a picture of this height has in square pixels at its display shape: height * 4 / 3 or
// height * 16 / 9, to the nearest pixel (the frame's whole width spans the shape, as DV players show it).
uint32_t DvSquarePixelWidth(uint32_t height, DvDisplayMode display);

// The picture resampled across to that width at its own height (each row interpolated linearly between
// neighbouring pixels), its system and display kept, so that it can be drawn pixel for pixel. Cheap at a
// thumbnail's size. False, with square empty, when in is not a whole picture: no size, larger than any DV
// picture, a stride below its width, or fewer bytes than its rows. in and square may be the same.
bool ToSquarePixels(const DvPicture& in, DvPicture& square);
