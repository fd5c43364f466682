/*
 * Reads an .xlsx package into rows of shown text for a sheets::RowSink. It follows the package
 * relationships to the workbook, lists its sheets and the 1904-date flag, then streams the shared
 * strings and reads the styles to map each cell style to a number format. After announcing every
 * sheet to the sink, it streams each visible sheet's XML and builds one Row per row element, with
 * cell text formatted as the cell would show it. The result is an error message, or an empty
 * string both on success and when the sink asks to stop.
 */
#include "import/XlsxReader.h"

#include "xls/ZipArchive.h"
#include "xls/NumberFormat.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <memory>

namespace {

constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1048576;

bool isTrue(QStringView v)
{
    // An absent attribute gives an empty view and so counts as false.
    return v == u"1" || v == u"true";
}

// Characters XML cannot hold are written as _xHHHH_.
QString unescapeOoxml(QString text)
{
    // Most strings hold no escape, so they are returned without running the regular expression.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    // Each match appends the text since the previous match and then the one UTF-16 unit its hex
    // digits give, so "a_x0041_b" becomes "aAb".
    for (auto it = escape.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).sliced(last, m.capturedStart() - last);
        out += QChar(m.captured(1).toUShort(nullptr, 16));
        last = m.capturedEnd();
    }
    // The text after the last match, or all of it when nothing matched.
    out += QStringView(text).sliced(last);
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of its runs; phonetic runs are
// not part of the text.
QString stringItem(QXmlStreamReader &xml)
{
    QString text;
    // Starts at 1 because the caller has already read the opening <si> or <is>. Other start
    // elements such as runs raise it and end elements lower it, so the loop stops at the item's
    // own end tag. readElementText and skipCurrentElement consume their end tags, so those never
    // lower it.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == u"t")
                text += xml.readElementText();
            else if (xml.name() == u"rPh" || xml.name() == u"phoneticPr")
                xml.skipCurrentElement();
            else
                ++depth;
        }
    }
    // Unescaped once, after all runs are joined.
    return unescapeOoxml(text);
}

// Resolves a relationship target against the folder of the part that names it.
QString partPath(const QString &folder, const QString &target)
{
    // A target starting with '/' is relative to the package root; its leading slashes are removed
    // to give the same form as the other part names.
    if (target.startsWith(u'/') || folder.isEmpty())
        return QDir::cleanPath(target).remove(QRegularExpression(QStringLiteral("^/+")));
    // Example: folder "xl/worksheets" and target "../media/a.png" clean to "xl/media/a.png".
    return QDir::cleanPath(folder + QLatin1Char('/') + target);
}

// Maps each relationship Id to its resolved part path. byType, when given, maps the last segment
// of the Type URI to the path; a later relationship of the same type replaces an earlier one. A
// missing .rels file gives empty maps and no error.
QHash<QString, QString> relationships(ZipArchive &zip, const QString &relsPath, const QString &folder,
                                      QHash<QString, QString> *byType = nullptr)
{
    QHash<QString, QString> targets;
    QByteArray bytes;
    if (!zip.read(relsPath, bytes))
        return targets;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
            const QXmlStreamAttributes a = xml.attributes();
            const QString path = partPath(folder, a.value(QLatin1String("Target")).toString());
            targets.insert(a.value(QLatin1String("Id")).toString(), path);
            if (byType)
                byType->insert(a.value(QLatin1String("Type")).toString().section(u'/', -1), path);
        }
    }
    return targets;
}

int columnOfReference(QStringView ref)
{
    int column = 0;
    for (const QChar c : ref) {
        if (c < u'A' || c > u'Z')
            break;
        // Letters are read as base 26 with A = 1, stopping at the first digit: "AB12" gives 1*26+2
        // = 28, returned as column 27. A reference with no capital letter gives -1, which the
        // caller rejects.
        column = column * 26 + (c.unicode() - 'A' + 1);
    }
    return column - 1;
}

int rowOfReference(QStringView ref)
{
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i) >= u'A' && ref.at(i) <= u'Z')
        ++i;
    // The digits after the letters, made 0-based: "AB12" gives 11. Digits that do not parse give
    // -1.
    return ref.sliced(i).toInt() - 1;
}

} // namespace

