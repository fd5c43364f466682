/*
 * Holds the table of columns a layout field can read, and the conversions of LayoutField. The
 * table is looked up by index or by its record-qualified name. A field converts to and from a
 * QFont and a rectangle in millimetres. Fields and layouts compare lengths with a small tolerance,
 * so values that went through arithmetic still compare equal.
 */
#include "printing/FormLayout.h"

#include <array>
#include <cmath>

namespace printing {

namespace {

constexpr Record S = Record::Sender;
constexpr Record R = Record::Recipient;

// The columns that both records have are named with their record, so that a name says which
// record it reads.
const std::array<ColumnSource, kColumnSourceCount> kColumnSources = {{
    {"寄件人姓名", S, "寄件人姓名"},
    {"寄件人联系电话", S, "联系电话"},
    {"寄件人手机号码", S, "手机号码"},
    {"寄件人单位名称", S, "单位名称"},
    {"寄件地址", S, "寄件地址"},
    {"签名", S, "签名"},
    {"寄件人邮政编码", S, "邮政编码"},
    {"收件人姓名", R, "收件人姓名"},
    {"收件人联系电话", R, "联系电话"},
    {"收件人手机号码", R, "手机号码"},
    {"收件人单位名称", R, "单位名称"},
    {"收件地址", R, "收件地址"},
    {"收件人邮政编码", R, "邮政编码"},
}};

} // namespace

const ColumnSource &columnSource(int index)
{
    // at() throws std::out_of_range for an index outside 0 to kColumnSourceCount - 1.
    return kColumnSources.at(size_t(index));
}

int columnSourceIndex(const QString &name)
{
    // Linear search that decodes each UTF-8 name on every call; -1 when no name matches.
    for (int i = 0; i < kColumnSourceCount; ++i)
        if (name == QString::fromUtf8(kColumnSources[size_t(i)].name))
            return i;
    return -1;
}

QStringList columnSourceNames()
{
    QStringList names;
    for (const ColumnSource &c : kColumnSources)
        names << QString::fromUtf8(c.name);
    return names;
}

QString fixedTextSourceName()
{
    return QStringLiteral("文字");
}

QString dateSourceName()
{
    return QStringLiteral("日期");
}

QString LayoutField::sourceName() const
{
    switch (source) {
    case FieldSource::Column:
        // A column field's source is the record-qualified name, while label() gives the record's
        // own column, the one both records share.
        return QString::fromUtf8(columnSource(column).name);
    case FieldSource::Text:
        return fixedTextSourceName();
    case FieldSource::Date:
        return dateSourceName();
    }
    // Reached only for a source value outside the enumeration.
    return QString();
}

QString LayoutField::label() const
{
    if (source == FieldSource::Column)
        return QString::fromUtf8(columnSource(column).column);
    // Text and date fields show their own text, or the source name when it is empty.
    return text.isEmpty() ? sourceName() : text;
}

QFont LayoutField::font() const
{
    QFont f(face);
    f.setPointSizeF(points);
    // Set only when asked, so that a field in the default font is the very font of the design.
    if (bold)
        f.setBold(true);
    return f;
}

void LayoutField::setFont(const QFont &font)
{
    face = font.family();
    // A font sized in pixels reports a point size of -1, so the field falls back to 10 points.
    points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    bold = font.bold();
}

QRectF LayoutField::rectMm() const
{
    return QRectF(left.mm(), top.mm(), width.mm(), height.mm());
}

void LayoutField::setRectMm(const QRectF &rect)
{
    left = Length::fromMm(rect.left());
    top = Length::fromMm(rect.top());
    width = Length::fromMm(rect.width());
    height = Length::fromMm(rect.height());
}

namespace {
// Lengths are kept to hundredths of a millimetre; arithmetic on the way may leave float dust.
bool near(Length a, Length b)
{
    // Lengths whose tenths() differ by less than 1e-6 count as equal.
    return std::abs(a.tenths() - b.tenths()) < 1e-6;
}
} // namespace

bool LayoutField::operator==(const LayoutField &o) const
{
    // The column is compared only for column fields, so an unused column index on a text or date
    // field does not make fields differ; points are compared exactly.
    return source == o.source && (source != FieldSource::Column || column == o.column) && text == o.text &&
           near(left, o.left) && near(top, o.top) && near(width, o.width) && near(height, o.height) &&
           face == o.face && points == o.points && bold == o.bold && kind == o.kind && near(pitch, o.pitch);
}

bool FormLayout::sameContent(const FormLayout &o) const
{
    // The fields are compared in order with LayoutField's operator==, so the same fields in
    // another order differ.
    return near(paperWidth, o.paperWidth) && near(paperLength, o.paperLength) && picture == o.picture &&
           fields == o.fields;
}

} // namespace printing
