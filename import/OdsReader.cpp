#include "import/XlsxReader.h"

#include "xls/ZipArchive.h"
#include "xls/NumberFormat.h"

#include <QSet>
#include <QXmlStreamReader>

#include <memory>

namespace {

constexpr int kMaxColumns = 16384;
constexpr int kMaxRows = 1048576;
const QString kContent = QStringLiteral("content.xml");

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

// The text of a paragraph: text, runs of spaces (text:s), tabs, line breaks, spans and links;
// notes are not part of it.
void appendParagraph(QXmlStreamReader &xml, QString &text)
{
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            text += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            if (xml.name() == u"s") {
                const QXmlStreamAttributes a = xml.attributes();
                const QStringView count = attribute(a, QLatin1String("c"));
                text += QString(count.isEmpty() ? 1 : std::clamp(count.toInt(), 1, 1000), u' ');
                xml.skipCurrentElement();
            } else if (xml.name() == u"tab") {
                text += u'\t';
                xml.skipCurrentElement();
            } else if (xml.name() == u"line-break") {
                text += u'\n';
                xml.skipCurrentElement();
            } else if (xml.name() == u"note" || xml.name() == u"annotation" || xml.name() == u"ruby-text") {
                xml.skipCurrentElement();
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
    }
}

struct TableInfo
{
    QString name;
    bool hidden;
};

// The tables and which are hidden: a table style with table:display="false".
QString listTables(ZipArchive &zip, std::vector<TableInfo> &tables)
{
    const std::unique_ptr<QIODevice> device = zip.stream(kContent);
    if (!device)
        return QStringLiteral("压缩包中没有 content.xml");
    QXmlStreamReader xml(device.get());
    QSet<QString> hiddenStyles;
    QString style;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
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
            xml.skipCurrentElement();
        }
    }
    if (ZipArchive::damaged(*device))
        return QStringLiteral("content.xml 的压缩数据已损坏");
    if (xml.hasError())
        return QStringLiteral("content.xml 的 XML 有错：%1").arg(xml.errorString());
    return QString();
}

QString shownText(const QXmlStreamAttributes &a, const QString &paragraphs, bool &uncalculated)
{
    const QStringView type = attribute(a, QLatin1String("value-type"));
    if (type.isEmpty()) {
        uncalculated = hasAttribute(a, QLatin1String("formula"));
        return uncalculated ? QString() : paragraphs;
    }
    if (type == u"float" || type == u"percentage" || type == u"currency") {
        // The saved text is the number as formatted (zeros of 000000 included); where it is
        // missing or uses an exponent, the value itself.
        const bool exponent = paragraphs.contains(u'E') && !paragraphs.contains(u' ');
        if (!paragraphs.isEmpty() && !exponent && !paragraphs.startsWith(u'#'))
            return paragraphs;
        return sheets::generalNumber(attribute(a, QLatin1String("value")).toDouble());
    }
    if (type == u"date") {
        const QStringView value = attribute(a, QLatin1String("date-value"));
        QString text = value.left(10).toString();
        const QStringView time = value.size() > 11 ? value.sliced(11).left(8) : QStringView();
        if (!time.isEmpty() && time != u"00:00:00" && time != u"00:00")
            text += u' ' + time.toString();
        return text;
    }
    if (type == u"boolean")
        return attribute(a, QLatin1String("boolean-value")) == u"true" ? QStringLiteral("TRUE")
                                                                       : QStringLiteral("FALSE");
    if (type == u"string" && hasAttribute(a, QLatin1String("string-value")))
        return attribute(a, QLatin1String("string-value")).toString();
    return paragraphs;
}

} // namespace

QString readOds(ZipArchive &zip, sheets::RowSink &sink)
{
    std::vector<TableInfo> tables;
    QString error = listTables(zip, tables);
    if (!error.isEmpty())
        return error;
    std::vector<sheets::SheetInfo> infos;
    for (const TableInfo &t : tables)
        infos.push_back({t.name, t.hidden});
    sink.workbook(infos);

    const std::unique_ptr<QIODevice> device = zip.stream(kContent);
    if (!device)
        return QStringLiteral("压缩包中没有 content.xml");
    const qint64 total = device->size();
    QXmlStreamReader xml(device.get());
    int table = -1, rowNumber = 0, rowsRead = 0;
    bool skipping = false;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"table" && xml.namespaceUri().contains(u"table")) {
            ++table;
            rowNumber = 0;
            skipping = table >= int(tables.size()) || tables[size_t(table)].hidden;
            if (skipping) {
                xml.skipCurrentElement();
                continue;
            }
            if (!sink.beginSheet(table))
                return QString();
            continue;
        }
        if (xml.name() != u"table-row" || table < 0)
            continue;
        const int repeated =
            std::max(1, attribute(xml.attributes(), QLatin1String("number-rows-repeated")).toInt());
        sheets::Row row;
        int column = 0;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"table-cell" && xml.name() != u"covered-table-cell") {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            const int columns = std::max(1, attribute(a, QLatin1String("number-columns-repeated")).toInt());
            QString paragraphs;
            bool firstParagraph = true;
            while (xml.readNextStartElement()) {
                if (xml.name() == u"p") {
                    if (!firstParagraph)
                        paragraphs += u'\n';
                    firstParagraph = false;
                    appendParagraph(xml, paragraphs);
                } else {
                    xml.skipCurrentElement();
                }
            }
            bool uncalculated = false;
            const QString text = shownText(a, paragraphs, uncalculated);
            if (!text.isEmpty() || uncalculated) {
                for (int c = 0; c < columns && column + c < kMaxColumns; ++c) {
                    while (row.cells.size() <= column + c)
                        row.cells.append(QString());
                    row.cells[column + c] = text;
                    if (uncalculated)
                        row.uncalculated.append(column + c);
                }
            }
            column += columns;
        }
        if (row.cells.isEmpty() && row.uncalculated.isEmpty()) {
            rowNumber += repeated;
        } else {
            for (int r = 0; r < repeated && rowNumber < kMaxRows; ++r) {
                row.number = rowNumber++;
                if (!sink.row(row))
                    return QString();
            }
        }
        if (++rowsRead % 4096 == 0 && !sink.progress(device->pos(), total))
            return QString();
    }
    if (ZipArchive::damaged(*device))
        return QStringLiteral("content.xml 的压缩数据已损坏");
    if (xml.hasError())
        return QStringLiteral("content.xml 的 XML 有错：%1").arg(xml.errorString());
    return QString();
}