QString readXlsx(ZipArchive &zip, sheets::RowSink &sink)
{
    QHash<QString, QString> packageTypes;
    relationships(zip, QStringLiteral("_rels/.rels"), QString(), &packageTypes);
    // Without a package relationship naming the main document, the usual workbook path is tried.
    const QString workbookPath =
        packageTypes.value(QStringLiteral("officeDocument"), QStringLiteral("xl/workbook.xml"));
    const QString folder = workbookPath.section(u'/', 0, -2);
    // For "xl/workbook.xml", folder is "xl" and this is "xl/_rels/workbook.xml.rels".
    const QString relsPath =
        folder + QStringLiteral("/_rels/") + workbookPath.section(u'/', -1) + QStringLiteral(".rels");
    QHash<QString, QString> partsByType;
    const QHash<QString, QString> parts = relationships(zip, relsPath, folder, &partsByType);

    QByteArray bytes;
    if (!zip.read(workbookPath, bytes))
        return QStringLiteral("压缩包中没有完整的工作簿部分（%1）").arg(workbookPath);
    struct Sheet
    {
        QString name, path;
        bool hidden;
    };
    std::vector<Sheet> sheetList;
    bool date1904 = false;
    {
        QXmlStreamReader xml(bytes);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"workbookPr") {
                date1904 = isTrue(a.value(QLatin1String("date1904")));
            } else if (xml.name() == u"sheet") {
                QString id;
                // The relationship id is matched by local name, whatever namespace prefix the file
                // gives it.
                for (const QXmlStreamAttribute &attribute : a)
                    if (attribute.name() == u"id")
                        id = attribute.value().toString();
                const QString path = parts.value(id);
                // Chart sheets and sheets whose relationship is unknown are dropped before the
                // sink sees the list, so sink indexes count only the remaining sheets.
                if (path.contains(QLatin1String("chartsheets/")) || path.isEmpty())
                    continue;
                const QStringView state = a.value(QLatin1String("state"));
                sheetList.push_back({a.value(QLatin1String("name")).toString(), path,
                                     state == u"hidden" || state == u"veryHidden"});
            }
        }
        if (xml.hasError())
            return QStringLiteral("工作簿部分的 XML 有错：%1").arg(xml.errorString());
    }

    QStringList strings;
    const QString stringsPath = partsByType.value(QStringLiteral("sharedStrings"));
    if (!stringsPath.isEmpty()) {
        const std::unique_ptr<QIODevice> device = zip.stream(stringsPath);
        if (device) {
            QXmlStreamReader xml(device.get());
            while (!xml.atEnd()) {
                if (xml.readNext() != QXmlStreamReader::StartElement)
                    continue;
                // The declared count only reserves room, capped at 1 << 24 entries so a huge value
                // cannot force a huge allocation.
                if (xml.name() == u"sst")
                    strings.reserve(
                        std::min(xml.attributes().value(QLatin1String("uniqueCount")).toInt(), 1 << 24));
                else if (xml.name() == u"si")
                    strings.append(stringItem(xml));
            }
            // Checked before the XML error, so broken compressed data is reported as such. If the
            // part cannot be opened, strings stays empty and every shared-string cell reads as
            // empty.
            if (ZipArchive::damaged(*device))
                return QStringLiteral("共享文字表的压缩数据已损坏");
            if (xml.hasError())
                return QStringLiteral("共享文字表的 XML 有错：%1").arg(xml.errorString());
        }
    }

    // Number formats: cellXfs index -> format; custom codes from numFmts, the rest built in.
    std::vector<sheets::NumberFormat> formats;
    // One entry per xf in cellXfs, in file order, so a cell's s attribute indexes it; other
    // entries index formats.
    std::vector<int> xfFormat; // -1: General
    {
        QHash<int, QString> codes;
        std::vector<int> xfIds;
        const QString stylesPath = partsByType.value(QStringLiteral("styles"));
        if (!stylesPath.isEmpty() && zip.read(stylesPath, bytes)) {
            QXmlStreamReader xml(bytes);
            bool inCellXfs = false;
            while (!xml.atEnd()) {
                const auto token = xml.readNext();
                // Handled before the start-element filter; xf elements outside cellXfs, as in
                // cellStyleXfs, are not counted.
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
        }
        // Each numFmtId is compiled once and shared by every xf that uses it.
        QHash<int, int> compiled;
        for (const int id : xfIds) {
            // A custom code in numFmts takes precedence over the built-in one with the same id.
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
    auto shownNumber = [&](int style, double value) {
        // A style outside the cellXfs list falls back to General.
        const int f = style >= 0 && style < int(xfFormat.size()) ? xfFormat[size_t(style)] : -1;
        return f < 0 ? sheets::generalNumber(value) : formats[size_t(f)].format(value, date1904);
    };

    std::vector<sheets::SheetInfo> infos;
    for (const Sheet &s : sheetList)
        infos.push_back({s.name, s.hidden});
    // Every listed sheet, hidden ones too, is announced before any row, so the index i passed to
    // beginSheet matches this list.
    sink.workbook(infos);

    for (size_t i = 0; i < sheetList.size(); ++i) {
        if (sheetList[i].hidden)
            continue;
        const std::unique_ptr<QIODevice> device = zip.stream(sheetList[i].path);
        if (!device)
            return QStringLiteral("压缩包中没有工作表“%1”（%2）").arg(sheetList[i].name, sheetList[i].path);
        // A false return stops the whole read without an error message.
        if (!sink.beginSheet(int(i)))
            return QString();
        const qint64 total = device->size();
        QXmlStreamReader xml(device.get());
        sheets::Row row;
        int nextRow = 0, nextColumn = 0, rowsRead = 0;
        bool inSheetData = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::EndElement && xml.name() == u"row") {
                // Trailing empty cells are dropped; a row left with no text and no uncalculated
                // formula is not passed on.
                while (!row.cells.isEmpty() && row.cells.constLast().isEmpty())
                    row.cells.removeLast();
                if ((!row.cells.isEmpty() || !row.uncalculated.isEmpty()) && !sink.row(row))
                    return QString();
                // The sink is asked about progress every 4096 rows, by stream position against the
                // part's size; false stops the read.
                if (++rowsRead % 4096 == 0 && !sink.progress(device->pos(), total))
                    return QString();
                continue;
            }
            if (token != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"sheetData") {
                inSheetData = true;
            } else if (xml.name() == u"row" && inSheetData) {
                const QStringView r = xml.attributes().value(QLatin1String("r"));
                row = sheets::Row();
                // r is 1-based; a row without it follows the previous one.
                row.number = r.isEmpty() ? nextRow : r.toInt() - 1;
                if (row.number < 0 || row.number >= kMaxRows)
                    return QStringLiteral("工作表“%1”中有无效的行号 %2").arg(sheetList[i].name, r.toString());
                nextRow = row.number + 1;
                nextColumn = 0;
            } else if (xml.name() == u"c" && inSheetData) {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView ref = a.value(QLatin1String("r"));
                const int column = ref.isEmpty() ? nextColumn : columnOfReference(ref);
                // When a cell's reference names another row, row.number follows the cell.
                if (!ref.isEmpty() && rowOfReference(ref) != row.number)
                    row.number = rowOfReference(ref);
                if (column < 0 || column >= kMaxColumns)
                    return QStringLiteral("工作表“%1”中有无效的单元格位置 %2")
                        .arg(sheetList[i].name, ref.toString());
                nextColumn = column + 1;
                const QStringView type = a.value(QLatin1String("t"));
                // A cell without s uses style 0.
                const int style =
                    a.hasAttribute(QLatin1String("s")) ? a.value(QLatin1String("s")).toInt() : 0;
                QString value, inlineText;
                bool hasValue = false, formula = false;
                // Walks the cell's child elements and returns false at </c>.
                while (xml.readNextStartElement()) {
                    if (xml.name() == u"v") {
                        value = xml.readElementText();
                        hasValue = true;
                    } else if (xml.name() == u"f") {
                        formula = true;
                        xml.skipCurrentElement();
                    } else if (xml.name() == u"is") {
                        inlineText = stringItem(xml);
                    } else {
                        xml.skipCurrentElement();
                    }
                }
                QString text;
                bool uncalculated = false;
                if (type == u"inlineStr") {
                    text = inlineText;
                } else if (formula && (!hasValue || (value.isEmpty() && type != u"str"))) {
                    uncalculated = true;
                } else if (type == u"s") {
                    const int index = value.toInt();
                    // A shared-string index out of range gives empty text.
                    text = index >= 0 && index < strings.size() ? strings.at(index) : QString();
                } else if (type == u"str" || type == u"e") {
                    text = unescapeOoxml(value);
                } else if (type == u"b") {
                    text = value == u'1' ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                } else if (type == u"d") {
                    // The first 10 characters are kept as the date, and the 8 characters from
                    // position 11 are appended as the time unless they are all zero.
                    text = value.left(10);
                    const QString time = value.mid(11, 8);
                    if (!time.isEmpty() && time != QLatin1String("00:00:00"))
                        text += u' ' + time;
                } else if (hasValue && !value.isEmpty()) {
                    bool ok = false;
                    const double number = value.toDouble(&ok);
                    // A plain number is shown through its style's format; a value that does not
                    // parse is kept as written.
                    text = ok ? shownNumber(style, number) : value;
                }
                // Empty cells are not stored, so they never lengthen the row.
                if (text.isEmpty() && !uncalculated)
                    continue;
                // Cells are kept by column index, so any gap before this column is filled with
                // empty strings.
                while (row.cells.size() <= column)
                    row.cells.append(QString());
                row.cells[column] = text;
                if (uncalculated)
                    row.uncalculated.append(column);
            }
        }
        // Checked for each sheet once its stream is read to the end.
        if (ZipArchive::damaged(*device))
            return QStringLiteral("工作表“%1”的压缩数据已损坏").arg(sheetList[i].name);
        if (xml.hasError())
            return QStringLiteral("工作表“%1”的 XML 有错：%2").arg(sheetList[i].name, xml.errorString());
    }
    // An empty result here means every visible sheet was read.
    return QString();
}
