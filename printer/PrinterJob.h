#pragma once

#include "printing/PaperCheck.h"

#include <QMarginsF>
#include <QSizeF>

class QPrinter;

namespace printing {

// Sets a printer up for waybills: the layout's paper (the waybill's by default), then full-page mode (a page
// layout set on a driver with hardware margins turns it off, and every field would move by those margins),
// checked. Returns what paper the driver will really print on.
PaperCheck preparePrinter(QPrinter &printer, const QSizeF &paperMm = QSizeF(230.0, 126.0));

// The driver's hardware margins in millimetres, where it prints nothing (none for a PDF file).
QMarginsF printableMarginsMm(const QPrinter &printer);

} // namespace printing
