#pragma once

#include "printing/FormLayout.h"
#include "printing/Length.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

namespace printing {

class FontTable;
class Page;

// The single print window and the batch print window place the fields slightly differently.
enum class PositionSet { Single, Batch };

struct FieldPlace
{
    Length left, top, width, height;
};

struct FieldDef
{
    const char *name; // QRDBText1 ... QRDBText13
    Record record;
    const char *column; // UTF-8
    FieldKind kind;
    FieldPlace single;
    FieldPlace batch;

    QString objectName() const { return QString::fromLatin1(name); }
    QString columnName() const { return QString::fromUtf8(column); }
    const FieldPlace &place(PositionSet set) const { return set == PositionSet::Single ? single : batch; }
};

inline constexpr int kFieldCount = 13;
const std::array<FieldDef, kFieldCount> &waybillFields();

// The design's two layouts of the EMS form, "ems-single" and "ems-batch": the thirteen fields of
// the table above at their places, all in "宋体" 10 pt, with the blank form's picture.
FormLayout builtInLayout(PositionSet set);
QString builtInLayoutName(PositionSet set);
// Where the print window's layout view shows the blank form's picture under a built-in layout, in
// millimetres: the batch window's lies lower on its band.
QRectF builtInPictureRectMm(PositionSet set);

// The layout a report prints and a print window shows: a form layout, read-only built-in or from
// a file, whose fields' font the print window's font dialog can replace as a whole.
class WaybillLayout
{
public:
    explicit WaybillLayout(PositionSet set);
    explicit WaybillLayout(FormLayout form) : m_form(std::move(form)) {}

    const FormLayout &form() const { return m_form; }
    void setForm(FormLayout form) { m_form = std::move(form); }

    int fieldCount() const { return int(m_form.fields.size()); }
    const LayoutField &field(int index) const { return m_form.fields.at(size_t(index)); }

    // Replaces the font of every field as a whole.
    void setFieldFont(const QFont &font);
    // The first field's font (the design's "宋体" 10 pt when there is none).
    QFont fieldFont() const;

    // A field's rectangle in the layout view, where it shows its label: a fitted field is as wide
    // as the label in the field's font and at least one text line high.
    QRectF viewRectMm(int index) const;

    // The layout view as a page: each field a white rectangle with its label.
    Page viewPage(FontTable &fonts) const;
    // Paints the layout view's fields; paper is where the page goes (for the view at 100 % on a
    // 96-dpi screen: QRectF(0, 0, width.pixels(96), length.pixels(96))).
    void paintView(QPainter &painter, const QRectF &paper) const;

private:
    FormLayout m_form;
};

} // namespace printing
