#include "sheets/CsvReader.h"

#include <QIODevice>
#include <QStringDecoder>

#include <memory>

namespace csv {

namespace {

constexpr qint64 kChunk = 1 << 20;
// Rows are numbered in an int.
constexpr qint64 kMaxRecords = std::numeric_limits<int>::max() - 1;
constexpr char16_t kFullWidthComma = u'\uFF0C';

// Splits text into records; feed() may be called with any pieces of the text.
class Parser
{
public:
    Parser(QChar separator, sheets::RowSink *sink, int maxRecords = -1)
        : m_separator(separator), m_sink(sink), m_maxRecords(maxRecords)
    {
        startRecord();
    }

    // False when the sink stopped or maxRecords are read.
    bool feed(QStringView text)
    {
        const QChar *p = text.data();
        const QChar *end = p + text.size();
        while (p < end) {
            if (m_skipLineFeed) {
                m_skipLineFeed = false;
                if (*p == u'\n') {
                    ++p;
                    continue;
                }
            }
            if (m_quoted) {
                if (m_quotePending) { // a quote inside quotes: doubled, or the closing one
                    m_quotePending = false;
                    if (*p == u'"') {
                        append(p, p + 1);
                        ++p;
                        continue;
                    }
                    m_quoted = false;
                    continue;
                }
                const QChar *start = p;
                while (p < end && *p != u'"') {
                    if (*p == u'\n')
                        ++m_line;
                    ++p;
                }
                append(start, p);
                if (p < end) {
                    m_quotePending = true;
                    ++p;
                }
                continue;
            }
            const QChar c = *p;
            if (c == u'"' && !m_fieldHasText && !m_fieldQuoted) {
                m_quoted = m_fieldQuoted = m_any = true;
                m_quoteRecord = m_record;
                m_quoteLine = m_line;
                ++p;
            } else if (c == m_separator) {
                endField();
                m_any = true;
                ++p;
            } else if (c == u'\r' || c == u'\n') {
                m_skipLineFeed = c == u'\r';
                ++m_line;
                ++p;
                if (!endRecord())
                    return false;
            } else {
                // A quote inside a field that did not begin with one is a character.
                const QChar *start = p;
                while (p < end && *p != m_separator && *p != u'\r' && *p != u'\n')
                    ++p;
                append(start, p);
                m_any = true;
            }
        }
        return true;
    }

    // The end of the text. False when a quote is still open or the sink stopped.
    bool finish()
    {
        if (m_quoted && !m_quotePending)
            return false;
        m_quoted = false;
        if (m_any || m_fieldHasText || !m_row.cells.isEmpty())
            return endRecord();
        return true;
    }

    bool quoteOpen() const { return m_quoted && !m_quotePending; }
    // The record (from 0) of the first field too long to be a cell, or -1.
    qint64 tooLong() const { return m_tooLong; }
    bool tooManyRecords() const { return m_record >= kMaxRecords; }
    qint64 quoteRecord() const { return m_quoteRecord; }
    qint64 quoteLine() const { return m_quoteLine; }
    bool anyText() const { return m_anyText; }
    std::vector<QStringList> records; // kept only without a sink

private:
    // Only the fields the sink wants are kept, each no longer than a cell can be.
    void append(const QChar *begin, const QChar *end)
    {
        m_fieldHasText = m_fieldHasText || end > begin;
        if (m_fieldIndex >= m_wanted)
            return;
        if (m_field.size() + (end - begin) > sheets::kMaxCellText) {
            if (m_tooLong < 0)
                m_tooLong = m_record;
            return;
        }
        m_field.append(begin, end - begin);
    }
    void startRecord()
    {
        m_wanted = m_sink ? std::clamp(m_sink->columnsWanted(), 0, sheets::kMaxColumns) : sheets::kMaxColumns;
        m_fieldIndex = 0;
    }
    void endField()
    {
        if (m_fieldIndex < m_wanted) {
            m_row.cells << m_field;
            m_anyText = m_anyText || !m_field.trimmed().isEmpty();
        }
        ++m_fieldIndex;
        m_field.clear();
        m_fieldQuoted = m_fieldHasText = false;
    }
    bool endRecord()
    {
        endField();
        m_any = false;
        bool go = true;
        if (!m_sink) {
            records.push_back(m_row.cells);
            go = m_maxRecords < 0 || qint64(records.size()) < m_maxRecords;
        } else {
            bool empty = true;
            for (const QString &cell : std::as_const(m_row.cells))
                empty = empty && cell.isEmpty();
            if (!empty) {
                while (m_row.cells.constLast().isEmpty())
                    m_row.cells.removeLast();
                m_row.number = int(m_record);
                // Past a field too long nothing more is handed over, but the text is read on to
                // its end: a quote never closed is the likelier reason, and is told instead.
                if (m_record >= kMaxRecords)
                    go = false;
                else if (m_tooLong < 0)
                    go = m_sink->row(m_row);
            }
        }
        m_row.cells.clear();
        ++m_record;
        startRecord();
        return go;
    }

