#pragma once

#include "printing/Length.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

namespace printing {

// Where a field's text comes from.
enum class FieldSource { Column, Text, Date };
// How the text is laid out in the field's rectangle:
// - fitted: one line, as wide as its text;
// - address: wrapped to the width, kept inside the height, shrunk when needed;
// - boxed: one character per box, the boxes pitch apart from the left edge (postcode squares).
enum class FieldKind { Fitted, Address, Boxed };
enum class Record { Sender, Recipient };

// One of the thirteen columns a field can print: its name in layout files and the editor, and
// the record and column it reads.
struct ColumnSource
{
    const char *name; // UTF-8, e.g. "收件人姓名", "收件人邮政编码"
    Record record;
    const char *column; // UTF-8, the table's column
};
inline constexpr int kColumnSourceCount = 13;
const ColumnSource &columnSource(int index);
// The index of a column source by its name, or -1.
int columnSourceIndex(const QString &name);
QStringList columnSourceNames();

// The source names of the two other kinds of source in a layout file.
QString fixedTextSourceName(); // "文字"
QString dateSourceName();      // "日期"

// The smallest width and height of a field, in the editor and in a layout file alike: narrower
// than this no character prints, and a file written with less would not be read back.
inline constexpr double kMinFieldMm = 1.0;

struct LayoutField
{
    FieldSource source = FieldSource::Column;
    int column = 0; // the column source, for FieldSource::Column
    QString text;   // the fixed text, or the date's format (QDate::toString, e.g. "yyyy-MM-dd")
    Length left, top, width, height;
    QString face = QStringLiteral("宋体");
    double points = 10;
    bool bold = false;
    FieldKind kind = FieldKind::Fitted;
    Length pitch = Length::fromMm(5); // for FieldKind::Boxed

    // The source's name as a layout file writes it.
    QString sourceName() const;
    // What the layout view and the editor show in the field's rectangle: the column's name, the
    // fixed text, or the date's format.
    QString label() const;
    QFont font() const;
    void setFont(const QFont &font);
    QRectF rectMm() const;
    void setRectMm(const QRectF &rect);

    bool operator==(const LayoutField &other) const;
    bool operator!=(const LayoutField &other) const { return !(*this == other); }
};

// A form's layout: the paper, the picture of the blank form that the editor shows under the
// fields (never printed), and the fields.
struct FormLayout
{
    static constexpr int kFormatVersion = 1;

    QString name; // a built-in's name, or the file's base name
    QString path; // the file it was read from or saved to; empty for a built-in
    bool builtIn = false;
    Length paperWidth = kPaperWidth, paperLength = kPaperHeight;
    QString picture; // absolute path, or a resource path for the built-ins; empty for none
    std::vector<LayoutField> fields;

    QSizeF paperMm() const { return QSizeF(paperWidth.mm(), paperLength.mm()); }
    // Layouts equal in what they print and show (name and path aside).
    bool sameContent(const FormLayout &other) const;
};

} // namespace printing
