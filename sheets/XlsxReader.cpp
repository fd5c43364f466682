#include "sheets/XlsxReader.h"

#include "sheets/NumberFormat.h"
#include "sheets/ZipArchive.h"
#include "sheets/ZipXml.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <memory>

namespace {

bool isTrue(QStringView v)
{
    return v == u"1" || v == u"true";
}

// Characters XML cannot hold are written as _xHHHH_.
QString unescapeOoxml(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        last = m.capturedEnd();
    }
    out += QStringView(text).sliced(last);
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its runs; phonetic runs are
// not part of the text.
QString stringItem(zipxml::XmlPart &part)
{
    QXmlStreamReader &xml = part.xml();
    QString text;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = part.next();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"t") {
                text += part.elementText();
                if (!part.checkCellText(text))
                    return QString();
            } else if (xml.name() == u"rPh" || xml.name() == u"phoneticPr") {
                part.skip();
            } else {
                ++depth;
            }
        }
    }
    return unescapeOoxml(text);
}

// Resolves a relationship target against the folder of the part that names it.
QString partPath(const QString &folder, const QString &target)
{
    if (target.startsWith(u'/') || folder.isEmpty())
        return QDir::cleanPath(target).remove(QRegularExpression(QStringLiteral("^/+")));
    return QDir::cleanPath(folder + QLatin1Char('/') + target);
}

// The targets of a relationships part by id (and by the last word of their type); a missing
// part has none, a damaged one those read before the damage. Returns why the part is refused,
// if so.
QString relationships(ZipArchive &zip, zipxml::Pacer &pacer, const QString &relsPath, const QString &folder,
                      QHash<QString, QString> &targets, QHash<QString, QString> *byType = nullptr)
{
    zipxml::XmlPart part(zip, relsPath, QStringLiteral("“%1”").arg(relsPath), pacer);
    if (!part.exists())
        return QString();
    QXmlStreamReader &xml = part.xml();
    while (!xml.atEnd()) {
        if (part.next() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
            const QXmlStreamAttributes a = xml.attributes();
            const QString path = partPath(folder, a.value(QLatin1String("Target")).toString());
            targets.insert(a.value(QLatin1String("Id")).toString(), path);
            if (byType)
                byType->insert(a.value(QLatin1String("Type")).toString().section(u'/', -1), path);
        }
    }
    return part.refusal();
}

// A row number as written (from 1); -1 unless it is one of a sheet's rows.
qint64 rowOfText(QStringView digits)
{
    if (digits.isEmpty() || digits.size() > 7)
        return -1;
    qint64 row = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
        row = row * 10 + (c.unicode() - '0');
    }
    return row >= 1 && row <= sheets::kMaxRows ? row : -1;
}

// A cell reference such as "B12", as column and row from 0; false unless it is one of a
// sheet's cells (A1 to XFD1048576).
bool cellOfReference(QStringView ref, qint64 &column, qint64 &row)
{
    qsizetype i = 0;
    column = 0;
    while (i < ref.size() && i < 4 && ref.at(i) >= u'A' && ref.at(i) <= u'Z')
        column = column * 26 + (ref.at(i++).unicode() - 'A' + 1);
    if (i == 0 || column > sheets::kMaxColumns)
        return false;
    --column;
    row = rowOfText(ref.sliced(i)) - 1;
    return row >= 0;
}

// What a value read from the file looks like in a message: not all of it.
QString shownValue(QStringView value)
{
    return value.size() > 20 ? value.left(20).toString() + QStringLiteral("……") : value.toString();
}

} // namespace

