#include "printing/LayoutEdit.h"

#include <algorithm>
#include <cmath>

namespace printing::layoutedit {

namespace {
double hundredths(double mm)
{
    return std::round(mm * 100) / 100;
}
} // namespace

QRectF dragged(const QRectF &start, Grip grip, const QPointF &deltaMm, const QSizeF &paperMm)
{
    double left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
    const double dx = deltaMm.x(), dy = deltaMm.y();
    if (grip == Grip::Body) {
        // The whole field moves, and stops at the paper's edges without changing its size.
        const double w = std::min(start.width(), paperMm.width()),
                     h = std::min(start.height(), paperMm.height());
        left = hundredths(std::clamp(left + dx, 0.0, paperMm.width() - w));
        top = hundredths(std::clamp(top + dy, 0.0, paperMm.height() - h));
        return QRectF(left, top, hundredths(w), hundredths(h));
    }
    const bool l = grip == Grip::Left || grip == Grip::TopLeft || grip == Grip::BottomLeft;
    const bool r = grip == Grip::Right || grip == Grip::TopRight || grip == Grip::BottomRight;
    const bool t = grip == Grip::Top || grip == Grip::TopLeft || grip == Grip::TopRight;
    const bool b = grip == Grip::Bottom || grip == Grip::BottomLeft || grip == Grip::BottomRight;
    if (l)
        left = std::clamp(hundredths(left + dx), 0.0, right - kMinSizeMm);
    if (r)
        right = std::clamp(hundredths(right + dx), left + kMinSizeMm, paperMm.width());
    if (t)
        top = std::clamp(hundredths(top + dy), 0.0, bottom - kMinSizeMm);
    if (b)
        bottom = std::clamp(hundredths(bottom + dy), top + kMinSizeMm, paperMm.height());
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

LayoutField newField(FieldSource source)
{
    LayoutField field;
    field.source = source;
    field.column = columnSourceIndex(QStringLiteral("收件人姓名"));
    if (source == FieldSource::Text)
        field.text = QStringLiteral("文字");
    else if (source == FieldSource::Date)
        field.text = QStringLiteral("yyyy-MM-dd");
    field.setRectMm(QRectF(10, 10, 30, 5));
    return field;
}

} // namespace printing::layoutedit
