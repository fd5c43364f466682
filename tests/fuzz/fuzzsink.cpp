#include "fuzzsink.h"

#include <QFileDevice>

#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>
#include <zip.h>

namespace fuzz {

void TouchingSink::workbook(const std::vector<sheets::SheetInfo> &sheets)
{
    for (const sheets::SheetInfo &sheet : sheets)
        m_characters += sheet.name.size();
}

bool TouchingSink::beginSheet(int)
{
    m_lastRow = -1;
    return true;
}

bool TouchingSink::row(const sheets::Row &row)
{
    // The readers promise rows in ascending order.
    if (row.number <= m_lastRow)
        std::abort();
    m_lastRow = row.number;
    for (const QString &cell : row.cells)
        m_characters += cell.size();
    return true;
}

bool TouchingSink::progress(qint64 done, qint64 total)
{
    if (done < 0 || total < 0)
        std::abort();
    return true;
}

namespace {

int inputFile()
{
    static const int fd = memfd_create("fuzz-input", 0);
    if (fd < 0)
        std::abort();
    return fd;
}

QString pathOf(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

} // namespace

QString memoryFile(const uint8_t *data, size_t size)
{
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0)
        std::abort();
    size_t written = 0;
    while (written < size) {
        const ssize_t n = pwrite(fd, data + written, size - written, off_t(written));
        if (n <= 0)
            std::abort();
        written += size_t(n);
    }
    return pathOf(inputFile());
}

QString zipPackage(const std::vector<Part> &parts)
{
    const int fd = inputFile();
    if (ftruncate(fd, 0) != 0)
        std::abort();
    const QByteArray path = pathOf(fd).toLocal8Bit();
    ::zipFile zip = zipOpen64(path.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        std::abort();
    for (const Part &part : parts) {
        zip_fileinfo info = {};
        if (zipOpenNewFileInZip64(zip, part.name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) !=
                ZIP_OK ||
            zipWriteInFileInZip(zip, part.content.constData(), unsigned(part.content.size())) != ZIP_OK ||
            zipCloseFileInZip(zip) != ZIP_OK)
            std::abort();
    }
    if (zipClose(zip, nullptr) != ZIP_OK)
        std::abort();
    return pathOf(fd);
}

std::vector<QByteArray> splitAt(const uint8_t *data, size_t size, const std::vector<QByteArray> &markers)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<QByteArray> parts;
    qsizetype from = 0;
    for (const QByteArray &marker : markers) {
        const qsizetype at = input.indexOf(marker, from);
        if (at < 0) {
            parts.push_back(input.mid(from));
            from = input.size();
            continue;
        }
        parts.push_back(input.mid(from, at - from));
        from = at + marker.size();
    }
    parts.push_back(input.mid(from));
    return parts;
}

bool knownHeader(const QString &text)
{
    static const QStringList names = {
        QStringLiteral("单位名称"), QStringLiteral("收件人姓名"), QStringLiteral("收件地址"),
        QStringLiteral("邮政编码"), QStringLiteral("联系电话"),   QStringLiteral("手机号码"),
        QStringLiteral("备注"),     QStringLiteral("姓名"),       QStringLiteral("收件人"),
        QStringLiteral("联系人"),   QStringLiteral("地址"),       QStringLiteral("手机"),
        QStringLiteral("电话"),     QStringLiteral("邮编"),       QStringLiteral("公司"),
        QStringLiteral("单位"),     QStringLiteral("公司/单位")};
    return names.contains(text.trimmed());
}

QString fileFailure(const QString &action, const QFileDevice &file)
{
    return action + QLatin1Char(' ') + file.fileName() + QLatin1Char(' ') + file.errorString();
}

} // namespace fuzz
