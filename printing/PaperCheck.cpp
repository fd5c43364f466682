#include "printing/PaperCheck.h"

#include "printing/Length.h"

#include <QRectF>

#include <cmath>

namespace printing {

PaperCheck checkPaper(const QPageLayout &layout)
{
    PaperCheck check;
    if (!layout.isValid()) {
        check.paper = QStringLiteral("未知纸张");
        return check;
    }
    const QSizeF mm = layout.fullRect(QPageLayout::Millimeter).size();
    check.fits = std::abs(mm.width() - kPaperWidth.mm()) <= kPaperToleranceMm &&
                 std::abs(mm.height() - kPaperHeight.mm()) <= kPaperToleranceMm;
    const QString size = QStringLiteral("%1 × %2 mm").arg(mm.width(), 0, 'f', 1).arg(mm.height(), 0, 'f', 1);
    const QPageSize &pageSize = layout.pageSize();
    check.paper =
        pageSize.id() == QPageSize::Custom ? size : QStringLiteral("%1（%2）").arg(pageSize.name(), size);
    return check;
}

namespace {

// The waybill goes through the printer with its 230 mm side across: a size counts as it is fed,
// width across, never turned.
bool isWaybillSize(const QSizeF &mm)
{
    return std::abs(mm.width() - kPaperWidth.mm()) <= kPaperToleranceMm &&
           std::abs(mm.height() - kPaperHeight.mm()) <= kPaperToleranceMm;
}

} // namespace

bool driverOffersPaper(const QList<QPageSize> &sizes, bool customSizes, const QPageSize &minimum,
                       const QPageSize &maximum)
{
    for (const QPageSize &size : sizes)
        if (size.isValid() && isWaybillSize(size.size(QPageSize::Millimeter)))
            return true;
    if (!customSizes)
        return false;
    // A driver that names no range takes any size.
    if (!maximum.isValid() || maximum.size(QPageSize::Millimeter).isEmpty())
        return true;
    const QSizeF low = minimum.isValid() ? minimum.size(QPageSize::Millimeter) : QSizeF(0, 0);
    const QSizeF high = maximum.size(QPageSize::Millimeter);
    const double width = kPaperWidth.mm(), length = kPaperHeight.mm();
    return width >= low.width() - kPaperToleranceMm && length >= low.height() - kPaperToleranceMm &&
           width <= high.width() + kPaperToleranceMm && length <= high.height() + kPaperToleranceMm;
}

QString paperMismatchText(const QString &printer, const PaperCheck &check)
{
    return QStringLiteral("打印机 %1 的纸是 %2，不是快递单的 230 × 126 mm").arg(printer, check.paper);
}

} // namespace printing
