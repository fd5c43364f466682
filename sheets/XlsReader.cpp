#include "sheets/XlsReader.h"

#include "sheets/Biff.h"
#include "sheets/CompoundFile.h"
#include "sheets/NumberFormat.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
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
    if (at < 0 || at + 4 > stream.size())
        return false;
    r.type = u16At(stream, at);
    const quint16 length = u16At(stream, at + 2);
    if (at + 4 + length > stream.size())
        return false;
    r.data = stream.sliced(at + 4, length);
    r.next = at + 4 + length;
    return true;
}

// A record's data with the CONTINUE records that follow it, read across their seams as one. A
// string's characters that run over a seam go on after a new option byte (one byte or two per
// character). Each read moves forward, so no reading takes longer than the bytes it walks.
class Continued
{
public:
    Continued(QByteArrayView stream, const Record &first)
        : m_stream(stream), m_part(first.data), m_next(first.next)
    {
    }

    bool atEnd()
    {
        settle();
        return m_at >= m_part.size();
    }
    quint8 u8()
    {
        settle();
        return m_at < m_part.size() ? quint8(m_part.at(m_at++)) : 0;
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
            const quint64 step = std::min<quint64>(n, quint64(m_part.size() - m_at));
            m_at += qsizetype(step);
            n -= step;
        }
    }
    // Appends the characters to out, or only counts them when out is null; returns how many.
    qsizetype chars(int count, bool wide, QString *out)
    {
        qsizetype taken = 0;
        while (count > 0) {
            if (m_at >= m_part.size()) {
                if (!nextPart())
                    break;
                wide = quint8(m_part.at(m_at++)) & 1;
                continue;
            }
            const qsizetype avail = (m_part.size() - m_at) / (wide ? 2 : 1);
            const int n = int(std::min<qsizetype>(count, avail));
            if (n == 0) { // half a character before the seam: damaged
                m_at = m_part.size();
                continue;
            }
            if (out && wide)
                out->append(QStringView(reinterpret_cast<const char16_t *>(m_part.data() + m_at), n));
            else if (out)
                out->append(QLatin1String(m_part.data() + m_at, n));
            m_at += qsizetype(n) * (wide ? 2 : 1);
            count -= n;
            taken += n;
        }
        return taken;
    }
    // A BIFF8 unicode string with a 16-bit length: option byte, optional run count and
    // extension size, characters, then runs and extension (skipped).
    qsizetype unicodeString(QString *out)
    {
        const quint16 length = u16();
        const quint8 options = u8();
        const quint16 runs = (options & 0x08) ? u16() : 0;
        const quint32 extension = (options & 0x04) ? u32() : 0;
        const qsizetype taken = chars(length, options & 1, out);
        skip(quint64(runs) * 4 + extension);
        return taken;
    }

private:
    // The next CONTINUE record that holds anything; false at the end of the chain.
    bool nextPart()
    {
        Record c;
        while (recordAt(m_stream, m_next, c) && c.type == kContinue) {
            m_next = c.next;
            if (!c.data.isEmpty()) {
                m_part = c.data;
                m_at = 0;
                return true;
            }
        }
        m_at = m_part.size();
        return false;
    }
    void settle()
    {
        if (m_at >= m_part.size())
            nextPart();
    }

    QByteArrayView m_stream;
    QByteArrayView m_part;
    qsizetype m_next;
    qsizetype m_at = 0;
};

// The workbook's shared strings, one after another in one buffer: a string costs four bytes
// besides its characters, however many the file holds.
class StringTable
{
public:
    void reserve(qsizetype characters, qsizetype strings)
    {
        m_chars.reserve(m_chars.size() + characters);
        m_ends.reserve(m_ends.size() + size_t(strings));
    }
    QString &buffer() { return m_chars; }
    void endString() { m_ends.push_back(quint32(m_chars.size())); }
    qsizetype size() const { return qsizetype(m_ends.size()); }
    QString at(qsizetype i) const
    {
        const quint32 begin = i > 0 ? m_ends[size_t(i - 1)] : 0;
        return m_chars.mid(begin, m_ends[size_t(i)] - begin);
    }

private:
    QString m_chars;
    std::vector<quint32> m_ends;
};

