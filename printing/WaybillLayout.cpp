#include "printing/WaybillLayout.h"

#include "printing/FontTable.h"
#include "printing/Fonts.h"
#include "printing/Page.h"
#include "printing/PagePainter.h"
#include "printing/TextLayout.h"

#include <algorithm>

namespace printing {

namespace {

constexpr FieldPlace mm(double left, double top, double width, double height)
{
    return {Length::fromMm(left), Length::fromMm(top), Length::fromMm(width), Length::fromMm(height)};
}

constexpr Record S = Record::Sender;
constexpr Record R = Record::Recipient;
constexpr FieldKind F = FieldKind::Fitted;
constexpr FieldKind A = FieldKind::Address;

// Field, record, column, kind, single window place, batch window place (left, top, width, height).
// Left and top are the design's. An address keeps the design's box; any other field may fill its
// box on the form up to 0.5 mm from the box's right rule and 0.3 mm from its lower one, so that a
// value too long for it is set smaller, wrapped or cut there rather than run into the next box.
const std::array<FieldDef, kFieldCount> kFields = {{
    {"QRDBText1", S, "寄件人姓名", F, mm(35.98, 31.75, 33.52, 5.90), mm(35.98, 32.54, 33.52, 5.11)},
    {"QRDBText2", S, "联系电话", F, mm(78.32, 38.63, 33.18, 7.07), mm(80.43, 39.42, 31.07, 6.28)},
    {"QRDBText3", S, "手机号码", F, mm(78.32, 32.28, 33.18, 5.37), mm(80.43, 33.07, 31.07, 4.58)},
    {"QRDBText4", S, "单位名称", F, mm(35.98, 39.16, 33.52, 6.54), mm(35.98, 40.48, 33.52, 5.22)},
    {"QRDBText5", S, "寄件地址", A, mm(24.87, 51.59, 81.23, 10.58), mm(24.87, 51.86, 81.23, 10.58)},
    {"QRDBText6", S, "签名", F, mm(38.63, 101.86, 25.87, 7.84), mm(38.63, 102.13, 25.87, 7.57)},
    {"QRDBText7", S, "邮政编码", F, mm(84.67, 64.03, 25.23, 6.07), mm(84.67, 65.09, 25.23, 5.01)},
    {"QRDBText8", R, "收件人姓名", F, mm(129.12, 32.54, 40.38, 5.11), mm(129.12, 33.34, 40.38, 4.31)},
    {"QRDBText9", R, "联系电话", F, mm(177.27, 38.10, 38.23, 7.60), mm(177.27, 39.42, 38.23, 6.28)},
    {"QRDBText10", R, "手机号码", F, mm(177.80, 31.75, 37.70, 5.90), mm(177.80, 33.07, 37.70, 4.58)},
    {"QRDBText11", R, "单位名称", F, mm(129.12, 39.42, 40.38, 6.28), mm(129.12, 40.48, 40.38, 5.22)},
    {"QRDBText12", R, "收件地址", A, mm(118.27, 51.59, 87.31, 10.58), mm(118.27, 51.86, 85.20, 10.58)},
    {"QRDBText13", R, "邮政编码", F, mm(177.80, 64.03, 25.30, 6.07), mm(177.80, 65.09, 25.30, 5.01)},
}};

} // namespace

const std::array<FieldDef, kFieldCount> &waybillFields()
{
    return kFields;
}

QRectF builtInPictureRectMm(PositionSet set)
{
    return QRectF(0, set == PositionSet::Single ? 0.0 : 0.79, 229.92, 125.15);
}

FormLayout builtInLayout(PositionSet set)
{
    FormLayout form;
    form.name = builtInLayoutName(set);
    form.builtIn = true;
    form.picture = QStringLiteral(":/blankform.jpg");
    for (const FieldDef &def : kFields) {
        LayoutField field;
        field.source = FieldSource::Column;
        for (int i = 0; i < kColumnSourceCount; ++i)
            if (columnSource(i).record == def.record && qstrcmp(columnSource(i).column, def.column) == 0)
                field.column = i;
        const FieldPlace &place = def.place(set);
        field.left = place.left;
        field.top = place.top;
        field.width = place.width;
        field.height = place.height;
        field.kind = def.kind;
        form.fields.push_back(field);
    }
    return form;
}

QString builtInLayoutName(PositionSet set)
{
    return set == PositionSet::Single ? QStringLiteral("ems-single") : QStringLiteral("ems-batch");
}

WaybillLayout::WaybillLayout(PositionSet set) : m_form(builtInLayout(set)) {}

void WaybillLayout::setFieldFont(const QFont &font)
{
    for (LayoutField &field : m_form.fields)
        field.setFont(font);
}

QFont WaybillLayout::fieldFont() const
{
    return m_form.fields.empty() ? fonts::songPoints(10) : m_form.fields.front().font();
}

QRectF WaybillLayout::viewRectMm(int index) const
{
    const LayoutField &f = field(index);
    QRectF rect = f.rectMm();
    if (f.kind == FieldKind::Fitted) {
        const MmFontMetrics metrics(f.font());
        rect.setWidth(textlayout::layoutFitted(f.label(), metrics).widthMm);
        rect.setHeight(std::max(rect.height(), metrics.lineSpacing()));
    }
    return rect;
}

Page WaybillLayout::viewPage(FontTable &fonts) const
{
    Page page;
    for (int i = 0; i < fieldCount(); ++i)
        page.addItem(viewRectMm(i), fonts.add(field(i).font()), {field(i).label()});
    page.squeeze();
    return page;
}

void WaybillLayout::paintView(QPainter &painter, const QRectF &paper) const
{
    FontTable fonts;
    paintPage(painter, viewPage(fonts), fonts, paper, m_form.paperMm());
}

} // namespace printing