    QChar m_separator;
    sheets::RowSink *m_sink;
    qint64 m_maxRecords;
    sheets::Row m_row;
    QString m_field;
    bool m_quoted = false, m_quotePending = false, m_fieldQuoted = false, m_any = false;
    bool m_skipLineFeed = false, m_anyText = false, m_fieldHasText = false;
    qint64 m_record = 0, m_line = 0, m_quoteRecord = 0, m_quoteLine = 0;
    int m_wanted = 0, m_fieldIndex = 0;
    qint64 m_tooLong = -1;
};

bool validUtf8(QIODevice &device, sheets::RowSink &sink, bool &stopped)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const qint64 total = device.size();
    QByteArray chunk;
    while (!device.atEnd()) {
        chunk = device.read(kChunk);
        if (chunk.isEmpty())
            break;
        const QString text = decoder.decode(chunk); // the decoding happens in the conversion
        Q_UNUSED(text);
        if (decoder.hasError())
            return false;
        if (!sink.progress(device.pos() / 4, total)) {
            stopped = true;
            return true;
        }
    }
    return !decoder.hasError();
}

} // namespace

QChar detectSeparator(const QString &head, bool (*isKnownHeader)(const QString &))
{
    QChar best = u',';
    int bestKnown = -1, bestFields = -1;
    for (const QChar candidate : {QChar(u','), QChar(u';'), QChar(u'\t'), QChar(kFullWidthComma)}) {
        Parser parser(candidate, nullptr, 10);
        if (parser.feed(head))
            parser.finish();
        int known = 0, fields = 0;
        for (const QStringList &record : parser.records) {
            int k = 0;
            for (const QString &cell : record)
                k += isKnownHeader(cell.trimmed()) ? 1 : 0;
            known = std::max(known, k);
            fields = std::max(fields, int(record.size()));
        }
        // The full-width comma is taken only where it finds column names: Chinese text holds it.
        if (candidate == kFullWidthComma && known < 2)
            continue;
        if (known > bestKnown || (known == bestKnown && fields > bestFields)) {
            best = candidate;
            bestKnown = known;
            bestFields = fields;
        }
    }
    return best;
}

Format read(QIODevice &device, const QString &sheetName, bool (*isKnownHeader)(const QString &),
            sheets::RowSink &sink)
{
    Format format;
    const qint64 total = device.size();
    const QByteArray head = device.peek(4);
    std::unique_ptr<QStringDecoder> decoder;
    qint64 skip = 0;
    if (head.startsWith("\xEF\xBB\xBF")) {
        decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
        format.encoding = QStringLiteral("UTF-8");
        skip = 3;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        decoder = std::make_unique<QStringDecoder>(head.at(0) == '\xFF' ? QStringDecoder::Utf16LE
                                                                        : QStringDecoder::Utf16BE);
        format.encoding = QStringLiteral("UTF-16");
        skip = 2;
    } else {
        // GB18030 text with Chinese in it is practically never valid UTF-8, so strict UTF-8 decides.
        bool stopped = false;
        const bool utf8 = validUtf8(device, sink, stopped);
        if (stopped)
            return format;
        device.seek(0);
        if (utf8) {
            decoder = std::make_unique<QStringDecoder>(QStringDecoder::Utf8);
            format.encoding = QStringLiteral("UTF-8");
        } else {
            decoder = std::make_unique<QStringDecoder>("GB18030");
            format.encoding = QStringLiteral("GB18030");
            if (!decoder->isValid()) {
                format.error = QStringLiteral("文件不是 UTF-8 编码，而本机的 Qt 不支持 GB18030 编码");
                return format;
            }
        }
    }
    device.seek(skip);

    QByteArray chunk = device.read(kChunk);
    QString text = decoder->decode(chunk);
    format.separator = detectSeparator(text.left(64 * 1024), isKnownHeader);
    sink.workbook({{sheetName, false}});
    if (!sink.beginSheet(0))
        return format;
    Parser parser(format.separator, &sink);
    for (;;) {
        if (decoder->hasError()) {
            format.error =
                format.encoding == QLatin1String("GB18030")
                    ? QStringLiteral("无法识别文件的文字编码（既不是 UTF-8 也不是 GB18030）")
                    : QStringLiteral("文件以 %1 标记开头，但其中有不是 %1 的字节").arg(format.encoding);
            return format;
        }
        if (!parser.feed(text) || !sink.progress(total / 4 + device.pos() * 3 / 4, total)) {
            if (parser.tooManyRecords())
                format.error = QStringLiteral("文件多于 %1 行，本程序读不了").arg(kMaxRecords);
            return format;
        }
        if (device.atEnd())
            break;
        chunk = device.read(kChunk);
        if (chunk.isEmpty())
            break;
        text = decoder->decode(chunk);
    }
    if (parser.quoteOpen()) {
        QString where = QStringLiteral("第 %1 行").arg(parser.quoteRecord() + 1);
        if (parser.quoteLine() != parser.quoteRecord())
            where += QStringLiteral("（文本的第 %1 行）").arg(parser.quoteLine() + 1);
        format.error =
            QStringLiteral("%1有一个没有配对的引号（\"）：从它起到文件末尾的内容都成了同一格的文字。"
                           "请在表格软件或文本编辑器中补上或删去这个引号后再导入")
                .arg(where);
        return format;
    }
    if (parser.tooLong() >= 0) {
        format.error = QStringLiteral("第 %1 行有一格的文字超过 %2 万字，不像是表格，不予读取")
                           .arg(parser.tooLong() + 1)
                           .arg(sheets::kMaxCellText / 10000);
        return format;
    }
    if (!parser.finish())
        return format;
    if (!parser.anyText())
        format.error = QStringLiteral("文件中只有空白，没有任何内容");
    return format;
}

} // namespace csv