// A string inside one record: BIFF8 with option byte, BIFF5 bytes in the workbook's code page.
struct Texts
{
    bool biff8 = true;
    std::unique_ptr<QStringDecoder> codepage;
    int codepageId = -1;

    void setCodepage(quint16 id);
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
            const QByteArrayView rest = d.sliced(std::min(at, d.size()));
            const qsizetype n = std::min<qsizetype>(length, rest.size());
            at += n;
            return bytes(rest.first(n));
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
        const QByteArrayView rest = d.sliced(std::min(at, d.size()));
        const qsizetype n = std::min<qsizetype>(length, rest.size() / (wide ? 2 : 1));
        at += n * (wide ? 2 : 1) + runs * 4 + extension;
        if (wide)
            return QString::fromUtf16(reinterpret_cast<const char16_t *>(rest.data()), n);
        return QString::fromLatin1(rest.data(), n);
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

void Texts::setCodepage(quint16 id)
{
    if (id == codepageId)
        return;
    codepageId = id;
    // Stateless: a string cut short in the middle of a character must not swallow the next one.
    codepage = std::make_unique<QStringDecoder>(codepageName(id), QStringConverter::Flag::Stateless);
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
    qsizetype end = 0; // where the next sheet's records start, or the stream's end
    bool hidden = false;
    bool worksheet = true;
    QString name;
};

// Collects a sheet's cells, which come row by row, into rows and hands each row on once it is
// complete.
class RowAssembler
{
public:
    explicit RowAssembler(sheets::RowSink &sink) : m_sink(sink) {}

    void cell(int row, int column, const QString &text, bool uncalculated = false)
    {
        if (m_stopped || (text.isEmpty() && !uncalculated))
            return;
        if (!m_started || row != m_current.number) {
            flush();
            m_current.number = row;
            m_started = true;
        }
        while (m_current.cells.size() <= column)
            m_current.cells.append(QString());
        m_current.cells[column] = text;
        if (uncalculated && !m_current.uncalculated.contains(column))
            m_current.uncalculated.append(column);
    }
    bool finish()
    {
        flush();
        return !m_stopped;
    }
    bool stopped() const { return m_stopped; }

private:
    void flush()
    {
        if (m_stopped || (m_current.cells.isEmpty() && m_current.uncalculated.isEmpty()))
            return;
        while (!m_current.cells.isEmpty() && m_current.cells.constLast().isEmpty())
            m_current.cells.removeLast();
        m_stopped = !m_sink.row(m_current);
        m_current.cells.clear();
        m_current.uncalculated.clear();
    }

    sheets::RowSink &m_sink;
    bool m_started = false;
    bool m_stopped = false;
    sheets::Row m_current;
};

// Where a cell record of a sheet whose rows are out of order lies, kept until the sheet's cells
// are handed over by row, and its column (for a STRING record, its formula's).
struct CellPlace
{
    quint32 offset;
    quint16 column;
};

// Work done between two calls of the sink's progress(): a record or a cell is one unit, so
// cancelling is answered within milliseconds whatever the file holds.
constexpr int kProgressUnits = 4096;
// Characters of custom number formats compiled at most; a workbook's formats take a few
// thousand. Beyond it numbers show in the General format.
constexpr qsizetype kFormatBudget = 1 << 18;
// Sheets in one workbook at most, as in LibreOffice; each costs the reader and the import
// a hundred bytes or so, whatever its records hold.
constexpr size_t kMaxSheets = 10000;

class Workbook
{
public:
    Workbook(QByteArrayView stream, sheets::RowSink &sink) : m_stream(stream), m_sink(sink) {}

    QString read()
    {
        QString error = readGlobals();
        if (!error.isEmpty() || m_cancelled)
            return error;
        error = placeSheets();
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
            const QString sheetError = readSheet(*worksheets[i]);
            if (!sheetError.isEmpty() || m_cancelled)
                return sheetError;
        }
        return QString();
    }

private:
    // One unit of work at position at; false once the sink asked to stop.
    bool tick(qsizetype at, int units = 1)
    {
        m_units += units;
        if (m_units < kProgressUnits)
            return !m_cancelled;
        m_units = 0;
        if (!m_cancelled && !m_sink.progress(at, m_stream.size()))
            m_cancelled = true;
        return !m_cancelled;
    }

