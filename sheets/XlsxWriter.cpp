#include "sheets/XlsxWriter.h"
#include "sheets/ZipArchive.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

XlsxWriter::XlsxWriter(const QString &path)
    : m_path(QFile::encodeName(path)), m_folder(QFile::encodeName(QFileInfo(path).absolutePath()))
{
    // Constant memory: each row goes to a temporary file once the next one starts, and texts
    // are stored in their cells instead of a shared string table held in memory. The temporary
    // files (removed from the folder as soon as they are open) lie beside the workbook, so the
    // disk that takes the workbook takes them, and a full disk is the workbook's failure.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = m_folder.data();
    options.use_zip64 = LXW_FALSE; // Excel 2007 and LibreOffice before 7.1 choke on zip64 parts
    m_book = workbook_new_opt(m_path.constData(), &options);
    if (!m_book)
        throw XlsError(QStringLiteral("内存不足，无法建立 .xlsx 工作簿"));
    m_text = workbook_add_format(m_book);
    format_set_num_format_index(m_text, 49); // the built-in "@" text format
}

XlsxWriter::~XlsxWriter()
{
    if (m_book)
        lxw_workbook_free(m_book);
}

namespace {

// libxlsxwriter's reasons are English sentences: the clerk sees its error number instead.
QString libraryCode(int lxwError)
{
    return QStringLiteral("libxlsxwriter 错误 %1").arg(lxwError);
}

} // namespace

void XlsxWriter::check(int lxwError, int row, int column)
{
    if (lxwError == LXW_NO_ERROR)
        return;
    throw XlsError(QStringLiteral("工作表 Sheet%1 第 %2 行第 %3 列无法写入 .xlsx 文件（%4）")
                       .arg(m_sheetCount)
                       .arg(row + 1)
                       .arg(column + 1)
                       .arg(libraryCode(lxwError)));
}

void XlsxWriter::addSheet(const QString &name, int columns)
{
    if (!m_book)
        throw XlsError(QStringLiteral("工作簿已经写完"));
    if (columns < 1 || columns > kMaxColumns)
        throw XlsError(QStringLiteral("一张工作表最多 %1 列，这里有 %2 列").arg(kMaxColumns).arg(columns));
    // libxlsxwriter checks the name: length, []:*?/\ and duplicates. It also opens the sheet's
    // temporary file here.
    errno = 0;
    lxw_worksheet *sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    if (!sheet && errno && errno != ENOMEM)
        throw XlsxWriteError(QString::fromLocal8Bit(std::strerror(errno)), errno);
    if (!sheet)
        throw XlsError(QStringLiteral("工作表名称无效或重复: %1").arg(name));
    m_sheet = sheet;
    m_rowsWithCells.push_back(0);
    ++m_sheetCount;
    m_rows = 0;
    m_columns = columns;
    check(worksheet_set_column(m_sheet, 0, lxw_col_t(columns - 1), LXW_DEF_COL_WIDTH, m_text), 0, 0);
}

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// A text as a cell holds it in the file. Readers decode "_xHHHH_" as the character U+HHHH
// (ECMA-376's escape for characters XML cannot carry), so such a sequence in the text itself
// gets its "_" escaped as "_x005F_" and reads back as typed. libxlsxwriter 1.1 does not.
QByteArray cellText(QStringView text)
{
    qsizetype from = text.indexOf(u"_x");
    if (from < 0)
        return text.toUtf8();
    QString escaped;
    qsizetype done = 0;
    for (; from >= 0 && from + 7 <= text.size(); from = text.indexOf(u"_x", from + 1)) {
        if (text[from + 6] != u'_' || !isHex(text[from + 2]) || !isHex(text[from + 3]) ||
            !isHex(text[from + 4]) || !isHex(text[from + 5]))
            continue;
        escaped += text.mid(done, from - done);
        escaped += QStringLiteral("_x005F");
        done = from;
    }
    escaped += text.mid(done);
    return escaped.toUtf8();
}

} // namespace

void XlsxWriter::appendRow(const QStringList &cells)
{
    appendRow(std::vector<QStringView>(cells.cbegin(), cells.cend()));
}

