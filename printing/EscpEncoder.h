#pragma once

#include "printing/Page.h"
#include "printing/PrinterCalibration.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>

#include <functional>

namespace printing {

// The printer language of Epson-compatible 24-pin dot-matrix printers (ESC/P), written for
// waybills on a continuous form: each page is painted by paintPage into a picture at 180 dpi and
// sent as bands of 24 dots, the blank bands and columns left out, each run placed by ESC $.
//
// The paper moves only forward, by ESC J in 1/180 inch, and every position is counted from the
// top of the first form: waybill k starts at formTop(k), rounded once from k x 126.00 mm (or the
// length of the layout's paper), so no rounding adds up over a batch.
//
// Nothing the printer's panel holds may move a form. ESC @ brings back the panel's page length
// (often 11 or 12 in) and its skip-over-perforation, and a feed that passes the bottom of such a
// page jumps to the next page's top. So at the top of every form the stream makes that line the
// top of form with the page length of the form (ESC 3 n, ESC C lines: 893/180 in for 126 mm),
// which also cancels the skip; every feed inside the form then stays on that page. No CR is
// sent: with auto line feed on the panel it would feed a line as well. The job ends at the next
// form's top with the printer reset and the form's page length set again, so tear-off and the FF
// button go by whole forms. No FF and no ESC/P2 command (ESC ( C would give the exact length,
// but not every 24-pin printer has it).
//
// Sent, and nothing else: ESC @, ESC U 1 (one direction: the passes of bidirectional printing
// stand a little apart), ESC $, ESC * 39, ESC J, ESC 3, ESC C and ESC 2.
class EscpEncoder
{
public:
    static constexpr int kDpi = 180;
    // Receives the bytes in order; returning false stops the encoder.
    using Sink = std::function<bool(const QByteArray &bytes)>;

    // paperMm is the form's paper, width across and length along the feed.
    explicit EscpEncoder(Sink sink, const QSizeF &paperMm = QSizeF(230.0, 126.0));

    // Resets the printer: the paper's current line becomes the top of the first form.
    bool begin();
    // Prints the next waybill on its own form, moved by a printer's calibration offset.
    bool addPage(const Page &page, const FontTable &fonts, const PrintOffset &offset);
    // Feeds the paper to the top of the next form and hands over what is left.
    bool finish();

    int pageCount() const { return m_pages; }
    qint64 byteCount() const { return m_bytes; }

    // Dots at 180 dpi from the top of the first form to the top of form k, for forms
    // lengthHundredthsMm long.
    static qint64 formTop(qint64 k, qint64 lengthHundredthsMm = 12600);

    // The printer's page length as ESC 3 spacing (n/180 in) times ESC C lines.
    struct PageLength
    {
        int spacing = 0; // 1..255
        int lines = 0;   // 1..127
        int dots() const { return spacing * lines; }
    };
    // The page length for forms lengthHundredthsMm long: the shortest product that is at least
    // the longest distance between two form tops (893 = 47 x 19 for 126 mm), at most 22 in.
    static PageLength pageLength(qint64 lengthHundredthsMm = 12600);
    // The width of the paper in dots.
    static int paperWidthDots(double widthMm = 230.0);

private:
    void feedTo(qint64 dot);
    void topOfForm();
    void band(int top, int height);
    bool flush();

    Sink m_sink;
    QSizeF m_paperMm;
    qint64 m_lengthHundredths;
    PageLength m_pageLength;
    QByteArray m_out;
    QImage m_picture;
    std::vector<unsigned char> m_columns; // one band: 3 bytes per column
    qint64 m_position = 0;                // the head's top pin, in dots from the first form's top
    qint64 m_pageTop = 0;    // this form's top
    qint64 m_printerTop = 0; // the printer's top of form
    int m_pages = 0;
    qint64 m_bytes = 0;
    bool m_failed = false;
};

// Encodes pages [first, last] of a list, copies times, each on its own form of the list's paper,
// between begin() and
// finish(); progress(done, total) as WaybillReport::render has it. Returns false when the sink
// or progress stopped it.
bool encodeEscp(const PageList &pages, int first, int last, int copies, const PrintOffset &offset,
                const EscpEncoder::Sink &sink, const std::function<bool(int, int)> &progress = {});

} // namespace printing
