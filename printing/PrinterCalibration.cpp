#include "printing/PrinterCalibration.h"

#include "data/DataFolder.h"

#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace printing::calibration {

namespace {

// The same file for the windows and waybillctl, whatever the application object is called.
QSettings settings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("waybill"),
                     QStringLiteral("waybill"));
}

// Printer names may hold '/' or '\', which QSettings takes for groups.
QString key(const QString &printer, const char *which)
{
    return QStringLiteral("calibration/%1/%2")
        .arg(QString::fromLatin1(QUrl::toPercentEncoding(printer)), QLatin1String(which));
}

bool inRange(Length l)
{
    return std::abs(std::lround(l.tenths())) <= kMaxOffsetTenths;
}

QString mm(Length l)
{
    return QString::number(std::lround(l.tenths()) / 10.0, 'f', 1);
}

} // namespace

QString parseMm(const QString &text, const QString &what, Length &out)
{
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+(\.\d*)?|\.\d+)$)"));
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("%1没有填写（单位毫米，例如 2.0 或 -1.5）").arg(what);
    if (!number.match(t).hasMatch())
        return QStringLiteral("%1“%2”不是数字（单位毫米，例如 2.0 或 -1.5）").arg(what, text);
    const double value = t.toDouble();
    const double tenths = value * 10.0;
    if (std::abs(tenths - std::round(tenths)) > 1e-6)
        return QStringLiteral("%1 %2 只能精确到 0.1 毫米").arg(what, t);
    const Length l = Length::fromTenths(std::round(tenths));
    if (!inRange(l))
        return QStringLiteral("%1 %2 毫米超出范围（-30.0 到 30.0 毫米）").arg(what, t);
    out = l;
    return QString();
}

QString parsePair(const QString &text, PrintOffset &out)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return QStringLiteral("偏移量“%1”应写成 横向,纵向（毫米），例如 2.0,-1.5").arg(text);
    return parseOffset(parts.at(0), parts.at(1), out);
}

QString parseOffset(const QString &dx, const QString &dy, PrintOffset &out)
{
    PrintOffset offset;
    QString error = parseMm(dx, QStringLiteral("横向偏移"), offset.dx);
    if (error.isEmpty())
        error = parseMm(dy, QStringLiteral("纵向偏移"), offset.dy);
    if (error.isEmpty())
        out = offset;
    return error;
}

QString format(const PrintOffset &offset)
{
    return QStringLiteral("dx=%1 dy=%2 mm").arg(mm(offset.dx), mm(offset.dy));
}

PrintOffset stored(const QString &printer)
{
    QSettings s = settings();
    bool okX = false, okY = false;
    const int dx = s.value(key(printer, "dx")).toInt(&okX);
    const int dy = s.value(key(printer, "dy")).toInt(&okY);
    if (!okX || !okY || std::abs(dx) > kMaxOffsetTenths || std::abs(dy) > kMaxOffsetTenths)
        return {};
    return {Length::fromTenths(dx), Length::fromTenths(dy)};
}

QString store(const QString &printer, const PrintOffset &offset)
{
    if (!inRange(offset.dx) || !inRange(offset.dy))
        return QStringLiteral("偏移量 %1 超出范围（-30.0 到 30.0 毫米）").arg(format(offset));
    // Without a home the settings would go to /.config at the top of the disk.
    if (const QString problem = db::userFolderProblem("XDG_CONFIG_HOME"); !problem.isEmpty())
        return QStringLiteral("无法保存校准值：%1").arg(problem);
    QSettings s = settings();
    if (offset.isNull()) {
        s.remove(key(printer, "dx"));
        s.remove(key(printer, "dy"));
    } else {
        s.setValue(key(printer, "dx"), int(std::lround(offset.dx.tenths())));
        s.setValue(key(printer, "dy"), int(std::lround(offset.dy.tenths())));
    }
    s.sync();
    // A file with lines QSettings cannot read reports a format error even when the value was
    // written: what counts is whether the file now gives the value back.
    const PrintOffset saved = stored(printer);
    if (s.status() == QSettings::AccessError || !(saved.dx == offset.dx) || !(saved.dy == offset.dy))
        return QStringLiteral("无法保存校准值到 %1").arg(s.fileName());
    return QString();
}

QString methodName(PrintMethod method)
{
    return method == PrintMethod::Escp ? QStringLiteral("escp") : QStringLiteral("driver");
}

QString parseMethod(const QString &text, PrintMethod &out)
{
    if (text == QLatin1String("driver"))
        out = PrintMethod::Driver;
    else if (text == QLatin1String("escp"))
        out = PrintMethod::Escp;
    else
        return QStringLiteral("打印方式“%1”应为 driver（通过打印机驱动）或 escp（直接输出 24 针 ESC/P）")
            .arg(text);
    return QString();
}

