/*
 * Rewrites the page boxes of a PDF that Qt has written so that each page measures exactly the
 * layout's paper. qtPageBox rebuilds the box text Qt writes for that paper, and exactPageBox
 * builds a replacement padded to the same byte count. exactPageBoxEdits finds every box and
 * accepts the file only when each page has exactly that box. setExactPageSize overwrites the boxes
 * in place between two syncs, and commitWaybillPdf discards the temporary file if that throws,
 * before committing it.
 */
#include "printing/ExactPdfPage.h"

#include "data/CheckedSaveFile.h"
#include "printing/Length.h"

#include <QPageSize>
#include <QSize>

namespace printing {

namespace {

// The page in Qt's whole points.
QSize qtPoints(const QSizeF &paperMm)
{
    // ExactMatch keeps QPageSize from snapping to a standard paper; sizePoints rounds to whole
    // points, which is what Qt's box holds.
    return QPageSize(paperMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch).sizePoints();
}

// "/MediaBox [0 0 652.000000 357.000000]", as Qt's engine writes the waybill page.
QByteArray qtPageBox(const QSizeF &paperMm)
{
    const QSize points = qtPoints(paperMm);
    // 'f' with the default six decimals gives "652.000000", so the text matches Qt's box byte for
    // byte.
    return "/MediaBox [0 0 " + QByteArray::number(double(points.width()), 'f') + ' ' +
           QByteArray::number(double(points.height()), 'f') + ']';
}

// A number without the 0 before its point: "-.165354".
QByteArray shortNumber(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 6);
    // Dropping the zero saves a byte on each number, which is what lets the exact box fit in the
    // length of Qt's.
    if (text.startsWith("0."))
        text.remove(0, 1);
    else if (text.startsWith("-0."))
        text.remove(1, 1);
    return text;
}

// [0 bottom width top] with the top at Qt's whole point; empty when it does not fit in length.
QByteArray exactPageBox(int length, const QSizeF &paperMm)
{
    const QSize points = qtPoints(paperMm);
    const double top = points.height();
    // For 126 mm the bottom is 357 − 357.165354 = -.165354 and the width is 651.968504, giving
    // "/MediaBox [0 -.165354 651.968504 357]".
    QByteArray box = "/MediaBox [0 " + shortNumber(top - Length::fromMm(paperMm.height()).points()) + ' ' +
                     shortNumber(Length::fromMm(paperMm.width()).points()) + ' ' +
                     QByteArray::number(points.height()) + ']';
    // A longer box would shift every later byte of the file, so the caller gets nothing and
    // refuses.
    if (box.size() > length)
        return QByteArray();
    // Spaces are PDF whitespace, so the padding only keeps the length.
    return box + QByteArray(length - box.size(), ' ');
}

} // namespace

std::optional<std::vector<PageBoxEdit>> exactPageBoxEdits(const QByteArray &pdf, const QSizeF &paperMm)
{
    const QByteArray qtBox = qtPageBox(paperMm);
    const QByteArray exact = exactPageBox(qtBox.size(), paperMm);
    if (exact.isEmpty())
        return std::nullopt;
    std::vector<PageBoxEdit> edits;
    // Every page dictionary holds exactly one page box, and it is Qt's waybill box.
    int boxes = 0;
    // Each search restarts one byte past the last hit, so every box in the file is counted,
    // including boxes that are not Qt's.
    for (qsizetype at = pdf.indexOf("/MediaBox"); at >= 0; at = pdf.indexOf("/MediaBox", at + 1)) {
        ++boxes;
        if (pdf.mid(at, qtBox.size()) == qtBox)
            edits.push_back({at, exact});
    }
    int pages = 0;
    // The newline keeps "/Type /Pages", the page tree, out of the count.
    for (qsizetype at = pdf.indexOf("/Type /Page\n"); at >= 0; at = pdf.indexOf("/Type /Page\n", at + 1))
        ++pages;
    if (boxes != pages || int(edits.size()) != pages || pdf.contains("/CropBox"))
        return std::nullopt;
    return edits;
}

void setExactPageSize(files::CheckedSaveFile &file, const QSizeF &paperMm)
{
    // Synced before reading the bytes on disk and again after overwriting them.
    file.sync();
    const std::optional<std::vector<PageBoxEdit>> edits = exactPageBoxEdits(file.contentsOnDisk(), paperMm);
    if (!edits)
        throw files::FileError(QStringLiteral("设定 PDF 页面大小"), file.target(), 0,
                               QStringLiteral("unexpected page boxes"));
    for (const PageBoxEdit &edit : *edits)
        file.overwrite(edit.offset, edit.bytes);
    file.sync();
}

void commitWaybillPdf(files::CheckedSaveFile &file, bool painterEnded, const QSizeF &paperMm)
{
    try {
        if (painterEnded)
            setExactPageSize(file, paperMm);
    } catch (...) {
        // Any failure discards the temporary file before rethrowing, so a half-edited PDF is never
        // committed.
        file.discard();
        throw;
    }
    // When the painter did not end, the boxes are left alone and commitPdf gets the flag.
    files::commitPdf(file, painterEnded);
}

} // namespace printing
