#include "printing/EscpEncoder.h"

#include "printing/Length.h"
#include "printing/PagePainter.h"

#include <QPainter>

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
    : m_sink(std::move(sink)), m_paperMm(paperMm), m_lengthHundredths(std::llround(paperMm.height() * 100.0))
{
    m_out.reserve(kChunk + 16 * 1024);
}

qint64 EscpEncoder::formTop(qint64 k, qint64 lengthHundredthsMm)
{
    // k x length in hundredths of a millimetre x 180 / 2540, rounded to the nearest dot in whole
    // numbers.
    return (k * lengthHundredthsMm * kDpi * 2 + 2540) / (2540 * 2);
}

int EscpEncoder::paperWidthDots(double widthMm)
{
    return int(std::lround(Length::fromMm(widthMm).pixels(kDpi)));
}

bool EscpEncoder::begin()
{
    // ESC @: reset; the current line is the top of form.
    m_out.append(kEsc).append('@');
    // ESC U 1: print in one direction only. Bidirectional printing lays the passes right to left
    // a little apart from the others; text would stand a fraction of a millimetre off its place on
    // every other band.
    m_out.append(kEsc).append('U').append(char(1));
    m_position = 0;
    return flush();
}

void EscpEncoder::feedTo(qint64 dot)
{
    // ESC J n: n/180 inch forward; the paper never goes back.
    while (m_position < dot) {
        const int step = int(std::min<qint64>(dot - m_position, 255));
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
    // CR: the line is complete; the next ESC J prints it and moves on.
    m_out.append('\r');
}

bool EscpEncoder::finish()
{
    feedTo(formTop(m_pages, m_lengthHundredths));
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
