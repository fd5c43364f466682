#include "sheets/ZipArchive.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <unzip.h>

namespace {

QString sizeText(qint64 bytes)
{
    if (bytes >= 1ll << 20)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
}

} // namespace

ZipPart::ZipPart(ZipArchive &archive, const QString &name, qint64 declaredSize, qint64 limit)
    : m_archive(archive), m_name(name), m_shown(QStringLiteral("“%1”").arg(name)),
      m_declaredSize(declaredSize), m_limit(limit)
{
    open(QIODevice::ReadOnly);
}

ZipPart::~ZipPart()
{
    if (!m_closed)
        unzCloseCurrentFile(m_archive.m_zip);
}

qint64 ZipPart::filePosition() const
{
    return m_closed ? 0 : qint64(unzGetCurrentFileZStreamPos64(m_archive.m_zip));
}

qint64 ZipPart::stop(Problem problem)
{
    m_problem = problem;
    // At its end as far as the XML reader is concerned, which then stops with an error instead
    // of waiting for more.
    m_end = true;
    if (!m_closed) {
        m_closed = true;
        unzCloseCurrentFile(m_archive.m_zip);
    }
    return -1;
}

QString ZipPart::problem() const
{
    switch (m_problem) {
    case Problem::None:
        return QString();
    case Problem::Damaged:
        return QStringLiteral("%1的压缩数据已损坏").arg(m_shown);
    case Problem::Encrypted:
        return QStringLiteral("%1设有密码，本程序读不了").arg(m_shown);
    case Problem::PartTooLarge:
        return QStringLiteral("%1解压后超过 %2，与整个文件的大小（%3）不成比例，"
                              "像是特意构造的“压缩炸弹”，不予读取")
            .arg(m_shown, sizeText(m_limit), sizeText(m_archive.m_fileSize));
    case Problem::TotalTooLarge:
        return QStringLiteral("压缩包中的各部分解压后共超过 %1（读到%2时），与整个文件的大小（%3）"
                              "不成比例，像是特意构造的“压缩炸弹”，不予读取")
            .arg(sizeText(m_archive.m_totalLimit), m_shown, sizeText(m_archive.m_fileSize));
    case Problem::LongText:
        return QStringLiteral("%1中有一段超过 %2 的文字或标记，不像是表格，不予读取")
            .arg(m_shown, sizeText(m_longestText));
    }
    return QString();
}

qint64 ZipPart::readData(char *data, qint64 maxSize)
{
    if (m_problem != Problem::None)
        return -1;
    if (m_closed || maxSize <= 0)
        return 0;
    const qint64 partRoom = m_limit - m_inflated;
    const qint64 totalRoom = m_archive.m_totalLimit - m_archive.m_inflated;
    // One byte past the room tells whether the part goes on beyond it.
    const qint64 want = std::min({maxSize, qint64(1) << 20, std::min(partRoom, totalRoom) + 1});
    const int n = unzReadCurrentFile(m_archive.m_zip, data, unsigned(want));
    if (n < 0)
        return stop(Problem::Damaged);
    if (n > partRoom)
        return stop(Problem::PartTooLarge);
    if (n > totalRoom)
        return stop(Problem::TotalTooLarge);
    m_inflated += n;
    m_archive.m_inflated += n;
    if (m_longestText >= 0 && n > 0) {
        const char *p = data;
        const char *end = data + n;
        while (const char *lt = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)))) {
            if (m_textRun + (lt - p) > m_longestText)
                break;
            m_textRun = 0;
            p = lt + 1;
        }
        m_textRun += end - p;
        if (m_textRun > m_longestText)
            return stop(Problem::LongText);
    }
    m_end = n == 0;
    if (m_end) {
        // Only a part read to its end can be checked against its checksum.
        m_closed = true;
        if (unzCloseCurrentFile(m_archive.m_zip) != UNZ_OK)
            m_problem = Problem::Damaged;
    }
    return n;
}

ZipArchive::~ZipArchive()
{
    if (m_zip)
        unzClose(m_zip);
}

bool ZipArchive::damaged(const QIODevice &device)
{
    const auto *part = dynamic_cast<const ZipPart *>(&device);
    return part && part->damaged();
}

bool ZipArchive::open(const QString &path, const ZipLimits &limits)
{
    m_limits = limits;
    m_fileSize = QFileInfo(path).size();
    m_totalLimit = std::clamp(m_fileSize * limits.totalRatio, limits.totalFloor, limits.totalCeiling);
    m_zip = unzOpen64(QFile::encodeName(path).constData());
    if (!m_zip)
        return false;
    for (int rc = unzGoToFirstFile(m_zip); rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
        char name[1024];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            return false;
        m_names << QString::fromUtf8(name);
    }
    return true;
}

std::unique_ptr<ZipPart> ZipArchive::stream(const QString &name)
{
    if (!m_zip || unzLocateFile(m_zip, name.toUtf8().constData(), 1) != UNZ_OK)
        return nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return nullptr;
    // The compressed size cannot be more than the file holds, whatever the header says.
    const qint64 compressed = qint64(std::min<quint64>(info.compressed_size, quint64(m_fileSize)));
    const qint64 limit = std::max(m_limits.partFloor, compressed * m_limits.partRatio);
    const qint64 declared = qint64(std::min<quint64>(info.uncompressed_size, quint64(1) << 62));
    if (m_inflated + m_limits.openCost > m_totalLimit) {
        // Told by the part itself: reading it stops at once.
        std::unique_ptr<ZipPart> part(new ZipPart(*this, name, 0, 0));
        part->m_closed = true;
        part->stop(ZipPart::Problem::TotalTooLarge);
        return part;
    }
    m_inflated += m_limits.openCost;
    const bool encrypted = info.flag & 1;
    if (!encrypted && unzOpenCurrentFile(m_zip) != UNZ_OK)
        return nullptr;
    std::unique_ptr<ZipPart> part(new ZipPart(*this, name, declared, limit));
    if (encrypted) {
        part->m_closed = true;
        part->stop(ZipPart::Problem::Encrypted);
    }
    return part;
}

bool ZipArchive::read(const QString &name, QByteArray &content, qint64 maxSize)
{
    content.clear();
    const std::unique_ptr<ZipPart> part = stream(name);
    if (!part)
        return false;
    char buffer[65536];
    for (;;) {
        const qint64 n = part->read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (content.size() + n > maxSize)
            return false;
        content.append(buffer, n);
    }
    return part->m_problem == ZipPart::Problem::None;
}