QString readXlsx(ZipArchive &zip, sheets::RowSink &sink)
{
    zipxml::Pacer pacer(sink, zip.fileSize());
    QHash<QString, QString> packageParts, packageTypes, parts, partsByType;
    QString error =
        relationships(zip, pacer, QStringLiteral("_rels/.rels"), QString(), packageParts, &packageTypes);
    const QString workbookPath =
        packageTypes.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
    const QString folder = workbookPath.section(u'/', 0, -2);
    const QString relsPath =
        folder + QStringLiteral("/_rels/") + workbookPath.section(u'/', -1) + QStringLiteral(".rels");
    if (error.isEmpty())
        error = relationships(zip, pacer, relsPath, folder, parts, &partsByType);
    if (!error.isEmpty() || pacer.stopped())
        return error;

    struct Sheet
    {
        QString name, path;
        bool hidden;
    };
    std::vector<Sheet> sheetList;
    bool date1904 = false;
    {
        zipxml::XmlPart part(zip, workbookPath, QStringLiteral("工作簿部分（%1）").arg(workbookPath), pacer);
        if (!part.exists())
            return QStringLiteral("压缩包中没有完整的工作簿部分（%1）").arg(workbookPath);
        QXmlStreamReader &xml = part.xml();
        while (!xml.atEnd()) {
            if (part.next() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"workbookPr") {
                date1904 = isTrue(a.value(QLatin1String("date1904")));
            } else if (xml.name() == u"sheet") {
                QString id;
                for (const QXmlStreamAttribute &attribute : a)
                    if (attribute.name() == u"id")
                        id = attribute.value().toString();
                const QString path = parts.value(id);
                if (path.contains(QLatin1String("chartsheets/")) || path.isEmpty())
                    continue;
                const QStringView state = a.value(QLatin1String("state"));
                sheetList.push_back({a.value(QLatin1String("name")).toString(), path,
                                     state == u"hidden" || state == u"veryHidden"});
            }
        }
        if (!part.error().isEmpty() || part.cancelled())
            return part.error();
    }

    // Shared strings stay in memory while the sheets are read: they are held to a measure of
    // the file's size (a few bytes of a zip can inflate to gigabytes of them).
    QStringList strings;
    const QString stringsPath = partsByType.value(QStringLiteral("sharedStrings"));
    if (!stringsPath.isEmpty()) {
        zipxml::XmlPart part(zip, stringsPath, QStringLiteral("共享文字表"), pacer);
        const qint64 budget = std::clamp<qint64>(4 * zip.fileSize(), 32ll << 20, 160ll << 20);
        qint64 held = 0;
        QXmlStreamReader &xml = part.xml();
        while (part.exists() && !xml.atEnd()) {
            if (part.next() != QXmlStreamReader::StartElement || xml.name() != u"si")
                continue;
            strings.append(stringItem(part));
            held += 64 + 2 * strings.constLast().size();
            if (held > budget)
                part.refuse(QStringLiteral("共享文字表中的文字多于整个文件（%1 KB）所能容纳的，"
                                           "像是特意构造的文件，不予读取")
                                .arg((zip.fileSize() + 1023) / 1024));
        }
        if (!part.error().isEmpty() || part.cancelled())
            return part.error();
    }

    // Number formats: cellXfs index -> format; custom codes from numFmts, the rest built in.
    std::vector<sheets::NumberFormat> formats;
    std::vector<int> xfFormat; // -1: General
    {
        QHash<int, QString> codes;
        std::vector<int> xfIds;
        const QString stylesPath = partsByType.value(QStringLiteral("styles"));
        if (!stylesPath.isEmpty()) {
            zipxml::XmlPart part(zip, stylesPath, QStringLiteral("样式部分（%1）").arg(stylesPath), pacer);
            QXmlStreamReader &xml = part.xml();
            bool inCellXfs = false;
            while (part.exists() && !xml.atEnd()) {
                const auto token = part.next();
                if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                    inCellXfs = false;
                if (token != QXmlStreamReader::StartElement)
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                if (xml.name() == u"numFmt")
                    codes.insert(a.value(QLatin1String("numFmtId")).toInt(),
                                 a.value(QLatin1String("formatCode")).toString());
                else if (xml.name() == u"cellXfs")
                    inCellXfs = true;
                else if (xml.name() == u"xf" && inCellXfs)
                    xfIds.push_back(a.value(QLatin1String("numFmtId")).toInt());
            }
            // Damaged styles cost only the number formats; refused ones stop the reading.
            if (!part.refusal().isEmpty() || part.cancelled())
                return part.refusal();
        }
        QHash<int, int> compiled;
        for (const int id : xfIds) {
            const QString code = codes.contains(id) ? codes.value(id) : sheets::builtInFormat(id);
            if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                xfFormat.push_back(-1);
                continue;
            }
            auto it = compiled.find(id);
            if (it == compiled.end()) {
                formats.emplace_back(code);
                it = compiled.insert(id, int(formats.size()) - 1);
            }
            xfFormat.push_back(*it);
        }
    }
    auto shownNumber = [&](qint64 style, double value) {
        const int f = style >= 0 && style < qint64(xfFormat.size()) ? xfFormat[size_t(style)] : -1;
        return f < 0 ? sheets::generalNumber(value) : formats[size_t(f)].format(value, date1904);
    };

    std::vector<sheets::SheetInfo> infos;
    for (const Sheet &s : sheetList)
        infos.push_back({s.name, s.hidden});
    sink.workbook(infos);

    zipxml::Expansion expansion(zip.fileSize());
    for (size_t i = 0; i < sheetList.size(); ++i) {
        if (sheetList[i].hidden)
            continue;
        const QString shown = QStringLiteral("工作表“%1”").arg(sheetList[i].name);
        zipxml::XmlPart part(zip, sheetList[i].path, shown, pacer);
        if (!part.exists())
            return QStringLiteral("压缩包中没有工作表“%1”（%2）").arg(sheetList[i].name, sheetList[i].path);
        if (!sink.beginSheet(int(i)))
            return QString();
        QXmlStreamReader &xml = part.xml();
        sheets::Row row;
        // Rows must come in ascending order; one without a number follows the one before, or
        // takes its first cell's.
        qint64 lastRow = -1, rowBefore = -1, nextColumn = 0, rowText = 0;
        bool rowNumbered = true;
        int wanted = sheets::kMaxColumns;
        bool inSheetData = false;
        auto outOfOrder = [&](qint64 number) {
            part.refuse(QStringLiteral("%1中的行没有按顺序排列（第 %2 行写在了第 %3 行之后）")
                            .arg(shown)
                            .arg(number + 1)
                            .arg(rowBefore + 1));
        };
        while (!xml.atEnd()) {
            const auto token = part.next();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
                while (!row.cells.isEmpty() && row.cells.constLast().isEmpty())
                    row.cells.removeLast();
                if (!row.cells.isEmpty() || !row.uncalculated.isEmpty()) {
                    if (!expansion.charge(row)) {
                        part.refuse(expansion.refusal(shown, row.number));
                        break;
                    }
                    if (!sink.row(row))
                        return QString();
                }
                row.cells.clear();
                row.uncalculated.clear();
                rowText = 0;
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"sheetData") {
                inSheetData = true;
            } else if (xml.name() == u"row" && inSheetData) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                const qint64 number = r.isEmpty() ? lastRow + 1 : rowOfText(r) - 1;
                if (number < 0 || number >= sheets::kMaxRows) {
                    part.refuse(QStringLiteral("%1中有无效的行号 %2")
                                    .arg(shown, r.isEmpty() ? QString::number(number + 1) : shownValue(r)));
                    break;
                }
                rowBefore = lastRow;
                if (number <= rowBefore) {
                    outOfOrder(number);
                    break;
                }
                row = sheets::Row();
                row.number = int(number);
                rowNumbered = !r.isEmpty();
                lastRow = number;
                rowText = 0;
                nextColumn = 0;
                wanted = std::clamp(sink.columnsWanted(), 0, sheets::kMaxColumns);
            } else if (xml.name() == u"c" && inSheetData) {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView ref = a.value(QLatin1String("r"));
                qint64 column = nextColumn, refRow = row.number;
                if (ref.isEmpty() ? column >= sheets::kMaxColumns : !cellOfReference(ref, column, refRow)) {
                    part.refuse(
                        QStringLiteral("%1中有无效的单元格位置 %2")
                            .arg(shown, ref.isEmpty() ? QString::number(column + 1) : shownValue(ref)));
                    break;
                }
                if (!rowNumbered) {
                    if (refRow <= rowBefore) {
                        outOfOrder(refRow);
                        break;
                    }
                    row.number = int(refRow);
                    lastRow = refRow;
                    rowNumbered = true;
                }
                nextColumn = column + 1;
                if (column >= wanted) {
                    part.skip();
                    continue;
                }
                const QStringView type = a.value(QLatin1String("t"));
                const qint64 style =
                    a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toLongLong() : 0;
                QString value, inlineText;
                bool hasValue = false, formula = false;
                while (part.nextStartElement()) {
                    if (xml.name() == u"v") {
                        value = part.elementText();
                        hasValue = true;
                    } else if (xml.name() == u"f") {
                        formula = true;
                        part.skip();
                    } else if (xml.name() == u"is") {
                        inlineText = stringItem(part);
                    } else {
                        part.skip();
                    }
                }
                QString text;
                bool uncalculated = false;
                if (type == u"inlineStr") {
                    text = inlineText;
                } else if (formula && (!hasValue || (value.isEmpty() && type != u"str"))) {
                    uncalculated = true;
                } else if (type == u"s") {
                    bool ok = false;
                    const qint64 index = value.toLongLong(&ok);
                    text = ok && index >= 0 && index < strings.size() ? strings.at(index) : QString();
                } else if (type == u"str" || type == u"e") {
                    text = unescapeOoxml(value);
                } else if (type == u"b") {
                    text = value == u'1' ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type == u"d") {
                    text = value.left(10);
                    const QString time = value.mid(11, 8);
                    if (!time.isEmpty() && time != QLatin1String("00:00:00"))
                        text += u' ' + time;
                } else if (hasValue && !value.isEmpty()) {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    text = ok ? shownNumber(style, number) : value;
                }
                if (text.isEmpty() && !uncalculated)
                    continue;
                // A row's cells stay in memory until it ends: many long texts in one row are
                // refused, not gathered (shared strings count too, though they are shared).
                rowText += text.size();
                if (rowText > 8 * sheets::kMaxCellText) {
                    part.refuse(QStringLiteral("%1第 %2 行的文字超过 %3 万字，不像是表格，不予读取")
                                    .arg(shown)
                                    .arg(row.number + 1)
                                    .arg(8 * sheets::kMaxCellText / 10000));
                    break;
                }
                if (row.cells.size() <= column)
                    row.cells.resize(column + 1);
                row.cells[column] = text;
                if (uncalculated)
                    row.uncalculated.append(int(column));
            }
        }
        if (part.cancelled())
            return QString();
        error = part.error();
        if (!error.isEmpty())
            return error;
    }
    return QString();
}
