// Fitting a template's controls to their texts: what room each text needs in the font in use, and the
// places and sizes that give every control that room while the rest of the window keeps its layout.
#pragma once

#include "platform/window/DialogTemplate.h"

#include <QRect>
#include <QSize>

#include <vector>

class QWidget;

// The size the widget of control needs, at least size, so that its whole text shows in its own font:
// a single line wider, a paragraph (a wrapping static of two lines or more) taller. Controls that elide
// or scroll their text (path lines, edit boxes) need no more than they have.
QSize TextFitSize(const QWidget& widget, const ControlTemplate& control, QSize size);

struct LayoutBox {
    QRect rect;          // in the template's layout, in pixels
    QSize needed;        // at least rect's size
    bool holds = false;  // a frame (group box) that keeps the controls inside it inside it
};

struct FittedLayout {
    std::vector<QRect> rects;  // one per box, same order
    QSize window;
};

// Grows each box to what it needs. A box that grows into the boxes after it in the same row (or column)
// moves them on, leaving them spacing apart (or their gap in the template, when smaller); a frame moves
// with it what it holds and grows to keep its narrowest inner margin; the window grows to keep its
// narrowest margin. Nothing shrinks, and a box that needs nothing more stays put unless a neighbour
// moves it.
FittedLayout FitLayout(const std::vector<LayoutBox>& boxes, QSize window, QSize spacing);