    QString readGlobals()
    {
        Record r;
        if (!recordAt(m_stream, 0, r) || r.type != kBof)
            return QStringLiteral("工作簿数据的开头已损坏");
        const quint16 version = u16At(r.data, 0);
        if (version == kBiff8)
            m_texts.biff8 = true;
        else if (version == kBiff5)
            m_texts.biff8 = false;
        else
            return QStringLiteral("这是 Excel 5.0 以前的旧格式，请在表格软件中另存为新格式后再导入");
        if (!m_texts.biff8)
            m_texts.setCodepage(1252);
        qsizetype at = r.next;
        while (recordAt(m_stream, at, r)) {
            at = r.next;
            if (!tick(at))
                return QString();
            const QByteArrayView d = r.data;
            switch (r.type) {
            case kFilePass:
                return QStringLiteral("工作簿有密码保护。请在表格软件中去掉密码后再导入");
            case kCodepage:
                if (!m_texts.biff8)
                    m_texts.setCodepage(u16At(d, 0));
                break;
            case kDateMode:
                m_date1904 = u16At(d, 0) == 1;
                break;
            case kFormat: {
                qsizetype p = 2;
                const QString code = m_texts.read(d, p, m_texts.biff8 ? 2 : 1);
                // A code too long for a format shows General; its text is not kept.
                m_formatCodes.insert(u16At(d, 0), code.size() > sheets::NumberFormat::kMaxCodeLength
                                                      ? QStringLiteral("General")
                                                      : code);
                break;
            }
            case kXf:
                m_xfFormats.push_back(u16At(d, 2));
                break;
            case kBoundSheet: {
                if (m_sheets.size() >= kMaxSheets)
                    return QStringLiteral("工作簿中的工作表多于 %1 个，它已损坏，或不是表格软件保存的").arg(kMaxSheets);
                BoundSheet s;
                s.offset = u32At(d, 0);
                s.hidden = d.size() > 4 && (d.at(4) & 0x03) != 0;
                s.worksheet = d.size() > 5 && d.at(5) == 0;
                qsizetype p = 6;
                s.name = m_texts.read(d, p, 1);
                m_sheets.push_back(s);
                break;
            }
            case kSst:
                readStrings(r);
                if (m_cancelled)
                    return QString();
                break;
            case kEof:
                m_globalsEnd = at;
                return QString();
            default:
                break;
            }
        }
        return QStringLiteral("工作簿的记录不完整");
    }