QString methodText(PrintMethod method)
{
    return method == PrintMethod::Escp ? QStringLiteral("直接输出（24 针 ESC/P）")
                                       : QStringLiteral("通过打印机驱动");
}

PrintMethod proposedMethod(const QString &makeAndModel)
{
    // CUPS's sample drivers say "24-Pin"; Epson's LQ line is its 24-pin range.
    static const QRegularExpression dotMatrix(QStringLiteral(R"(24[- ]?pin|24 ?针|\bLQ-?\d)"),
                                              QRegularExpression::CaseInsensitiveOption);
    return dotMatrix.match(makeAndModel).hasMatch() ? PrintMethod::Escp : PrintMethod::Driver;
}

std::optional<PrintMethod> storedMethod(const QString &printer)
{
    PrintMethod m;
    if (!parseMethod(settings().value(key(printer, "method")).toString(), m).isEmpty())
        return std::nullopt;
    return m;
}

PrintMethod method(const QString &printer, const QString &makeAndModel)
{
    return storedMethod(printer).value_or(proposedMethod(makeAndModel));
}

QString storeMethod(const QString &printer, PrintMethod method)
{
    QSettings s = settings();
    s.setValue(key(printer, "method"), methodName(method));
    s.sync();
    if (s.status() != QSettings::NoError)
        return QStringLiteral("无法保存打印方式到 %1").arg(s.fileName());
    return QString();
}

double widthMm(int columns)
{
    return columns * 2.54;
}

QString parseColumns(const QString &text, int &out)
{
    const QString t = text.trimmed();
    if (t == QString::number(kNarrowColumns) || t == QString::number(kWideColumns)) {
        out = t.toInt();
        return QString();
    }
    return QStringLiteral("打印机宽度“%1”应为 %2（列，8 英寸宽的针式打印机）或 %3（列，13.6 英寸宽）")
        .arg(text)
        .arg(kNarrowColumns)
        .arg(kWideColumns);
}

int storedColumns(const QString &printer)
{
    int columns = kNarrowColumns;
    parseColumns(settings().value(key(printer, "columns")).toString(), columns);
    return columns;
}

QString storeColumns(const QString &printer, int columns)
{
    if (columns != kNarrowColumns && columns != kWideColumns)
        return parseColumns(QString::number(columns), columns);
    if (const QString problem = db::userFolderProblem("XDG_CONFIG_HOME"); !problem.isEmpty())
        return QStringLiteral("无法保存打印机宽度：%1").arg(problem);
    QSettings s = settings();
    s.setValue(key(printer, "columns"), columns);
    s.sync();
    if (s.status() == QSettings::AccessError || storedColumns(printer) != columns)
        return QStringLiteral("无法保存打印机宽度到 %1").arg(s.fileName());
    return QString();
}

Overrun overrun(const InkSpan &span, const PrintOffset &offset, int columns)
{
    // To the tenth of a millimetre, as offsets are kept: a hair's breadth is no warning.
    auto tenths = [](double mm) { return std::max(0.0, std::round(mm * 10.0) / 10.0); };
    return {tenths(-(span.leftMm + offset.dx.mm())), tenths(span.rightMm + offset.dx.mm() - widthMm(columns))};
}

QStringList widthWarnings(const std::vector<InkSpan> &spans, const PrintOffset &offset, int columns)
{
    QStringList warnings;
    const QString at = QStringLiteral("横向偏移 %1 毫米时，").arg(mm(offset.dx));
    for (const InkSpan &span : spans) {
        const Overrun o = overrun(span, offset, columns);
        if (o.rightMm > 0)
            warnings << at +
                            QStringLiteral("%1的字最远可能印到 %2 毫米，比 %3 列打印机的宽度（%4 毫米）多 %5 "
                                           "毫米，多出的部分打印不出来；请把纸向左移一些再重新校准")
                                .arg(span.what)
                                .arg(span.rightMm + offset.dx.mm(), 0, 'f', 1)
                                .arg(columns)
                                .arg(widthMm(columns), 0, 'f', 1)
                                .arg(o.rightMm, 0, 'f', 1);
        if (o.leftMm > 0)
            warnings << at +
                            QStringLiteral("%1的字最左可能印到打印头第一列左边 %2 毫米，这部分打印不出来；"
                                           "请把纸向右移一些再重新校准")
                                .arg(span.what)
                                .arg(o.leftMm, 0, 'f', 1);
    }
    return warnings;
}

} // namespace printing::calibration
