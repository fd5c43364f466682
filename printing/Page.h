#pragma once

#include "printing/FontTable.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

namespace printing {

// One text field on a page: its box in millimetres from the page's top-left corner, filled
// white, and its lines drawn left-aligned from the box's top-left corner, one line apart.
// An item with the font kInk is a solid black rectangle instead (the rules of a calibration page).
struct PageItem
{
    static constexpr quint16 kInk = 0xffff;

    float left, top, width, height;
    quint16 font; // index into the run's font table, or kInk
    quint16 textLength;
    quint32 textBegin; // offset of the text in the page's text; lines are separated by '\n'
};

// A generated page: what is needed to draw it again on any device, and nothing else.
class Page
{
public:
    void addItem(const QRectF &boxMm, int font, const QStringList &lines);
    // A solid black rectangle: a rule, a tick, a crosshair's arm.
    void addInk(const QRectF &rectMm);
    // Drops spare capacity once the page is complete.
    void squeeze();

    int itemCount() const { return int(m_items.size()); }
    const PageItem &item(int index) const { return m_items.at(size_t(index)); }
    QStringView text(int index) const;
    // Bytes this page holds, itself included.
    size_t memoryBytes() const;

private:
    std::vector<PageItem> m_items;
    QString m_text;
};

// A text that did not fit its box even at the smallest size: only its first lines print.
struct ShortenedText
{
    int page;           // 0-based
    int field;          // index of the field in the layout
    int lines;          // how many lines print
    int characters = 0; // how many characters print
    QString recipient;  // the waybill's recipient, by name
};

// Characters of a field that no installed font draws: they print as empty boxes.
struct MissingCharacters
{
    int page;  // 0-based
    int field; // index of the field in the layout
    QString characters;
};

// A waybill whose postal code belongs to another province than its address names.
struct PostcodeMismatch
{
    int page; // 0-based
    QString recipient;
    QString warning; // "邮政编码 100022 属于北京市，地址写的是广东省"
};

// The pages of one report run and the fonts they share.
struct PageList
{
    FontTable fonts;
    std::vector<Page> pages;
    QSizeF paperMm{230.0, 126.0};            // the layout's paper; every page is this size
    std::vector<ShortenedText> shortened;    // in page order
    std::vector<MissingCharacters> missing;  // in page order
    std::vector<PostcodeMismatch> postcodes; // in page order; only of a run over recipients' rows

    int count() const { return int(pages.size()); }
    void clear()
    {
        pages.clear();
        fonts.clear();
        shortened.clear();
        missing.clear();
        postcodes.clear();
        paperMm = QSizeF(230.0, 126.0);
    }
};

} // namespace printing
