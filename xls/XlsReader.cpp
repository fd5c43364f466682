#include "xls/XlsReader.h"

#include "xls/Biff.h"
#include "xls/CompoundFile.h"
#include "xls/NumberFormat.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <map>
#include <memory>

namespace xls {

namespace {

using namespace biff;

quint16 u16At(QByteArrayView b, qsizetype at)
{
    return at + 2 <= b.size() ? qFromLittleEndian<quint16>(b.data() + at) : 0;
}

quint32 u32At(QByteArrayView b, qsizetype at)
{
    return at + 4 <= b.size() ? qFromLittleEndian<quint32>(b.data() + at) : 0;
}

double doubleAt(QByteArrayView b, qsizetype at)
{
    return at + 8 <= b.size() ? qFromLittleEndian<double>(b.data() + at) : 0.0;
}

// An RK value: a 30-bit integer or the top 30 bits of a double, possibly divided by 100.
double rkValue(quint32 rk)
{
    double v;
    if (rk & 2) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    return (rk & 1) ? v / 100 : v;
}

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

struct Record
{
    quint16 type = 0;
    QByteArrayView data;
    qsizetype next = 0; // where the following record starts
};

bool recordAt(QByteArrayView stream, qsizetype at, Record &r)
{
    if (at + 4 > stream.size())
        return false;
    r.type = u16At(stream, at);
    const quint16 length = u16At(stream, at + 2);
    if (at + 4 + length > stream.size())
        return false;
    r.data = stream.sliced(at + 4, length);
    r.next = at + 4 + length;
    return true;
}

// A record's data with its CONTINUE records, read across their seams. A string's characters
// that run over a seam go on after a new option byte (one byte or two per character).
class Segments
{
public:
    std::vector<QByteArrayView> parts;

    bool atEnd() const { return m_part >= parts.size(); }
    quint8 u8()
    {
        settle();
        if (atEnd())
            return 0;
        return quint8(parts[m_part].at(m_at++));
    }
    quint16 u16()
    {
        const quint8 lo = u8();
        return quint16(lo | (u8() << 8));
    }
    quint32 u32()
    {
        const quint16 lo = u16();
        return lo | (quint32(u16()) << 16);
    }
    void skip(quint64 n)
    {
        while (n > 0 && !atEnd()) {
            settle();
            if (atEnd())
                break;
            const quint64 step = std::min<quint64>(n, quint64(parts[m_part].size() - m_at));
            m_at += qsizetype(step);
            n -= step;
        }
    }
    QString chars(int count, bool wide)
    {
        QString s;
        s.reserve(count);
        while (count > 0 && !atEnd()) {
            if (m_at >= parts[m_part].size()) {
                ++m_part;
                m_at = 0;
                if (atEnd())
                    break;
                wide = parts[m_part].at(m_at++) & 1;
            }
            const QByteArrayView p = parts[m_part];
            const qsizetype avail = (p.size() - m_at) / (wide ? 2 : 1);
            const int n = int(std::min<qsizetype>(count, avail));
            if (n == 0) { // half a character before the seam: damaged
                m_at = p.size();
                continue;
            }
            if (wide)
                s.append(QString::fromUtf16(reinterpret_cast<const char16_t *>(p.data() + m_at), n));
            else
                s.append(QString::fromLatin1(p.data() + m_at, n));
            m_at += n * (wide ? 2 : 1);
            count -= n;
        }
        return s;
    }
    // A BIFF8 unicode string with a 16-bit length: option byte, optional run count and
    // extension size, characters, then runs and extension (skipped).
    QString unicodeString()
    {
        const quint16 length = u16();
        const quint8 options = u8();
        const quint16 runs = (options & 0x08) ? u16() : 0;
        const quint32 extension = (options & 0x04) ? u32() : 0;
        QString s = chars(length, options & 1);
        skip(quint64(runs) * 4 + extension);
        return s;
    }

private:
    void settle()
    {
        while (m_part < parts.size() && m_at >= parts[m_part].size()) {
            ++m_part;
            m_at = 0;
        }
    }
    size_t m_part = 0;
    qsizetype m_at = 0;
};

// A string inside one record: BIFF8 with option byte, BIFF5 bytes in the workbook's code page.
struct Texts
{
    bool biff8 = true;
    std::unique_ptr<QStringDecoder> codepage;

