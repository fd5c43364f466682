#include "printing/EscpEncoder.h"

#include "printing/Length.h"
#include "printing/PagePainter.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace printing {

namespace {

constexpr char kEsc = 0x1b;
constexpr int kBandDots = 24;
// The bytes are handed on in pieces of about this size.
constexpr qsizetype kChunk = 64 * 1024;
// Blank columns inside a run cost 3 bytes each; a new run costs 9 (ESC $ and the ESC * header)
// plus up to 2 columns to reach ESC $'s grid of 3 dots. Shorter gaps are sent as blank columns.
constexpr int kJoinGap = 4;
// ESC C takes at most 22 inches.
constexpr int kMaxPageDots = 22 * 180;

// Ink where a painted pixel is darker than mid-grey.
inline bool inked(QRgb pixel)
{
    return qGray(pixel) < 128;
}

void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

} // namespace

EscpEncoder::EscpEncoder(Sink sink, const QSizeF &paperMm)
    : m_sink(std::move(sink)),
      m_paperMm(paperMm),
      m_lengthHundredths(std::llround(paperMm.height() * 100.0)),
      m_pageLength(pageLength(m_lengthHundredths))
{
    m_out.reserve(kChunk + 16 * 1024);
}

qint64 EscpEncoder::formTop(qint64 k, qint64 lengthHundredthsMm)
{
    // k x length in hundredths of a millimetre x 180 / 2540, rounded to the nearest dot in whole
    // numbers.
    return (k * lengthHundredthsMm * kDpi * 2 + 2540) / (2540 * 2);
}

EscpEncoder::PageLength EscpEncoder::pageLength(qint64 lengthHundredthsMm)
{
    // Form tops are 892 or 893 dots apart for 126 mm: a page as long as the longer distance keeps
    // every feed inside a form on its page.
    const qint64 longest = (lengthHundredthsMm * kDpi + 2540 - 1) / 2540;
    const int target = int(std::clamp<qint64>(longest, 1, kMaxPageDots));
    PageLength best{255, 127};
    for (int lines = 1; lines <= 127; ++lines) {
        const int spacing = (target + lines - 1) / lines;
        if (spacing <= 255 && spacing * lines < best.dots())
            best = {spacing, lines};
    }
    return best;
}

int EscpEncoder::paperWidthDots(double widthMm)
{
    return int(std::lround(Length::fromMm(widthMm).pixels(kDpi)));
}

bool EscpEncoder::begin()
{
    // ESC @: reset. The first form's top is set by addPage.
    m_out.append(kEsc).append('@');
    // ESC U 1: print in one direction only. Bidirectional printing lays the passes right to left
    // a little apart from the others; text would stand a fraction of a millimetre off its place on
    // every other band.
    m_out.append(kEsc).append('U').append(char(1));
    m_position = 0;
    return flush();
}

void EscpEncoder::topOfForm()
{
    // ESC $ 0 0: back to the line's start without CR, as ESC C wants it. ESC 3 n: lines of n/180
    // inch. ESC C lines: the page length in those lines; this line becomes the top of form and
    // skip-over-perforation is off.
    m_out.append(kEsc).append('$');
    put16(m_out, 0);
    m_out.append(kEsc).append('3').append(char(m_pageLength.spacing));
    m_out.append(kEsc).append('C').append(char(m_pageLength.lines));
    m_printerTop = m_position;
}

void EscpEncoder::feedTo(qint64 dot)
{
    // ESC J n: n/180 inch forward; the paper never goes back.
    while (m_position < dot) {
        // A feed past the page's end would land on the next page's top, not where it was sent:
        // a form longer than the printer's longest page (22 in) gets a new top at each page end.
        const qint64 pageEnd = m_printerTop + m_pageLength.dots();
        if (m_position >= pageEnd)
            topOfForm();
        const int step =
            int(std::min({dot - m_position, qint64(255), m_printerTop + m_pageLength.dots() - m_position}));
        m_out.append(kEsc).append('J').append(char(step));
        m_position += step;
    }
}

