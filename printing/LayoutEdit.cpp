/*
 * Works out where a field goes when the editor drags it by its body or a handle, and what a
 * freshly added field looks like. dragged first brings the start rectangle onto the paper on
 * hundredths of a millimetre, then moves it whole for Grip::Body, or moves only the edges that the
 * handle holds. Every result is at least kMinFieldMm each way and lies inside the paper.
 */
#include "printing/LayoutEdit.h"

#include <algorithm>
#include <cmath>

namespace printing::layoutedit {

namespace {
// Rounds to the nearest hundredth of a millimetre, e.g. 12.346 → round(1234.6) = 1235 → 12.35.
double hundredths(double mm)
{
    return std::round(mm * 100) / 100;
}
} // namespace

QRectF dragged(const QRectF &start, Grip grip, const QPointF &deltaMm, const QSizeF &paperMm)
{
    // Every bound below is taken on hundredths and on a paper at least a field wide, so that no
    // lower bound ever passes its upper one.
    const double paperW = std::max(hundredths(paperMm.width()), kMinFieldMm),
                 paperH = std::max(hundredths(paperMm.height()), kMinFieldMm);
    const double w = std::clamp(hundredths(start.width()), kMinFieldMm, paperW),
                 h = std::clamp(hundredths(start.height()), kMinFieldMm, paperH);
    double left = std::clamp(hundredths(start.left()), 0.0, paperW - w),
           top = std::clamp(hundredths(start.top()), 0.0, paperH - h);
    double right = left + w, bottom = top + h;
    const double dx = deltaMm.x(), dy = deltaMm.y();
    // A body drag changes only the position, so w and h stay exactly as clamped above.
    if (grip == Grip::Body) {
        // The whole field moves, and stops at the paper's edges without changing its size.
        left = hundredths(std::clamp(left + dx, 0.0, paperW - w));
        top = hundredths(std::clamp(top + dy, 0.0, paperH - h));
        return QRectF(left, top, w, h);
    }
    // A corner sets two of these flags, and a side handle sets one.
    const bool l = grip == Grip::Left || grip == Grip::TopLeft || grip == Grip::BottomLeft;
    const bool r = grip == Grip::Right || grip == Grip::TopRight || grip == Grip::BottomRight;
    const bool t = grip == Grip::Top || grip == Grip::TopLeft || grip == Grip::TopRight;
    const bool b = grip == Grip::Bottom || grip == Grip::BottomLeft || grip == Grip::BottomRight;
    // A moving edge stops kMinFieldMm short of the opposite edge, which does not move. For
    // example, left 10, right 40 and dx 35 give clamp(45, 0, 39) = 39, so the field is 1 mm wide.
    if (l)
        left = std::clamp(hundredths(left + dx), 0.0, right - kMinFieldMm);
    if (r)
        right = std::clamp(hundredths(right + dx), left + kMinFieldMm, paperW);
    if (t)
        top = std::clamp(hundredths(top + dy), 0.0, bottom - kMinFieldMm);
    if (b)
        bottom = std::clamp(hundredths(bottom + dy), top + kMinFieldMm, paperH);
    // Width and height are rounded again because subtracting two hundredths can leave
    // floating-point noise.
    return QRectF(left, top, hundredths(right - left), hundredths(bottom - top));
}

LayoutField newField(FieldSource source)
{
    LayoutField field;
    field.source = source;
    // Every new field gets a valid column, so that switching its source to a column later has one
    // to read.
    field.column = columnSourceIndex(QStringLiteral("收件人姓名"));
    if (source == FieldSource::Text)
        field.text = QStringLiteral("文字");
    else if (source == FieldSource::Date)
        field.text = QStringLiteral("yyyy-MM-dd");
    // Places the field 10 mm from the paper's left and top edges, 30 mm wide and 5 mm high.
    field.setRectMm(QRectF(10, 10, 30, 5));
    return field;
}

} // namespace printing::layoutedit