    // The shared string table (SST and its CONTINUE records), read twice: once to count the
    // characters, so the buffer is taken at its size, once to keep them.
    void readStrings(const Record &sst)
    {
        qsizetype characters = 0, strings = 0;
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1)
                m_strings.reserve(characters, strings);
            Continued segments(m_stream, sst);
            segments.skip(4);
            const quint32 count = segments.u32();
            for (quint32 i = 0; i < count && !segments.atEnd(); ++i) {
                if (pass == 0) {
                    characters += segments.unicodeString(nullptr);
                    ++strings;
                } else {
                    segments.unicodeString(&m_strings.buffer());
                    m_strings.endString();
                }
                if (!tick(sst.next))
                    return;
            }
        }
    }

    // Each sheet's records end where the next sheet's begin: reading one sheet never walks
    // another's bytes, so the time taken grows with the stream, not with the number of sheets.
    QString placeSheets()
    {
        std::vector<quint32> offsets;
        for (const BoundSheet &s : m_sheets)
            offsets.push_back(s.offset);
        std::sort(offsets.begin(), offsets.end());
        if (std::adjacent_find(offsets.begin(), offsets.end()) != offsets.end())
            return QStringLiteral("工作簿已损坏：有几个工作表指向同一处数据");
        for (BoundSheet &s : m_sheets) {
            const auto next = std::upper_bound(offsets.begin(), offsets.end(), s.offset);
            s.end = next == offsets.end() ? m_stream.size() : std::min<qsizetype>(*next, m_stream.size());
            if (s.worksheet && !s.hidden && (s.offset < m_globalsEnd || s.offset >= m_stream.size()))
                return QStringLiteral("找不到工作表“%1”的开头").arg(s.name);
        }
        return QString();
    }

    // The shown text of a number in a cell with format record xf.
    QString shown(quint16 xf, double value)
    {
        const int f = formatOf(xf);
        return f < 0 ? sheets::generalNumber(value) : m_formats[size_t(f)].format(value, m_date1904);
    }

    // Index into m_formats of the format of an XF record, -1 for General. Compiled once per
    // format id: many XF records may share one format.
    int formatOf(quint16 xf)
    {
        if (xf >= m_xfFormats.size())
            return -1;
        const quint16 id = m_xfFormats[xf];
        const auto known = m_formatOfId.constFind(id);
        if (known != m_formatOfId.cend())
            return *known;
        QString code = m_formatCodes.value(id);
        if (code.isEmpty())
            code = sheets::builtInFormat(id);
        int index = -1;
        if (!code.isEmpty() && code.compare(QLatin1String("General"), Qt::CaseInsensitive) != 0 &&
            m_formatChars + code.size() <= kFormatBudget) {
            m_formatChars += code.size();
            m_formats.emplace_back(code);
            index = int(m_formats.size()) - 1;
        }
        m_formatOfId.insert(id, index);
        return index;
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

    // Walks the sheet's own records (not those of a chart inside it) and calls cell(record, row,
    // column) for each that holds cells; a STRING record comes with the place of the formula
    // whose text result it holds. cell returns false to stop. False when the sink cancelled.
    template <typename F>
    bool walkSheet(QByteArrayView bytes, qsizetype start, F &&cell)
    {
        Record r;
        qsizetype at = start;
        int depth = 0;
        int pendingRow = -1, pendingColumn = -1; // a formula whose text result follows
        while (recordAt(bytes, at, r)) {
            const qsizetype here = at;
            at = r.next;
            if (!tick(at))
                return false;
            if (r.type == kBof) {
                ++depth;
                continue;
            }
            if (r.type == kEof) {
                if (--depth > 0)
                    continue;
                return true;
            }
            if (depth != 1)
                continue;
            if (r.type == kString) {
                if (pendingRow >= 0 && !cell(here, r, pendingRow, pendingColumn))
                    return true;
                pendingRow = -1;
                continue;
            }
            if (!isCell(r.type) || r.data.size() < 6)
                continue;
            const int row = u16At(r.data, 0), column = u16At(r.data, 2);
            if (r.type == kFormula) {
                if (r.data.size() < 22)
                    continue;
                if (u16At(r.data, 12) == 0xFFFF && r.data.at(6) == 0) {
                    pendingRow = row;
                    pendingColumn = column;
                    continue;
                }
            }
            if (!cell(here, r, row, column))
                return true;
        }
        return true;
    }

    // The texts of one cell record, handed to rows; the number of cells.
    int cellsOf(const Record &r, int row, int column, RowAssembler &rows)
    {
        const QByteArrayView d = r.data;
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
            return std::max(count, 1);
        }
        case kBoolErr: {
            const quint8 value = d.size() > 6 ? quint8(d.at(6)) : 0;
            const bool error = d.size() > 7 && d.at(7);
            rows.cell(row, column,
                      error ? errorText(value) : (value ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
            break;
        }
        case kFormula: {
            if (u16At(d, 12) != 0xFFFF) {
                rows.cell(row, column, shown(xf, doubleAt(d, 6)));
                break;
            }
            const quint8 kind = quint8(d.at(6)), value = quint8(d.at(8));
            if (kind == 1) {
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
        case kString: {
            qsizetype p = 0;
            rows.cell(row, column, m_texts.read(d, p, 2));
            break;
        }
        default:
            break;
        }
        return 1;
    }

    QString readSheet(const BoundSheet &sheet)
    {
        const QByteArrayView bytes = m_stream.first(sheet.end);
        Record r;
        if (!recordAt(bytes, sheet.offset, r) || r.type != kBof)
            return QStringLiteral("找不到工作表“%1”的开头").arg(sheet.name);
        // First a look at where the cells are: whether their rows come in order, and that none
        // lies beyond column IV (so a row is never longer than 256 cells).
        int last = -1;
        bool sorted = true;
        int farRow = -1, farColumn = 0;
        if (!walkSheet(bytes, sheet.offset, [&](qsizetype, const Record &record, int row, int column) {
                sorted = sorted && row >= last;
                last = row;
                if (record.type == kMulRk)
                    column += int((record.data.size() - 6) / 6) - 1;
                if (column < kMaxColumns)
                    return true;
                farRow = row;
                farColumn = column;
                return false;
            }))
            return QString();
        if (farRow >= 0)
            return QStringLiteral("工作表“%1”第 %2 行第 %3 列有内容，而 Excel 97-2003 工作簿只有 %4 列："
                                  "文件已损坏，或不是表格软件保存的")
                .arg(sheet.name)
                .arg(farRow + 1)
                .arg(farColumn + 1)
                .arg(kMaxColumns);
        RowAssembler rows(m_sink);
        auto deliver = [&](qsizetype at, const Record &record, int row, int column) {
            return tick(at, cellsOf(record, row, column, rows)) && !rows.stopped();
        };
        if (sorted) {
            if (walkSheet(bytes, sheet.offset, deliver) && !m_cancelled)
                m_cancelled = !rows.finish();
            else
                m_cancelled = true;
            return QString();
        }
        // Rows out of order: the places of the cell records are sorted by row (counted first,
        // then put in their row's range), and the records read again in that order. A place
        // takes 8 bytes for a record of at least 10.
        std::vector<quint32> rowStart(65537);
        if (!walkSheet(bytes, sheet.offset, [&](qsizetype, const Record &, int row, int) {
                ++rowStart[size_t(row) + 1];
                return true;
            }))
            return QString();
        for (size_t i = 1; i < rowStart.size(); ++i)
            rowStart[i] += rowStart[i - 1];
        std::vector<CellPlace> places(rowStart.back());
        std::vector<quint32> fill(rowStart.begin(), rowStart.end() - 1);
        if (!walkSheet(bytes, sheet.offset, [&](qsizetype at, const Record &, int row, int column) {
                places[fill[size_t(row)]++] = {quint32(at), quint16(column)};
                return true;
            }))
            return QString();
        const qsizetype length = sheet.end - sheet.offset;
        for (int row = 0; row < 65536; ++row) {
            for (quint32 i = rowStart[size_t(row)]; i < rowStart[size_t(row) + 1]; ++i) {
                Record record;
                recordAt(bytes, places[i].offset, record);
                const qsizetype done = sheet.offset + qsizetype(double(length) * i / places.size());
                if (!deliver(done, record, row, places[i].column)) {
                    m_cancelled = true;
                    return QString();
                }
            }
        }
        m_cancelled = !rows.finish();
        return QString();
    }

    QByteArrayView m_stream;
    sheets::RowSink &m_sink;
    Texts m_texts;
    bool m_date1904 = false;
    bool m_cancelled = false; // by the sink: its progress() or row() returned false
    int m_units = 0;
    qsizetype m_globalsEnd = 0;
    QHash<quint16, QString> m_formatCodes;
    std::vector<quint16> m_xfFormats;
    QHash<quint16, int> m_formatOfId; // -1: General, else index into m_formats
    std::vector<sheets::NumberFormat> m_formats;
    qsizetype m_formatChars = 0;
    std::vector<BoundSheet> m_sheets;
    StringTable m_strings;
};

} // namespace

QString readWorkbook(QByteArrayView file, sheets::RowSink &sink)
{
    ole2::CompoundFile compound;
    if (!compound.open(file))
        return QStringLiteral("它不是完整的 Excel 97-2003 工作簿（%1）").arg(compound.error());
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
    QByteArray storage;
    QByteArrayView stream;
    if (!compound.readStream(QLatin1String(has("Workbook") ? "Workbook" : "Book"), storage, stream))
        return QStringLiteral("它不是完整的 Excel 97-2003 工作簿（%1）").arg(compound.error());
    // Sheets are found by 32-bit offsets: a longer stream is not a workbook Excel could write.
    if (quint64(stream.size()) > 0xFFFFFFFFu)
        return QStringLiteral("它不是 Excel 97-2003 工作簿：工作簿数据超过 4 GB");
    return Workbook(stream, sink).read();
}

} // namespace xls