void XlsxWriter::appendRow(const std::vector<QStringView> &cells)
{
    if (!m_sheet)
        throw XlsError(QStringLiteral("工作簿中还没有工作表"));
    if (m_rows >= kMaxRows)
        throw XlsError(QStringLiteral("工作表 Sheet%1 已满 %2 行").arg(m_sheetCount).arg(kMaxRows));
    if (qsizetype(cells.size()) > m_columns)
        throw XlsError(QStringLiteral("一行最多 %1 列，这一行有 %2 列").arg(m_columns).arg(cells.size()));
    for (size_t c = 0; c < cells.size(); ++c)
        if (cells.at(c).size() > kMaxTextLength)
            throw XlsError(
                QStringLiteral("工作表 Sheet%1 第 %2 行第 %3 列的文字有 %4 个字符，单元格最多容纳 %5 个")
                    .arg(m_sheetCount)
                    .arg(m_rows + 1)
                    .arg(c + 1)
                    .arg(cells.at(c).size())
                    .arg(kMaxTextLength));
    bool anyCell = false;
    for (size_t c = 0; c < cells.size(); ++c) {
        const QStringView text = cells[c];
        if (text.isEmpty())
            continue;
        anyCell = true;
        check(worksheet_write_string(m_sheet, lxw_row_t(m_rows), lxw_col_t(c), cellText(text).constData(),
                                     m_text),
              m_rows, int(c));
    }
    if (anyCell)
        ++m_rowsWithCells.back();
    // libxlsxwriter does not check its writes of the rows to their temporary file; stdio keeps
    // the failure, with errno from the failed write.
    if (m_sheet->optimize_tmpfile && ferror(m_sheet->optimize_tmpfile)) {
        const int code = errno;
        throw XlsxWriteError(QString::fromLocal8Bit(std::strerror(code)), code);
    }
    ++m_rows;
}

namespace {

// libxlsxwriter writes the sheets' XML through temporary files without checking those writes, so
// a full temporary folder would give a short sheet in a zip it calls good. Reading the file back
// finds that: every part must inflate with a good checksum, and each sheet must hold its rows
// and end as a sheet ends. Returns what is wrong, or an empty text.
QString verifyWritten(const QString &path, const std::vector<int> &rowsWithCells)
{
    ZipArchive zip;
    if (!zip.open(path))
        return QStringLiteral("不是 zip 文件");
    std::vector<char> buffer(256 * 1024);
    int sheetsSeen = 0;
    for (const QString &name : zip.names()) {
        const std::unique_ptr<QIODevice> part = zip.stream(name);
        if (!part)
            return QStringLiteral("读不出其中的 %1").arg(name);
        int sheet = -1;
        if (std::sscanf(name.toUtf8().constData(), "xl/worksheets/sheet%d.xml", &sheet) != 1)
            sheet = -1;
        // "</row>" is counted across chunk boundaries: the last bytes of a chunk stay in front
        // of the next one.
        constexpr int kKeep = 5;
        int carry = 0;
        long rows = 0;
        QByteArray ending;
        for (;;) {
            const qint64 n = part->read(buffer.data() + kKeep, qint64(buffer.size()) - kKeep);
            if (n <= 0)
                break;
            if (sheet < 0)
                continue;
            char *begin = buffer.data() + kKeep - carry;
            char *end = buffer.data() + kKeep + n;
            for (const char *p = begin;
                 (p = static_cast<const char *>(memmem(p, size_t(end - p), "</row>", 6))); p += 6)
                ++rows;
            const int tail = int(std::min<qint64>(n, 32));
            ending = (ending + QByteArray(end - tail, tail)).right(32);
            carry = int(std::min<qsizetype>(kKeep, end - begin));
            std::memmove(buffer.data() + kKeep - carry, end - carry, size_t(carry));
        }
        // Set when a part does not inflate or does not match its checksum.
        if (ZipArchive::damaged(*part) || !part->atEnd())
            return QStringLiteral("其中的 %1 已损坏").arg(name);
        if (sheet > 0) {
            ++sheetsSeen;
            if (size_t(sheet) > rowsWithCells.size() || rows != rowsWithCells[size_t(sheet - 1)] ||
                !ending.trimmed().endsWith("</worksheet>"))
                return QStringLiteral("工作表 Sheet%1 不完整").arg(sheet);
        }
    }
    if (size_t(sheetsSeen) != rowsWithCells.size())
        return QStringLiteral("缺少工作表");
    return QString();
}

} // namespace

bool XlsxWriter::close()
{
    if (!m_book)
        return m_error.isEmpty();
    errno = 0;
    const lxw_error result = workbook_close(m_book); // frees the workbook, whatever the result
    const int code = errno;
    m_book = nullptr;
    m_sheet = nullptr;
    if (result == LXW_NO_ERROR) {
        const QString problem = verifyWritten(QFile::decodeName(m_path), m_rowsWithCells);
        if (problem.isEmpty())
            return true;
        m_error = QStringLiteral("写出的 .xlsx 文件不完整：%1").arg(problem);
        return false;
    }
    m_error = libraryCode(result);
    // The zip library reports a failed write only as such; the errno it leaves names the cause
    // when it is one a write has (libxlsxwriter's own look-ups leave others behind).
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EIO:
    case EROFS:
    case EACCES:
    case EPERM:
        m_errno = code;
        m_error += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code));
        break;
    default:
        break;
    }
    return false;
}