bool EscpEncoder::addPage(const Page &page, const FontTable &fonts, const PrintOffset &offset)
{
    const qint64 top = formTop(m_pages, m_lengthHundredths);
    const int height = int(formTop(m_pages + 1, m_lengthHundredths) - top);
    const int width = paperWidthDots(m_paperMm.width());
    if (m_picture.width() != width || m_picture.height() < height) {
        m_picture = QImage(width, height + 1, QImage::Format_RGB32);
        const int dotsPerMeter = int(std::lround(kDpi / 0.0254));
        m_picture.setDotsPerMeterX(dotsPerMeter);
        m_picture.setDotsPerMeterY(dotsPerMeter);
    }
    m_picture.fill(Qt::white);
    {
        QPainter painter(&m_picture);
        // Dots are on or off: no grey edges to be cut at a threshold.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        painter.setClipRect(0, 0, width, height);
        // The paper's corner on a whole dot, the offset rounded to the dot (0.07 mm at most): the
        // same page then gives the same dots on every form, and an offset only moves them.
        const QRectF paper(std::round(offset.dx.pixels(kDpi)), std::round(offset.dy.pixels(kDpi)),
                           Length::fromMm(m_paperMm.width()).pixels(kDpi),
                           Length::fromMm(m_paperMm.height()).pixels(kDpi));
        paintPage(painter, page, fonts, paper, m_paperMm);
    }
    m_pageTop = top;
    feedTo(top);
    topOfForm();

    std::vector<char> rowInk(size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_picture.constScanLine(y));
        for (int x = 0; x < width; ++x)
            if (inked(line[x])) {
                rowInk[size_t(y)] = 1;
                break;
            }
    }
    // A band starts at the next row with ink, so blank rows cost nothing.
    for (int y = 0; y < height;) {
        if (!rowInk[size_t(y)]) {
            ++y;
            continue;
        }
        band(y, height);
        y += kBandDots;
        if (m_out.size() >= kChunk && !flush())
            return false;
    }
    ++m_pages;
    return flush();
}

void EscpEncoder::band(int top, int height)
{
    const int width = m_picture.width();
    m_columns.assign(size_t(width) * 3, 0);
    for (int pin = 0; pin < kBandDots && top + pin < height; ++pin) {
        const QRgb *line = reinterpret_cast<const QRgb *>(m_picture.constScanLine(top + pin));
        // Top pin = bit 7 of the first byte of a column.
        const unsigned char bit = (unsigned char)(0x80 >> (pin % 8));
        unsigned char *byte = m_columns.data() + pin / 8;
        for (int x = 0; x < width; ++x, byte += 3)
            if (inked(line[x]))
                *byte |= bit;
    }
    auto blank = [&](int x) {
        const unsigned char *c = m_columns.data() + size_t(x) * 3;
        return (c[0] | c[1] | c[2]) == 0;
    };

    feedTo(m_pageTop + top);
    for (int x = 0; x < width;) {
        if (blank(x)) {
            ++x;
            continue;
        }
        // A run of columns with ink and short gaps; it starts on ESC $'s grid of 1/60 inch.
        int end = x, gap = 0;
        for (int c = x + 1; c < width && gap <= kJoinGap; ++c) {
            if (blank(c)) {
                ++gap;
            } else {
                end = c;
                gap = 0;
            }
        }
        const int start = x - x % 3;
        const int count = end - start + 1;
        // ESC $ nL nH: absolute position from the left edge in 1/60 inch (3 dots).
        m_out.append(kEsc).append('$');
        put16(m_out, start / 3);
        // ESC * 39 nL nH: 24 dots high, 180 dpi across, 3 bytes per column.
        m_out.append(kEsc).append('*').append(char(39));
        put16(m_out, count);
        m_out.append(reinterpret_cast<const char *>(m_columns.data()) + size_t(start) * 3,
                     qsizetype(count) * 3);
        x = end + 1;
    }
    // No CR: the next ESC J prints the line, and every run has its own ESC $.
}

bool EscpEncoder::finish()
{
    feedTo(formTop(m_pages, m_lengthHundredths));
    // ESC @: the panel's settings back, bidirectional printing among them. Then this line is the
    // top of a form-long page again, for tear-off and the FF button; ESC 2: 1/6-inch lines.
    m_out.append(kEsc).append('@');
    topOfForm();
    m_out.append(kEsc).append('2');
    return flush();
}

bool EscpEncoder::flush()
{
    if (m_failed)
        return false;
    if (m_out.isEmpty())
        return true;
    m_bytes += m_out.size();
    if (!m_sink(m_out))
        m_failed = true;
    m_out.clear();
    return !m_failed;
}

bool encodeEscp(const PageList &pages, int first, int last, int copies, const PrintOffset &offset,
                const EscpEncoder::Sink &sink, const std::function<bool(int, int)> &progress)
{
    if (last < 0 || last >= pages.count())
        last = pages.count() - 1;
    first = std::max(0, first);
    copies = std::max(1, copies);
    EscpEncoder encoder(sink, pages.paperMm);
    if (!encoder.begin())
        return false;
    const int total = std::max(0, last - first + 1) * copies;
    int done = 0;
    for (int copy = 0; copy < copies; ++copy)
        for (int i = first; i <= last; ++i) {
            if (!encoder.addPage(pages.pages[size_t(i)], pages.fonts, offset))
                return false;
            ++done;
            if (progress && !progress(done, total))
                return false;
        }
    return encoder.finish();
}

} // namespace printing
