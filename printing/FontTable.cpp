/*
 * Measures fonts in millimetres and keeps the fonts of a run in one indexed table. Every
 * MmFontMetrics measures against a single 1200 dpi reference image, so one pixel is 25.4/1200 ≈
 * 0.0212 mm on any device. FontTable reuses an index for an equal font and remembers sized
 * variants by point size. Each entry caches, character by character, whether it can be drawn, so
 * each character is asked of the font at most once.
 */
#include "printing/FontTable.h"

#include <QImage>

#include <cmath>

namespace printing {

namespace {

constexpr double kReferenceDpi = 1200.0;

const QImage &referenceDevice()
{
    // Built once on first use; it is 1 x 1 because only its resolution matters to the metrics.
    static const QImage image = [] {
        QImage i(1, 1, QImage::Format_Mono);
        // 1200 / 0.0254 = 47244.09, and the 0.5 rounds it to 47244.
        const int dotsPerMeter = int(kReferenceDpi / 0.0254 + 0.5);
        i.setDotsPerMeterX(dotsPerMeter);
        i.setDotsPerMeterY(dotsPerMeter);
        return i;
    }();
    return image;
}

} // namespace

MmFontMetrics::MmFontMetrics(const QFont &font)
    : m_fm(font, &referenceDevice()), m_mmPerPixel(25.4 / referenceDevice().logicalDpiY()),
      m_ascent(m_fm.ascent() * m_mmPerPixel), m_lineSpacing(m_fm.lineSpacing() * m_mmPerPixel)
{
}

double MmFontMetrics::width(const QString &text) const
{
    if (text.isEmpty())
        return 0;
    // Longer strings are measured each time; only one- and two-character strings go into the
    // mutable cache.
    if (text.size() > 2)
        return m_fm.horizontalAdvance(text) * m_mmPerPixel;
    auto it = m_short.constFind(text);
    if (it == m_short.constEnd())
        it = m_short.insert(text, m_fm.horizontalAdvance(text) * m_mmPerPixel);
    return it.value();
}

int FontTable::add(const QFont &font)
{
    // Linear search by QFont equality. Entries are only appended until clear(), so an index keeps
    // naming the same font, and unique_ptr keeps each Entry in place as the vector grows.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i]->font == font)
            return int(i);
    m_entries.push_back(std::make_unique<Entry>(font));
    return int(m_entries.size() - 1);
}

QString FontTable::missingCharacters(int index, QStringView text)
{
    Entry &e = *m_entries.at(size_t(index));
    QString missing;
    for (const char32_t c : text.toUcs4()) {
        // Latin letters and digits are in every font the program uses.
        if (c < 0x80)
            continue;
        bool draws;
        if (c <= 0xffff) {
            // The 65536-byte table is allocated only when the first non-ASCII BMP character is
            // asked.
            if (e.bmp.empty())
                e.bmp.assign(0x10000, 0);
            quint8 &known = e.bmp[c];
            if (!known) {
                const QChar ch{char16_t(c)};
                // Spaces and control characters are stored as drawn, so they are never reported.
                known = ch.isSpace() || ch.category() == QChar::Other_Control || e.metrics.draws(c) ? 1 : 2;
            }
            draws = known == 1;
        } else {
            auto it = e.beyondBmp.find(c);
            if (it == e.beyondBmp.end())
                it = e.beyondBmp.insert(c, e.metrics.draws(c));
            draws = it.value();
        }
        if (!draws) {
            const QString character = QString::fromUcs4(&c, 1);
            if (!missing.contains(character))
                missing += character;
        }
    }
    return missing;
}

int FontTable::withPointSize(int index, qreal pointSize)
{
    // The key rounds to hundredths of a point: 9.5 and 9.504 both give 950 and share one entry.
    const QPair<int, int> key(index, int(std::lround(pointSize * 100)));
    auto it = m_sized.constFind(key);
    if (it != m_sized.constEnd())
        return it.value();
    QFont f = font(index);
    f.setPointSizeF(pointSize);
    // add returns the existing index when that sized font is already in the table.
    const int sized = add(f);
    m_sized.insert(key, sized);
    return sized;
}

} // namespace printing
