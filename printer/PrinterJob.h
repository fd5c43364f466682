#pragma once

#include "printing/PaperCheck.h"

#include <QMarginsF>

class QPrinter;

namespace printing {

// Sets a printer up for waybills: the waybill paper, then full-page mode (a page layout set on a
// driver with hardware margins turns it off, and every field would move by those margins),
// checked. Returns what paper the driver will really print on.
PaperCheck preparePrinter(QPrinter &printer);

// The driver's hardware margins in millimetres, where it prints nothing (none for a PDF file).
QMarginsF printableMarginsMm(const QPrinter &printer);

} // namespace printing
