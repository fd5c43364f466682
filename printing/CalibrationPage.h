#pragma once

#include "printing/Page.h"
#include "printing/PrinterCalibration.h"

#include <QMarginsF>

namespace printing {

// The page a clerk prints on a blank form to read a printer's shift off the paper: the outlines
// of the form's boxes, crosshairs on corners of the form's lines and on the middle of its ruled
// area, millimetre scales along the top and the left, and a caption naming the printer and the
// offset it was printed with. Printed through the same painter as the waybills.
//
// A driver prints nothing in its hardware margins (millimetres from the paper's edges): the
// scales then start inside them, and each crosshair moves to the corner of the form's lines
// nearest its place that the printer can reach, moved by offset as the page will be.
//
// A dot-matrix printer prints widthMm from its first column (8 in on 80 columns), which direct
// output puts at the paper's left edge: with widthMm > 0 nothing is drawn past it once the page
// is moved by offset; the outlines and the scale end there and the right-hand crosshairs move to
// the nearest corners inside. 0 is no such limit.
PageList calibrationPage(const QString &printer, const PrintOffset &offset, const QMarginsF &marginsMm = {},
                         double widthMm = 0);

// The points the crosshairs mark, in millimetres from the paper's top-left corner: the corners
// of the form's frame and the middle of its ruled area, or with margins or a width the nearest
// corners of the form's lines inside what the printer reaches.
std::vector<QPointF> calibrationMarks(const PrintOffset &offset = {}, const QMarginsF &marginsMm = {},
                                      double widthMm = 0);

// What of the page (in the page's own millimetres) reaches the paper through a driver with these
// margins, or a printer widthMm wide, when the page is moved by offset.
QRectF printableArea(const PrintOffset &offset, const QMarginsF &marginsMm, double widthMm = 0);

} // namespace printing
