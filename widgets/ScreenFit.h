#pragma once

// Windows on screens smaller than their design: a window keeps its design size where the
// screen's work area holds it, and is made smaller (its content scrolls) where it does not, so
// that its title bar, bars and status bar are always on the screen.

#include <QScrollArea>
#include <QSize>

class QWidget;

namespace screenfit {

// The largest client size whose frame fits the work area of the window's screen, for a window
// of the given design size: the design size itself where it fits.
QSize fittedClientSize(const QWidget *window, const QSize &design);

// Sizes the window to fittedClientSize (fixedSize: as its fixed size) and moves it so that its
// frame lies inside the work area: centred when centre is set, otherwise only moved as far as
// needed.
void fitToScreen(QWidget *window, const QSize &design, bool fixedSize, bool centre);

// Fits the window at once and again once the window manager has framed it (the frame's size is
// known only then).
void fitWhenShown(QWidget *window, const QSize &design, bool fixedSize, bool centre);

// From now on every dialog the program shows (Qt's file, font and print dialogs included) is fitted
// to the work area as it is shown: made smaller where it does not fit, and moved onto it.
void fitEveryDialog();

} // namespace screenfit

// A borderless scroll area over a surface of the design's size: the surface grows with the
// area but never shrinks below the design, so a window smaller than its design scrolls.
class DesignSurface : public QScrollArea
{
    Q_OBJECT
public:
    DesignSurface(const QSize &design, QWidget *parent);
    QWidget *surface() const { return widget(); }
};