    QString bytes(QByteArrayView b)
    {
        if (codepage && codepage->isValid())
            return codepage->decode(b);
        return QString::fromLatin1(b.data(), b.size());
    }
    // lengthBytes: 1 or 2; returns the text and moves at past it.
    QString read(QByteArrayView d, qsizetype &at, int lengthBytes)
    {
        const int length = lengthBytes == 1 ? (at < d.size() ? quint8(d.at(at)) : 0) : u16At(d, at);
        at += lengthBytes;
        if (!biff8) {
            const qsizetype n = std::min<qsizetype>(length, std::max<qsizetype>(0, d.size() - at));
            const QString s = bytes(d.sliced(std::min(at, d.size()), n));
            at += n;
            return s;
        }
        const quint8 options = at < d.size() ? quint8(d.at(at)) : 0;
        ++at;
        qsizetype runs = 0, extension = 0;
        if (options & 0x08) {
            runs = u16At(d, at);
            at += 2;
        }
        if (options & 0x04) {
            extension = u32At(d, at);
            at += 4;
        }
        const bool wide = options & 1;
        const qsizetype n =
            std::min<qsizetype>(length, std::max<qsizetype>(0, d.size() - at) / (wide ? 2 : 1));
        QString s = wide ? QString::fromUtf16(reinterpret_cast<const char16_t *>(d.data() + at), n)
                         : QString::fromLatin1(d.data() + at, n);
        at += n * (wide ? 2 : 1) + runs * 4 + extension;
        return s;
    }
};

const char *codepageName(quint16 codepage)
{
    switch (codepage) {
    case 936:
        return "GB18030";
    case 950:
        return "Big5";
    case 932:
        return "Shift_JIS";
    case 949:
        return "windows-949";
    case 874:
        return "windows-874";
    case 1250:
        return "windows-1250";
    case 1251:
        return "windows-1251";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    default:
        return "windows-1252";
    }
}

// Whether a formula's tokens hold neither references, names nor function calls, and no empty
// string constant: such a formula always has a non-empty result, so an empty one saved with it
// means the writing program computed nothing (xlwt writes every formula so).
bool alwaysHasText(QByteArrayView rpn, bool biff8)
{
    qsizetype at = 0;
    while (at < rpn.size()) {
        const quint8 token = quint8(rpn.at(at++));
        if (token >= 0x03 && token <= 0x16) // operators, parentheses, missing argument
            continue;
        switch (token) {
        case 0x17: { // string constant
            const int length = at < rpn.size() ? quint8(rpn.at(at)) : 0;
            if (length == 0)
                return false;
            const bool wide = biff8 && at + 1 < rpn.size() && (rpn.at(at + 1) & 1);
            at += (biff8 ? 2 : 1) + qsizetype(length) * (wide ? 2 : 1);
            break;
        }
        case 0x19: { // attribute: spaces are harmless, SUM and choices are calls
            const quint8 type = at < rpn.size() ? quint8(rpn.at(at)) : 0;
            if (type & 0x14)
                return false;
            at += 3;
            break;
        }
        case 0x1C:
        case 0x1D:
            at += 1;
            break;
        case 0x1E:
            at += 2;
            break;
        case 0x1F:
            at += 8;
            break;
        default:
            return false;
        }
    }
    return true;
}

struct BoundSheet
{
    quint32 offset = 0;
    bool hidden = false;
    bool worksheet = true;
    QString name;
};

// Collects a sheet's cells into rows and hands each row on once it is complete.
class RowAssembler
{
public:
    RowAssembler(sheets::RowSink &sink, bool sorted) : m_sink(sink), m_sorted(sorted) {}

