#pragma once

#include "printing/Length.h"

#include <QString>

#include <optional>
#include <vector>

namespace printing {

// How far a printer's pages are moved to meet the form: dx to the right, dy downwards.
struct PrintOffset
{
    Length dx, dy;
    bool isNull() const { return dx == Length() && dy == Length(); }
};

// How waybills reach a printer: through its CUPS driver as pages, or as the program's own ESC/P
// bytes for Epson-compatible 24-pin dot-matrix printers, sent raw.
enum class PrintMethod { Driver, Escp };

// Offsets are kept per printer name in the user's settings, in 0.1 mm steps within ±30 mm.
namespace calibration {

inline constexpr int kMaxOffsetTenths = 300;

// Reads one offset in millimetres ("2", "-1.5", "+0.3"). On a bad value returns a message that
// names the value (what: "横向偏移" / "纵向偏移") and leaves out untouched; otherwise an empty string.
QString parseMm(const QString &text, const QString &what, Length &out);
// Reads both offsets, the horizontal one first: the one check of every place that takes an
// offset as text (the calibration dialog, waybillctl calibrate and print --offset).
QString parseOffset(const QString &dx, const QString &dy, PrintOffset &out);
// Reads "DX,DY".
QString parsePair(const QString &text, PrintOffset &out);

// "dx=2.0 dy=-1.5 mm"
QString format(const PrintOffset &offset);

// The stored offset of a printer; none stored (or an unreadable entry) is no offset.
PrintOffset stored(const QString &printer);
// Stores a printer's offset (a zero offset removes the entry). Returns an error text when the
// offset is out of range or the settings could not be written; then nothing changed.
QString store(const QString &printer, const PrintOffset &offset);

// "driver" / "escp", as waybillctl's --method and the settings spell them.
QString methodName(PrintMethod method);
// Reads "driver" or "escp"; on anything else returns a message and leaves out untouched.
QString parseMethod(const QString &text, PrintMethod &out);
// "通过打印机驱动" / "直接输出（24 针 ESC/P）", as the dialogs show them.
QString methodText(PrintMethod method);

// The method proposed for a queue whose driver has this make and model: direct output for a
// 24-pin dot-matrix driver ("Epson 24-Pin Series", an Epson LQ model), the driver otherwise.
PrintMethod proposedMethod(const QString &makeAndModel);
// The method chosen for a printer, if one was stored.
std::optional<PrintMethod> storedMethod(const QString &printer);
// The stored method, or the proposed one.
PrintMethod method(const QString &printer, const QString &makeAndModel);
// Stores a printer's method; returns an error text when the settings could not be written.
QString storeMethod(const QString &printer, PrintMethod method);

// A dot-matrix printer prints columns of 1/10 inch from its head's first column: 80 (8 in) or 136
// (13.6 in). Kept per printer beside the offsets; 80 when none is stored.
inline constexpr int kNarrowColumns = 80;
inline constexpr int kWideColumns = 136;
double widthMm(int columns);
// Reads "80" or "136"; on anything else returns a message and leaves out untouched.
QString parseColumns(const QString &text, int &out);
int storedColumns(const QString &printer);
// Returns an error text when columns is not 80 or 136 or the settings could not be written.
QString storeColumns(const QString &printer, int columns);

// What of a page carries ink across, in millimetres from the paper's left edge, which direct
// output puts at the head's first column; what names it for the clerk.
struct InkSpan
{
    QString what;
    double leftMm = 0, rightMm = 0;
};
// How far the ink, moved by offset, falls left of the first column and right of the last one
// (0 where it prints).
struct Overrun
{
    double leftMm = 0, rightMm = 0;
};
Overrun overrun(const InkSpan &span, const PrintOffset &offset, int columns);
// A warning for each span that would not print whole, naming how far it runs over and which way
// to move the paper; none when all of it prints.
QStringList widthWarnings(const std::vector<InkSpan> &spans, const PrintOffset &offset, int columns);

} // namespace calibration
} // namespace printing
