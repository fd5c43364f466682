#include "printing/CalibrationPage.h"

#include "printing/Fonts.h"
#include "printing/Length.h"
#include "resources/FormBoxes.h"

#include <cmath>
#include <limits>

namespace printing {

namespace {

// Thin enough to read a tenth of a millimetre against the form's own line, thick enough for a
// 24-pin head (one dot is about 0.14 mm).
constexpr double kRule = 0.2;
constexpr double kArm = 6.0;
// Kept between the printable area's edge and what must print whole.
constexpr double kGap = 0.5;

// Rules past right are cut there.
void outline(Page &page, const QRectF &r, double right)
{
    auto rule = [&](const QRectF &ink) {
        const QRectF cut(ink.left(), ink.top(), std::min(ink.right(), right) - ink.left(), ink.height());
        if (cut.width() > 0)
            page.addInk(cut);
    };
    rule(QRectF(r.left() - kRule / 2, r.top() - kRule / 2, r.width() + kRule, kRule));
    rule(QRectF(r.left() - kRule / 2, r.bottom() - kRule / 2, r.width() + kRule, kRule));
    rule(QRectF(r.left() - kRule / 2, r.top() - kRule / 2, kRule, r.height() + kRule));
    rule(QRectF(r.right() - kRule / 2, r.top() - kRule / 2, kRule, r.height() + kRule));
}

// Arms that would run out of the printable area end at its edge.
void crosshair(Page &page, const QPointF &p, const QRectF &printable)
{
    const double left = std::max(p.x() - kArm, printable.left()),
                 right = std::min(p.x() + kArm, printable.right());
    const double top = std::max(p.y() - kArm, printable.top()),
                 bottom = std::min(p.y() + kArm, printable.bottom());
    page.addInk(QRectF(left, p.y() - kRule / 2, right - left, kRule));
    page.addInk(QRectF(p.x() - kRule / 2, top, kRule, bottom - top));
}

// The corner of the form's lines nearest to want that lies inside area.
QPointF nearestCorner(const QPointF &want, const QRectF &area)
{
    QPointF best = want;
    double bestDistance = std::numeric_limits<double>::max();
    for (const formboxes::Box &b : formboxes::boxes) {
        for (const QPointF &c :
             {QPointF(b.rect.left, b.rect.top), QPointF(b.rect.right(), b.rect.top),
              QPointF(b.rect.left, b.rect.bottom()), QPointF(b.rect.right(), b.rect.bottom())}) {
            const double distance = std::hypot(c.x() - want.x(), c.y() - want.y());
            if (area.contains(c) && distance < bestDistance) {
                best = c;
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

QRectF printableArea(const PrintOffset &offset, const QMarginsF &marginsMm, double widthMm)
{
    const QRectF paper(0, 0, kPaperWidth.mm(), kPaperHeight.mm());
    QRectF area = paper.marginsRemoved(marginsMm);
    if (widthMm > 0)
        area.setRight(std::min(area.right(), widthMm));
    return area.translated(-offset.dx.mm(), -offset.dy.mm()).intersected(paper);
}

std::vector<QPointF> calibrationMarks(const PrintOffset &offset, const QMarginsF &marginsMm, double widthMm)
{
    const formboxes::Rect &frame = formboxes::boxes[0].rect;
    std::vector<QPointF> marks{{frame.left, frame.top},
                               {frame.right(), frame.top},
                               {frame.left, frame.bottom()},
                               {frame.right(), frame.bottom()},
                               {112.0, 63.4}};
    if (marginsMm.isNull() && widthMm <= 0)
        return marks;
    // Far enough inside for the mark's label and a part of every arm. Without margins the page
    // still starts at the paper's edges, where an offset cutting it off is what the clerk reads.
    QRectF area = marginsMm.isNull() ? QRectF(0, 0, kPaperWidth.mm(), kPaperHeight.mm())
                                     : printableArea(offset, marginsMm, widthMm);
    area.setRight(std::min(area.right(), printableArea(offset, marginsMm, widthMm).right()));
    area.adjust(2.0, 2.0, -2.0, -2.0);
    for (QPointF &mark : marks)
        if (!area.contains(mark))
            mark = nearestCorner(mark, area);
    return marks;
}

PageList calibrationPage(const QString &printer, const PrintOffset &offset, const QMarginsF &marginsMm,
                         double widthMm)
{
    PageList list;
    // Numbers in a bold sans face, large enough for a 24-pin head at 60 dpi down the page.
    QFont numberFont = fonts::msSansSerifPoints(9);
    numberFont.setBold(true);
    const int numbers = list.fonts.add(numberFont);
    // The caption too: it holds the printer's name and the offset.
    QFont captionFont = fonts::msSansSerifPoints(9);
    captionFont.setBold(true);
    const int caption = list.fonts.add(captionFont);
    const QRectF printable = printableArea(offset, marginsMm, widthMm).adjusted(kGap, kGap, -kGap, -kGap);
    // A driver cuts at its margins itself; a head's last column is the page's own edge.
    const double cut = widthMm > 0 ? printable.right() : std::numeric_limits<double>::max();
    Page page;

    for (const formboxes::Box &b : formboxes::boxes)
        outline(page, QRectF(b.rect.left, b.rect.top, b.rect.width, b.rect.height), cut);
    for (const QPointF &p : calibrationMarks(offset, marginsMm, widthMm)) {
        crosshair(page, p, printable);
        // The label beside the mark, on the side away from the paper's nearer edge.
        const double labelX = p.x() < kPaperWidth.mm() / 2 ? p.x() + 1.0 : p.x() - 19.0;
        const double labelY = p.y() < kPaperHeight.mm() / 2 ? p.y() + 1.0 : p.y() - 4.5;
        page.addItem(QRectF(labelX, labelY, 0, 0), numbers,
                     {QStringLiteral("%1,%2").arg(p.x(), 0, 'f', 1).arg(p.y(), 0, 'f', 1)});
    }

    // Scales along the top and the left of what the printer can reach: a tick every millimetre,
    // longer every 5 and 10, numbered every 10 in millimetres from the paper's corner. Without
    // margins they start at the paper's edge, where the edge cutting them shows how far the
    // printer moved the page.
    auto tickLength = [](int mm) { return mm % 10 == 0 ? 4.0 : mm % 5 == 0 ? 2.5 : 1.5; };
    const double top = marginsMm.isNull() ? 0.0 : printable.top();
    const double left = marginsMm.isNull() ? 0.0 : printable.left();
    const double right = marginsMm.isNull() && widthMm <= 0 ? kPaperWidth.mm() : printable.right();
    const double bottom = marginsMm.isNull() ? kPaperHeight.mm() : printable.bottom();
    for (int x = int(std::floor(left)) + 1; x < right; ++x) {
        page.addInk(QRectF(x - kRule / 2, top, kRule, tickLength(x)));
        if (x % 10 == 0 && x >= left + 15 && x + 8 < right)
            page.addItem(QRectF(x + 0.4, top + 0.9, 0, 0), numbers, {QString::number(x)});
    }
    for (int y = int(std::floor(top)) + 1; y < bottom; ++y) {
        page.addInk(QRectF(left, y - kRule / 2, tickLength(y), kRule));
        if (y % 10 == 0 && y >= top + 15 && y + 2 < bottom)
            page.addItem(QRectF(left + 5.0, y - 1.6, 0, 0), numbers, {QString::number(y)});
    }

    // In the goods box, which stays blank on a waybill and leaves the printed lines free.
    page.addItem(QRectF(31.0, 72.0, 0, 0), caption,
                 {QStringLiteral("校准页  %1").arg(printer),
                  QStringLiteral("偏移 %1").arg(calibration::format(offset)),
                  QStringLiteral("线和十字应压在表格的线上")});
    page.squeeze();
    list.pages.push_back(std::move(page));
    return list;
}

} // namespace printing