    void cell(int row, int column, const QString &text, bool uncalculated = false)
    {
        if (m_stopped || (text.isEmpty() && !uncalculated))
            return;
        sheets::Row *r;
        if (m_sorted) {
            if (row != m_current.number || !m_started) {
                flush(m_current);
                m_current = sheets::Row();
                m_current.number = row;
                m_started = true;
            }
            r = &m_current;
        } else {
            r = &m_rows[row];
            r->number = row;
        }
        while (r->cells.size() <= column)
            r->cells.append(QString());
        r->cells[column] = text;
        if (uncalculated && !r->uncalculated.contains(column))
            r->uncalculated.append(column);
    }
    bool finish()
    {
        if (m_sorted)
            flush(m_current);
        else
            for (auto &entry : m_rows)
                flush(entry.second);
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    void flush(sheets::Row &row)
    {
        if (m_stopped || (row.cells.isEmpty() && row.uncalculated.isEmpty()))
            return;
        while (!row.cells.isEmpty() && row.cells.constLast().isEmpty())
            row.cells.removeLast();
        m_stopped = !m_sink.row(row);
        row.cells.clear();
        row.uncalculated.clear();
    }

    sheets::RowSink &m_sink;
    bool m_sorted;
    bool m_started = false;
    bool m_stopped = false;
    sheets::Row m_current;
    std::map<int, sheets::Row> m_rows;
};

class Workbook
{
public:
    Workbook(QByteArrayView stream, sheets::RowSink &sink) : m_stream(stream), m_sink(sink) {}

    QString read()
    {
        const QString error = readGlobals();
        if (!error.isEmpty())
            return error;
        std::vector<sheets::SheetInfo> infos;
        std::vector<const BoundSheet *> worksheets;
        for (const BoundSheet &s : m_sheets) {
            if (!s.worksheet)
                continue;
            infos.push_back({s.name, s.hidden});
            worksheets.push_back(&s);
        }
        m_sink.workbook(infos);
        for (size_t i = 0; i < worksheets.size(); ++i) {
            if (worksheets[i]->hidden)
                continue;
            if (!m_sink.beginSheet(int(i)))
                return QString();
            bool stopped = false;
            const QString sheetError = readSheet(*worksheets[i], stopped);
            if (!sheetError.isEmpty())
                return sheetError;
            if (stopped)
                return QString();
        }
        return QString();
    }

private:
    QString readGlobals()
    {
        qsizetype at = 0;
        Record r;
        if (!recordAt(m_stream, 0, r) || r.type != kBof)
            return QStringLiteral("工作簿数据流不以 BOF 记录开头");
        const quint16 version = u16At(r.data, 0);
        if (version == kBiff8)
            m_texts.biff8 = true;
        else if (version == kBiff5)
            m_texts.biff8 = false;
        else
            return QStringLiteral("这是 Excel 5.0 以前的旧格式，请在表格软件中另存为新格式后再导入");
        if (!m_texts.biff8)
            m_texts.codepage = std::make_unique<QStringDecoder>(codepageName(1252));
        at = r.next;
        while (recordAt(m_stream, at, r)) {
            at = r.next;
            const QByteArrayView d = r.data;
            switch (r.type) {
            case kFilePass:
                return QStringLiteral("工作簿有密码保护。请在表格软件中去掉密码后再导入");
            case kCodepage:
                if (!m_texts.biff8)
                    m_texts.codepage = std::make_unique<QStringDecoder>(codepageName(u16At(d, 0)));
                break;
            case kDateMode:
                m_date1904 = u16At(d, 0) == 1;
                break;
            case kFormat: {
                qsizetype p = 2;
                m_formatCodes.insert(u16At(d, 0), m_texts.read(d, p, m_texts.biff8 ? 2 : 1));
                break;
            }
            case kXf:
                m_xfFormats.push_back(u16At(d, 2));
                break;
            case kBoundSheet: {
                BoundSheet s;
                s.offset = u32At(d, 0);
                s.hidden = d.size() > 4 && (d.at(4) & 0x03) != 0;
                s.worksheet = d.size() > 5 && d.at(5) == 0;
                qsizetype p = 6;
                s.name = m_texts.read(d, p, 1);
                m_sheets.push_back(s);
                break;
            }
            case kSst: {
                Segments segments;
                segments.parts.push_back(d);
                Record c;
                while (recordAt(m_stream, at, c) && c.type == kContinue) {
                    segments.parts.push_back(c.data);
                    at = c.next;
                }
                segments.skip(4);
                const quint32 count = segments.u32();
                m_strings.reserve(qsizetype(std::min<quint32>(count, quint32(m_stream.size() / 3))));
                for (quint32 i = 0; i < count && !segments.atEnd(); ++i)
                    m_strings.append(segments.unicodeString());
                break;
            }
            case kEof:
                return QString();
            default:
                break;
            }
        }
        return QStringLiteral("工作簿的记录不完整");
    }

