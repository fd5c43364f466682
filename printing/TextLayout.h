#pragma once

#include "printing/FontTable.h"

#include <QString>
#include <QStringList>

// How a field's value becomes the lines printed on the waybill, kept inside the field's box:
// - a one-line field (a name, a number, a company) keeps its size when it fits, else it is set
//   smaller, else wrapped, else cut;
// - an address is wrapped to the box's width and set smaller until its lines fit the height.
namespace textlayout {

// The smallest size a text is set in to keep it in its box. 7 pt Chinese characters are about
// 2.5 mm high, some 17 dots of a 24-pin printer at 180 dpi: the least at which a character of many
// strokes still prints with its strokes apart and a courier reads it at arm's length. A field the
// layout sets smaller than this keeps its own size.
inline constexpr qreal kMinPoints = 7.0;

// The value split at carriage returns, with line feeds dropped. An empty value has no lines.
QStringList paragraphs(const QString &value);

// A one-line field's value as the layout view shows it: its first line, and the width of its
// widest line.
struct Fitted
{
    QString line;   // the line that prints: the first one
    double widthMm; // the width of the widest line
};
Fitted layoutFitted(const QString &value, const printing::MmFontMetrics &metrics);

// Wraps each paragraph to widthMm. Lines break where Unicode line breaking allows (between
// Chinese characters, after spaces and hyphens), never between a Latin letter or digit and the
// character after it (so "88号" and "A座" stay whole), and inside such a run only when the run
// alone is wider than the line; then it breaks where the width runs out.
QStringList wrap(const QString &value, const printing::MmFontMetrics &metrics, double widthMm);

// What had to be done to keep a text in its box.
enum class Fit {
    AsSet,   // printed in the field's own font
    Shrunk,  // in a smaller size
    Wrapped, // on more lines than the value has (perhaps also smaller)
    Cut,     // only its first lines or characters print, at the smallest size
};

struct BoxFit
{
    int font = -1;      // index into the font table
    QStringList lines;  // the lines that print, each within the width, all within the height
    double widthMm = 0; // the width of the widest line
    Fit fit = Fit::AsSet;
    bool complete() const { return fit != Fit::Cut; }
};

// A one-line field's value in its box: the first line of the value (as layoutFitted) in the
// field's font when it fits; else on one line in the largest smaller size (half-point steps, down
// to minPoints) at which it fits; else wrapped at the largest size at which all its lines fit the
// height; else the lines that fit at minPoints. A box lower than one line at minPoints prints
// nothing (and counts as cut).
BoxFit fitLine(const QString &value, printing::FontTable &fonts, int font, double widthMm, double heightMm,
               qreal minPoints = kMinPoints);

// The address in the field's box: in the field's font when it fits, otherwise in the largest
// smaller size (half-point steps, down to minPoints) at which all its lines fit the height. When
// even minPoints does not hold it, the lines that fit at minPoints print.
BoxFit fitAddress(const QString &value, printing::FontTable &fonts, int font, double widthMm, double heightMm,
                  qreal minPoints = kMinPoints);

// The font for characters printed one in each box of a row (postcode squares): the field's own
// when every character fits its box, else the largest smaller size (half-point steps, down to
// minPoints) at which they do; -1 when none does or there are more characters than boxes.
int fitBoxes(const QStringList &characters, printing::FontTable &fonts, int font, double widthMm,
             double pitchMm, double heightMm, qreal minPoints = kMinPoints);

} // namespace textlayout
