#pragma once

#include "printing/Length.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace printing {

class FontTable;
class Page;

inline constexpr QSizeF kWaybillPaperMm(kPaperWidth.mm(), kPaperHeight.mm());

// Paints a page onto any painter: target is where the paper (paperMm, the 230 x 126 mm waybill
// unless a layout says otherwise) goes, in the painter's logical coordinates. Screen, thumbnails,
// printer and PDF all draw through here.
void paintPage(QPainter &painter, const Page &page, const FontTable &fonts, const QRectF &target,
               const QSizeF &paperMm = kWaybillPaperMm);

// A page in a thumbnail cell: white paper with a black frame and a 2-pixel shadow along the right
// and bottom edges, the page stretched over the whole rectangle.
void paintFramedPage(QPainter &painter, const Page *page, const FontTable &fonts, const QRect &rect,
                     const QSizeF &paperMm = kWaybillPaperMm);

} // namespace printing
