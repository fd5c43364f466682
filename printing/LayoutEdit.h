#pragma once

// The editor's arithmetic, apart from any window: where a field goes when it is dragged by its
// body or one of its handles, or moved and resized with the keys.

#include "printing/FormLayout.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace printing::layoutedit {

// What of a field the pointer holds: its body, or one of the eight handles on its edges.
enum class Grip { None, Body, Left, Right, Top, Bottom, TopLeft, TopRight, BottomLeft, BottomRight };

// The rectangle after moving grip by deltaMm from start: kept on the paper, at least kMinFieldMm
// each way, its edges on hundredths of a millimetre (what a layout file keeps). A start that lies
// partly off the paper (the paper was made smaller) is brought onto it first.
QRectF dragged(const QRectF &start, Grip grip, const QPointF &deltaMm, const QSizeF &paperMm);

// A new field of a kind of source, placed near the paper's top-left corner.
LayoutField newField(FieldSource source);

} // namespace printing::layoutedit
