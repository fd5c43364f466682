#pragma once

// Qt's PDF engine keeps page sizes in whole points: the waybill page comes out 652 x 357 pt,
// 230.01 x 125.94 mm, and a printer that takes the page length from the file feeds 0.06 mm short
// per waybill. These functions set every page of such a PDF to 230.00 x 126.00 mm, or to the
// exact paper of another layout.

#include <QByteArray>
#include <QSizeF>

#include <optional>
#include <vector>

namespace files {
class CheckedSaveFile;
}

namespace printing {

struct PageBoxEdit
{
    qint64 offset;    // where Qt's page box starts in the file
    QByteArray bytes; // the exact box, padded to the same length
};

// The edits for a PDF that Qt wrote for the waybill page: one per page, each the same length as
// the box it replaces, so the cross-reference table stays valid. The top edge stays at Qt's
// whole point, where Qt's page transform puts the paper's top: the page grows downwards and
// nothing on it moves. Returns nothing when a page of the file has any other box.
std::optional<std::vector<PageBoxEdit>> exactPageBoxEdits(const QByteArray &pdf,
                                                          const QSizeF &paperMm = QSizeF(230.0, 126.0));

// Applies them to a PDF written into file's temporary file, then syncs it; throws FileError when
// the file is not a PDF of waybill pages as Qt writes them.
void setExactPageSize(files::CheckedSaveFile &file, const QSizeF &paperMm = QSizeF(230.0, 126.0));

// setExactPageSize(), then files::commitPdf().
void commitWaybillPdf(files::CheckedSaveFile &file, bool painterEnded,
                      const QSizeF &paperMm = QSizeF(230.0, 126.0));

} // namespace printing
