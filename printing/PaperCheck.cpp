#include "printing/PaperCheck.h"

#include "printing/Length.h"

#include <QRectF>

#include <cmath>

namespace printing {

PaperCheck checkPaper(const QPageLayout &layout, const QSizeF &paperMm)
{
    PaperCheck check;
    check.wanted = paperMm;
    if (!layout.isValid()) {
        check.paper = QStringLiteral("未知纸张");
        return check;
    }
    const QSizeF mm = layout.fullRect(QPageLayout::Millimeter).size();
    check.fits = std::abs(mm.width() - paperMm.width()) <= kPaperToleranceMm &&
                 std::abs(mm.height() - paperMm.height()) <= kPaperToleranceMm;
    const QString size = QStringLiteral("%1 × %2 mm").arg(mm.width(), 0, 'f', 1).arg(mm.height(), 0, 'f', 1);
    const QPageSize &pageSize = layout.pageSize();
    check.paper =
        pageSize.id() == QPageSize::Custom ? size : QStringLiteral("%1（%2）").arg(pageSize.name(), size);
    return check;
}

namespace {

// The waybill goes through the printer with its 230 mm side across: a size counts as it is fed,
// width across, never turned.
bool isSize(const QSizeF &mm, const QSizeF &paperMm)
{
    return std::abs(mm.width() - paperMm.width()) <= kPaperToleranceMm &&
           std::abs(mm.height() - paperMm.height()) <= kPaperToleranceMm;
}

QString millimetres(double mm)
{
    return QString::number(mm, 'f', std::abs(mm - std::round(mm)) < 0.05 ? 0 : 1);
}

} // namespace

bool driverOffersPaper(const QList<QPageSize> &sizes, bool customSizes, const QPageSize &minimum,
                       const QPageSize &maximum, const QSizeF &paperMm)
{
    for (const QPageSize &size : sizes)
        if (size.isValid() && isSize(size.size(QPageSize::Millimeter), paperMm))
            return true;
    if (!customSizes)
        return false;
    // A driver that names no range takes any size.
    if (!maximum.isValid() || maximum.size(QPageSize::Millimeter).isEmpty())
        return true;
    const QSizeF low = minimum.isValid() ? minimum.size(QPageSize::Millimeter) : QSizeF(0, 0);
    const QSizeF high = maximum.size(QPageSize::Millimeter);
    const double width = paperMm.width(), length = paperMm.height();
    return width >= low.width() - kPaperToleranceMm && length >= low.height() - kPaperToleranceMm &&
           width <= high.width() + kPaperToleranceMm && length <= high.height() + kPaperToleranceMm;
}

QString paperMismatchText(const QString &printer, const PaperCheck &check)
{
    if (isSize(check.wanted, QSizeF(kPaperWidth.mm(), kPaperHeight.mm())))
        return QStringLiteral("打印机 %1 的纸是 %2，不是快递单的 230 × 126 mm").arg(printer, check.paper);
    return QStringLiteral("打印机 %1 的纸是 %2，不是版式的 %3 × %4 mm")
        .arg(printer, check.paper, millimetres(check.wanted.width()), millimetres(check.wanted.height()));
}

} // namespace printing