    // The shown text of a number in a cell with format record xf.
    QString shown(quint16 xf, double value)
    {
        if (xf >= m_xfFormats.size())
            return sheets::generalNumber(value);
        if (m_xfFormatIndex.size() != m_xfFormats.size())
            m_xfFormatIndex.assign(m_xfFormats.size(), -1);
        int &index = m_xfFormatIndex[xf];
        if (index < 0) {
            const quint16 id = m_xfFormats[xf];
            QString code = m_formatCodes.value(id);
            if (code.isEmpty())
                code = sheets::builtInFormat(id);
            if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                index = 0;
            } else {
                m_formats.emplace_back(code);
                index = int(m_formats.size());
            }
        }
        return index == 0 ? sheets::generalNumber(value)
                          : m_formats[size_t(index - 1)].format(value, m_date1904);
    }

    bool sheetIsSorted(qsizetype start)
    {
        Record r;
        qsizetype at = start;
        int depth = 0, last = -1;
        while (recordAt(m_stream, at, r)) {
            at = r.next;
            if (r.type == kBof)
                ++depth;
            else if (r.type == kEof && --depth <= 0)
                return true;
            else if (depth == 1 && isCell(r.type)) {
                const int row = u16At(r.data, 0);
                if (row < last)
                    return false;
                last = row;
            }
        }
        return true;
    }

    static bool isCell(quint16 type)
    {
        switch (type) {
        case kFormula:
        case kNumber:
        case kRk:
        case kMulRk:
        case kLabel:
        case kLabelSst:
        case kRString:
        case kBoolErr:
            return true;
        default:
            return false;
        }
    }

