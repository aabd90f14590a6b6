// Dialog units to pixels. A template's positions and sizes scale with its font: a horizontal unit is a
// quarter of the font's average character width, a vertical unit an eighth of its height.
#pragma once

#include "platform/window/DialogTemplate.h"

#include <QFont>
#include <QRect>
#include <QString>

struct DialogBaseUnits {
    int x = 0;  // average character width in pixels
    int y = 0;  // character height in pixels
};

// An installed face for Japanese text: fontconfig's match for Japanese, else one Qt lists for the
// writing system (a sans-serif one when there is a choice); empty when none.
QString JapaneseFace();

// The platform's user-interface font at the template's point size. The template names faces of another
// system; a Japanese one maps to the face fontconfig matches for Japanese (not merely one that has the
// glyphs, which may be a Chinese one), any other to the default face.
QFont DialogFont(const DialogTemplate& dialog);

// The average width of the 52 Latin letters (rounded) and the line height of the font.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Each coordinate converted on its own, rounded to the nearest pixel.
int DialogXToPixels(int x, const DialogBaseUnits& base);
int DialogYToPixels(int y, const DialogBaseUnits& base);
QRect DialogRectToPixels(int x, int y, int width, int height, const DialogBaseUnits& base);
