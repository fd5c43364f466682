#include "sheets/OdsReader.h"

#include "sheets/NumberFormat.h"
#include "sheets/ZipArchive.h"
#include "sheets/ZipXml.h"

#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace {

const QString kContent = QStringLiteral("content.xml");
const QString kShown = QStringLiteral("表格内容（content.xml）");
// Beyond any row or column: counts that go past the sheet's edge stop growing here.
constexpr qint64 kFar = qint64(1) << 40;

// An attribute by its local name, whatever prefix its namespace has.
QStringView attribute(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == name)
            return a.value();
    return {};
}

bool hasAttribute(const QXmlStreamAttributes &attributes, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == name)
            return true;
    return false;
}

// An office: or calcext: attribute (LibreOffice's own, for what ODF cannot say).
QStringView attributeOf(const QXmlStreamAttributes &attributes, QLatin1String name, QLatin1String space)
{
    for (const QXmlStreamAttribute &a : attributes)
        if (a.name() == name && a.namespaceUri() == space)
            return a.value();
    return {};
}

// A repeat count: 1 when missing or not a count; a count too long to be true stays huge.
qint64 repeatCount(QStringView text)
{
    if (text.isEmpty())
        return 1;
    qint64 count = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return 1;
        count = std::min(count * 10 + (c.unicode() - '0'), kFar);
    }
    return std::max<qint64>(count, 1);
}

// The text of a paragraph: text, runs of spaces (text:s), tabs, line breaks, spans and links;
// notes are not part of it.
void appendParagraph(zipxml::XmlPart &part, QString &text)
{
    QXmlStreamReader &xml = part.xml();
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (part.next()) {
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"s") {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView count = attribute(a, QLatin1String("c"));
                text += QString(count.isEmpty() ? 1 : std::clamp(count.toInt(), 1, 1000), u' ');
                part.skip();
            } else if (xml.name() == u"tab") {
                text += u'\t';
                part.skip();
            } else if (xml.name() == u"line-break") {
                text += u'\n';
                part.skip();
            } else if (xml.name() == u"note" || xml.name() == u"annotation" || xml.name() == u"ruby-text") {
                part.skip();
            } else {
                ++depth;
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
        if (!part.checkCellText(text))
            return;
    }
}

struct TableInfo
{
    QString name;
    bool hidden;
};

// The tables and which are hidden: a table style with table:display="false".
QString listTables(ZipArchive &zip, zipxml::Pacer &pacer, std::vector<TableInfo> &tables)
{
    zipxml::XmlPart part(zip, kContent, kShown, pacer);
    if (!part.exists())
        return QStringLiteral("压缩包中没有 content.xml");
    QXmlStreamReader &xml = part.xml();
    QSet<QString> hiddenStyles;
    QString style;
    while (!xml.atEnd()) {
        if (part.next() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"style" && attribute(a, QLatin1String("family")) == u"table") {
            style = attribute(a, QLatin1String("name")).toString();
        } else if (xml.name() == u"table-properties" && attribute(a, QLatin1String("display")) == u"false") {
            hiddenStyles.insert(style);
        } else if (xml.name() == u"table" && xml.namespaceUri().contains(u"table")) {
            tables.push_back({attribute(a, QLatin1String("name")).toString(),
                              hiddenStyles.contains(attribute(a, QLatin1String("style-name")).toString()) ||
                                  attribute(a, QLatin1String("display")) == u"false"});
        } else if (xml.name() == u"table-row" || xml.name() == u"table-cell") {
            part.skip();
        }
    }
    return part.error();
}

// Whether text is a number as LibreOffice writes one in scientific notation (1.5E+20).
bool scientific(const QString &text)
{
    const qsizetype e = text.indexOf(u'E');
    if (e <= 0 || e + 1 >= text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool sign = (c == u'-' || c == u'+') && (i == 0 || i == e + 1);
        if (i != e && !c.isDigit() && c != u'.' && c != u',' && !sign)
            return false;
    }
    return true;
}

QString shownText(const QXmlStreamAttributes &a, const QString &paragraphs, bool &uncalculated)
{
    const QLatin1String office("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
    const QLatin1String calcext("urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0");
    const QStringView type = attributeOf(a, QLatin1String("value-type"), office);
    const QStringView ownType = attributeOf(a, QLatin1String("value-type"), calcext);
    // An error such as #N/A is saved as an empty string beside its shown text; the other
    // readers give the error's text.
    if (ownType == u"error")
        return paragraphs;
    if (type.isEmpty()) {
        uncalculated = hasAttribute(a, QLatin1String("formula"));
        return uncalculated ? QString() : paragraphs;
    }
    if (type == u"boolean")
        return attribute(a, QLatin1String("boolean-value")) == u"true" ? QStringLiteral("TRUE")
                                                                       : QStringLiteral("FALSE");
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        const QStringView value = attributeOf(a, QLatin1String("value"), office);
        // A logical result kept as a number, shown as the program's word for it.
        if (ownType == u"boolean")
            return value.toDouble() != 0 ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        // The saved text is the number as formatted (zeros of 000000 included); where it is
        // missing or uses an exponent, the value itself.
        if (!paragraphs.isEmpty() && !scientific(paragraphs) && !paragraphs.startsWith(u'#'))
            return paragraphs;
        return sheets::generalNumber(value.toDouble());
    }
    if (type == u"date") {
        const QStringView value = attribute(a, QLatin1String("date-value"));
        QString text = value.left(10).toString();
        const QStringView time = value.size() > 11 ? value.sliced(11).left(8) : QStringView();
        if (!time.isEmpty() && time != u"00:00:00" && time != u"00:00")
            text += u' ' + time.toString();
        return text;
    }
    if (type == u"string" && hasAttribute(a, QLatin1String("string-value")))
        return attribute(a, QLatin1String("string-value")).toString();
    return paragraphs;
}

