#pragma once

#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QSizeF>
#include <QString>

namespace printing {

// What paper a printer driver will really print on, and whether it is the waybill form.
struct PaperCheck
{
    bool fits = false;           // 230 x 126 mm within half a millimetre each way
    QString paper;               // e.g. "A4（210.0 × 297.0 mm）" or "230.0 × 126.0 mm"
    QSizeF wanted{230.0, 126.0}; // the paper the layout prints on, in mm
};

inline constexpr double kPaperToleranceMm = 0.5;

// Judges the page layout a device holds after the waybill layout was asked of it.
// paperMm is the paper the layout prints on (the waybill's unless a layout says otherwise).
PaperCheck checkPaper(const QPageLayout &layout, const QSizeF &paperMm = QSizeF(230.0, 126.0));

// Whether a printer driver can print on the waybill paper fed with its 230 mm side across: one
// of its own sizes is 230 wide x 126 long, or it takes custom sizes and its range holds 230 mm
// across and 126 mm along. A driver that cannot would be handed the waybill size all the same and
// fall back to a paper of its own, or turn the page a quarter and lose half of it.
// paperMm is the layout's paper, fed the same way.
bool driverOffersPaper(const QList<QPageSize> &sizes, bool customSizes, const QPageSize &minimum,
                       const QPageSize &maximum, const QSizeF &paperMm = QSizeF(230.0, 126.0));

// "打印机 X 的纸是 A4（210.0 × 297.0 mm），不是快递单的 230 × 126 mm" — one line; for a layout on
// other paper it names that paper: "…，不是版式的 210 × 100 mm".
QString paperMismatchText(const QString &printer, const PaperCheck &check);

} // namespace printing
