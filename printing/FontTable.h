#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPair>
#include <QString>

#include <memory>
#include <vector>

namespace printing {

// Measurements of a font in millimetres, taken on a fixed high-resolution reference device so
// that they do not depend on the screen or printer the text is later drawn on.
class MmFontMetrics
{
public:
    explicit MmFontMetrics(const QFont &font);

    // Whether the font, or a font it falls back to, draws the character.
    bool draws(char32_t ucs4) const { return m_fm.inFontUcs4(ucs4); }

    double width(const QString &text) const;
    double ascent() const { return m_ascent; }
    double lineSpacing() const { return m_lineSpacing; }

private:
    QFontMetricsF m_fm;
    double m_mmPerPixel;
    double m_ascent;
    double m_lineSpacing;
    // Widths of single characters (and pairs): wrapping a line measures each of its characters,
    // the same few thousand on every waybill of a run.
    mutable QHash<QString, double> m_short;
};

// The fonts that the pages of one run use, shared by all of them; a page item names its font by
// index. Adding a font that is already there returns its index.
class FontTable
{
public:
    int add(const QFont &font);
    // The font at index with another point size (added when new).
    int withPointSize(int index, qreal pointSize);

    int size() const { return int(m_entries.size()); }
    const QFont &font(int index) const { return m_entries.at(index)->font; }
    const MmFontMetrics &metrics(int index) const { return m_entries.at(index)->metrics; }
    void clear()
    {
        m_entries.clear();
        m_sized.clear();
    }

    // The characters of text that neither the font at index nor any installed font it falls back
    // to can draw (they would print as empty boxes), each once, in text order. Spaces and control
    // characters do not count.
    QString missingCharacters(int index, QStringView text);

private:
    struct Entry
    {
        explicit Entry(const QFont &f) : font(f), metrics(f) {}
        QFont font;
        MmFontMetrics metrics;
        // What is known of a character: 0 not asked yet, 1 drawn, 2 missing. Asked once per run.
        std::vector<quint8> bmp;
        QHash<char32_t, bool> beyondBmp;
    };
    std::vector<std::unique_ptr<Entry>> m_entries;
    // withPointSize's answers by font and hundredths of a point: asked for every text set smaller.
    QHash<QPair<int, int>, int> m_sized;
};

} // namespace printing