// Whether the package is encrypted with a password (its manifest says how to decrypt parts).
bool encrypted(ZipArchive &zip)
{
    QByteArray manifest;
    return zip.read(QStringLiteral("META-INF/manifest.xml"), manifest, 4 << 20) &&
           manifest.contains("encryption-data");
}

} // namespace

QString readOds(ZipArchive &zip, sheets::RowSink &sink)
{
    if (encrypted(zip))
        return QStringLiteral("文件设有打开密码（已加密），本程序读不了。"
                              "请在表格软件中打开它，取消密码后另存，再导入");
    zipxml::Pacer pacer(sink, zip.fileSize());
    pacer.setStage(0, 2);
    std::vector<TableInfo> tables;
    QString error = listTables(zip, pacer, tables);
    if (!error.isEmpty() || pacer.stopped())
        return error;
    std::vector<sheets::SheetInfo> infos;
    for (const TableInfo &t : tables)
        infos.push_back({t.name, t.hidden});
    sink.workbook(infos);

    pacer.setStage(1, 2);
    zipxml::XmlPart part(zip, kContent, kShown, pacer);
    if (!part.exists())
        return QStringLiteral("压缩包中没有 content.xml");
    zipxml::Expansion expansion(zip.fileSize());
    QXmlStreamReader &xml = part.xml();
    int table = -1;
    qint64 rowNumber = 0;
    QString shown = kShown;
    while (!xml.atEnd()) {
        if (part.next() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"table" && xml.namespaceUri().contains(u"table")) {
            ++table;
            rowNumber = 0;
            if (table >= int(tables.size()) || tables[size_t(table)].hidden) {
                part.skip();
                continue;
            }
            shown = QStringLiteral("工作表“%1”").arg(tables[size_t(table)].name);
            if (!sink.beginSheet(table))
                return QString();
            continue;
        }
        if (xml.name() != u"table-row" || table < 0)
            continue;
        const qint64 repeated =
            repeatCount(attribute(xml.attributes(), QLatin1String("number-rows-repeated")));
        const int wanted = std::clamp(sink.columnsWanted(), 0, sheets::kMaxColumns);
        sheets::Row row;
        qint64 column = 0, rowText = 0;
        while (part.nextStartElement()) {
            if (xml.name() != u"table-cell" && xml.name() != u"covered-table-cell") {
                part.skip();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const qint64 columns = repeatCount(attribute(a, QLatin1String("number-columns-repeated")));
            const qint64 first = column;
            column = std::min(column + columns, kFar);
            // Cells past the last column are read only to see that they are empty.
            if (first >= wanted && column <= sheets::kMaxColumns) {
                part.skip();
                continue;
            }
            QString paragraphs;
            bool firstParagraph = true;
            while (part.nextStartElement()) {
                if (xml.name() == u"p") {
                    if (!firstParagraph)
                        paragraphs += u'\n';
                    firstParagraph = false;
                    appendParagraph(part, paragraphs);
                } else {
                    part.skip();
                }
            }
            bool uncalculated = false;
            const QString text = shownText(a, paragraphs, uncalculated);
            if (text.isEmpty() && !uncalculated)
                continue;
            // Empty cells may repeat to the edge of the sheet and beyond; cells with something
            // in them may not.
            if (column > sheets::kMaxColumns) {
                part.refuse(QStringLiteral("%1第 %2 行的内容超出了表格的最后一列（第 %3 列）")
                                .arg(shown)
                                .arg(rowNumber + 1)
                                .arg(sheets::kMaxColumns));
                break;
            }
            const qint64 last = std::max(first, std::min<qint64>(column, wanted));
            rowText += text.size() * (last - first);
            if (rowText > 8 * sheets::kMaxCellText) {
                part.refuse(QStringLiteral("%1第 %2 行的文字超过 %3 万字，不像是表格，不予读取")
                                .arg(shown)
                                .arg(rowNumber + 1)
                                .arg(8 * sheets::kMaxCellText / 10000));
                break;
            }
            if (row.cells.size() < last)
                row.cells.resize(last);
            for (qint64 c = first; c < last; ++c) {
                row.cells[c] = text;
                if (uncalculated)
                    row.uncalculated.append(int(c));
            }
        }
        if (xml.hasError())
            break;
        if (row.cells.isEmpty() && row.uncalculated.isEmpty()) {
            // LibreOffice writes the empty rows to the end of the sheet as one repeated row.
            rowNumber = std::min(rowNumber + repeated, kFar);
            continue;
        }
        if (rowNumber + repeated > sheets::kMaxRows) {
            part.refuse(QStringLiteral("%1第 %2 行起的内容超出了表格的最后一行（第 %3 行）")
                            .arg(shown)
                            .arg(rowNumber + 1)
                            .arg(sheets::kMaxRows));
            break;
        }
        while (!row.cells.isEmpty() && row.cells.constLast().isEmpty())
            row.cells.removeLast();
        if (!expansion.charge(row, repeated)) {
            part.refuse(expansion.refusal(shown, rowNumber));
            break;
        }
        for (qint64 r = 0; r < repeated; ++r) {
            row.number = int(rowNumber++);
            if (!sink.row(row) || !part.tick())
                return QString();
        }
    }
    return part.error();
}