    QString readSheet(const BoundSheet &sheet, bool &stopped)
    {
        Record r;
        if (!recordAt(m_stream, sheet.offset, r) || r.type != kBof)
            return QStringLiteral("找不到工作表“%1”的开头").arg(sheet.name);
        RowAssembler rows(m_sink, sheetIsSorted(sheet.offset));
        qsizetype at = sheet.offset;
        int depth = 0;
        int pendingRow = -1, pendingColumn = -1; // a formula whose text result follows
        quint32 records = 0;
        while (recordAt(m_stream, at, r)) {
            at = r.next;
            if (++records % 8192 == 0 && !m_sink.progress(at, m_stream.size())) {
                stopped = true;
                return QString();
            }
            const QByteArrayView d = r.data;
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                if (--depth > 0)
                    continue;
                stopped = !rows.finish();
                return QString();
            }
            if (depth != 1)
                continue;
            const int row = u16At(d, 0), column = u16At(d, 2);
            const quint16 xf = u16At(d, 4);
            switch (r.type) {
            case kLabelSst: {
                const quint32 index = u32At(d, 6);
                rows.cell(row, column, index < quint32(m_strings.size()) ? m_strings.at(index) : QString());
                break;
            }
            case kLabel:
            case kRString: {
                qsizetype p = 6;
                rows.cell(row, column, m_texts.read(d, p, 2));
                break;
            }
            case kNumber:
                rows.cell(row, column, shown(xf, doubleAt(d, 6)));
                break;
            case kRk:
                rows.cell(row, column, shown(xf, rkValue(u32At(d, 6))));
                break;
            case kMulRk: {
                const int count = int((d.size() - 6) / 6);
                for (int i = 0; i < count; ++i)
                    rows.cell(row, column + i, shown(u16At(d, 4 + 6 * i), rkValue(u32At(d, 6 + 6 * i))));
                break;
            }
            case kBoolErr: {
                const quint8 value = d.size() > 6 ? quint8(d.at(6)) : 0;
                const bool error = d.size() > 7 && d.at(7);
                rows.cell(row, column,
                          error ? errorText(value)
                                : (value ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
                break;
            }
            case kFormula: {
                if (d.size() < 22)
                    break;
                if (u16At(d, 12) != 0xFFFF) {
                    rows.cell(row, column, shown(xf, doubleAt(d, 6)));
                    break;
                }
                const quint8 kind = quint8(d.at(6)), value = quint8(d.at(8));
                if (kind == 0) {
                    pendingRow = row;
                    pendingColumn = column;
                } else if (kind == 1) {
                    rows.cell(row, column, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                } else if (kind == 2) {
                    rows.cell(row, column, errorText(value));
                } else if (kind == 3) {
                    const qsizetype length = u16At(d, 20);
                    const QByteArrayView rpn = d.sliced(22, std::min<qsizetype>(length, d.size() - 22));
                    if (alwaysHasText(rpn, m_texts.biff8))
                        rows.cell(row, column, QString(), true);
                }
                break;
            }
            case kString:
                if (pendingRow >= 0) {
                    qsizetype p = 0;
                    rows.cell(pendingRow, pendingColumn, m_texts.read(d, p, 2));
                    pendingRow = -1;
                }
                break;
            default:
                break;
            }
            if (rows.stopped()) {
                stopped = true;
                return QString();
            }
        }
        stopped = !rows.finish();
        return QString();
    }

    QByteArrayView m_stream;
    sheets::RowSink &m_sink;
    Texts m_texts;
    bool m_date1904 = false;
    QHash<quint16, QString> m_formatCodes;
    std::vector<quint16> m_xfFormats;
    std::vector<int> m_xfFormatIndex; // 0: General, else 1 + index into m_formats
    std::vector<sheets::NumberFormat> m_formats;
    std::vector<BoundSheet> m_sheets;
    QStringList m_strings;
};

} // namespace

QString readWorkbook(QByteArrayView file, sheets::RowSink &sink)
{
    ole2::CompoundFile compound;
    if (!compound.open(file))
        return QStringLiteral("它不是完整的 Excel 97-2003 工作簿（%1）").arg(compound.error());
    QByteArray stream;
    const QStringList names = compound.streamNames();
    auto has = [&](const char *name) { return names.contains(QLatin1String(name), Qt::CaseInsensitive); };
    if (has("EncryptionInfo") || has("EncryptedPackage"))
        return QStringLiteral("这是有密码保护的 Excel 工作簿。请在表格软件中去掉密码后再导入");
    if (!has("Workbook") && !has("Book")) {
        if (has("WordDocument"))
            return QStringLiteral("这是 Word 97-2003 文档（.doc），不是表格");
        if (has("PowerPoint Document"))
            return QStringLiteral("这是 PowerPoint 97-2003 演示文稿（.ppt），不是表格");
        return QStringLiteral("这个复合文档里没有 Excel 工作簿");
    }
    if (!compound.readStream(QLatin1String(has("Workbook") ? "Workbook" : "Book"), stream))
        return QStringLiteral("它不是完整的 Excel 97-2003 工作簿（%1）").arg(compound.error());
    return Workbook(stream, sink).read();
}

} // namespace xls
