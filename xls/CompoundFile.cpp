#include "xls/CompoundFile.h"

#include "xls/Biff.h"

#include <QtEndian>

namespace ole2 {

namespace {

quint16 u16At(QByteArrayView b, qsizetype at)
{
    return qFromLittleEndian<quint16>(b.data() + at);
}

quint32 u32At(QByteArrayView b, qsizetype at)
{
    return qFromLittleEndian<quint32>(b.data() + at);
}

constexpr qsizetype kHeaderSize = 512;

} // namespace

bool CompoundFile::fail(const QString &what)
{
    m_error = what;
    return false;
}

bool CompoundFile::open(QByteArrayView file)
{
    m_file = file;
    if (file.size() < kHeaderSize || !file.startsWith(QByteArrayView(kSignature, kSignatureSize)))
        return fail(QStringLiteral("不是复合文档文件"));
    const quint16 sectorShift = u16At(file, 30), miniShift = u16At(file, 32);
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        return fail(QStringLiteral("复合文档的扇区大小无效"));
    m_sectorSize = 1u << sectorShift;
    m_miniSectorSize = 1u << miniShift;
    m_miniCutoff = u32At(file, 56);
    const quint32 fatSectors = u32At(file, 44);
    const quint32 firstDirectory = u32At(file, 48);
    const quint32 firstMiniFat = u32At(file, 60), miniFatSectors = u32At(file, 64);
    quint32 difat = u32At(file, 68);
    const quint32 difatSectors = u32At(file, 72);
    const quint64 sectorCount = (quint64(file.size()) - kHeaderSize + m_sectorSize - 1) / m_sectorSize;
    if (fatSectors > sectorCount || difatSectors > sectorCount || miniFatSectors > sectorCount)
        return fail(QStringLiteral("复合文档的分配表大小无效"));

    auto sectorData = [&](quint32 sector) -> QByteArrayView {
        const quint64 at = kHeaderSize + quint64(sector) * m_sectorSize;
        if (sector >= kDifatSector || at >= quint64(file.size()))
            return {};
        return file.sliced(qsizetype(at), qsizetype(std::min<quint64>(m_sectorSize, file.size() - at)));
    };

    // The FAT sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<quint32> fatList;
    for (int i = 0; i < kHeaderFatIds && fatList.size() < fatSectors; ++i)
        fatList.push_back(u32At(file, 76 + 4 * i));
    const quint32 perSector = m_sectorSize / 4;
    for (quint32 d = 0; d < difatSectors && fatList.size() < fatSectors; ++d) {
        const QByteArrayView s = sectorData(difat);
        if (s.size() < qsizetype(m_sectorSize))
            return fail(QStringLiteral("复合文档的分配表链接损坏"));
        for (quint32 i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(u32At(s, 4 * i));
        difat = u32At(s, 4 * (perSector - 1));
    }
    if (fatList.size() < fatSectors)
        return fail(QStringLiteral("复合文档的分配表不完整"));
    m_fat.clear();
    m_fat.reserve(size_t(fatSectors) * perSector);
    for (const quint32 sector : fatList) {
        const QByteArrayView s = sectorData(sector);
        if (s.size() < qsizetype(m_sectorSize))
            return fail(QStringLiteral("复合文档的分配表指向文件以外"));
        for (quint32 i = 0; i < perSector; ++i)
            m_fat.push_back(u32At(s, 4 * i));
    }

    QByteArray directory;
    if (!readChain(firstDirectory, 0, directory))
        return false;
    m_entries.clear();
    for (qsizetype at = 0; at + kDirectoryEntrySize <= directory.size(); at += kDirectoryEntrySize) {
        Entry e;
        const quint16 nameBytes = std::min<quint16>(u16At(directory, at + 64), 64);
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(directory.constData() + at),
                                    std::max(0, nameBytes / 2 - 1));
        e.type = quint8(directory.at(at + 66));
        e.start = u32At(directory, at + 116);
        e.size = u32At(directory, at + 120);
        if (m_sectorSize == 4096)
            e.size |= quint64(u32At(directory, at + 124)) << 32;
        m_entries.push_back(e);
    }
    if (m_entries.empty() || m_entries.front().type != kRootEntry)
        return fail(QStringLiteral("复合文档没有根目录"));

    m_miniFat.clear();
    if (miniFatSectors > 0 && firstMiniFat < kDifatSector) {
        QByteArray miniFat;
        if (!readChain(firstMiniFat, 0, miniFat))
            return false;
        for (qsizetype at = 0; at + 4 <= miniFat.size(); at += 4)
            m_miniFat.push_back(u32At(miniFat, at));
    }
    m_miniStream.clear();
    m_miniStreamRead = false;
    return true;
}

QStringList CompoundFile::streamNames() const
{
    QStringList names;
    for (const Entry &e : m_entries)
        if (e.type == kStreamEntry)
            names << e.name;
    return names;
}

// Follows a FAT chain; size 0 reads the whole chain.
bool CompoundFile::readChain(quint32 start, quint64 size, QByteArray &out)
{
    out.clear();
    const quint64 limit = size ? size : quint64(m_fat.size()) * m_sectorSize;
    if (size > quint64(m_file.size()))
        return fail(QStringLiteral("复合文档中的数据流比文件还长"));
    out.reserve(qsizetype(size));
    quint32 sector = start;
    quint64 steps = 0;
    while (sector != kEndOfChain && quint64(out.size()) < limit) {
        const quint64 at = kHeaderSize + quint64(sector) * m_sectorSize;
        if (sector >= m_fat.size() || at + m_sectorSize > quint64(m_file.size()) + m_sectorSize ||
            at >= quint64(m_file.size()) || ++steps > m_fat.size())
            return fail(QStringLiteral("复合文档的扇区链接损坏"));
        const qsizetype n = qsizetype(std::min<quint64>(m_sectorSize, quint64(m_file.size()) - at));
        out.append(m_file.data() + at, n);
        sector = m_fat[sector];
    }
    if (size) {
        if (quint64(out.size()) < size)
            return fail(QStringLiteral("复合文档中的数据流不完整"));
        out.truncate(qsizetype(size));
    }
    return true;
}

bool CompoundFile::readMiniChain(quint32 start, quint64 size, QByteArray &out)
{
    if (!m_miniStreamRead) {
        const Entry &root = m_entries.front();
        if (!readChain(root.start, root.size, m_miniStream))
            return false;
        m_miniStreamRead = true;
    }
    out.clear();
    quint32 sector = start;
    quint64 steps = 0;
    while (quint64(out.size()) < size) {
        const quint64 at = quint64(sector) * m_miniSectorSize;
        if (sector >= m_miniFat.size() || at + m_miniSectorSize > quint64(m_miniStream.size()) ||
            ++steps > m_miniFat.size())
            return fail(QStringLiteral("复合文档的小扇区链接损坏"));
        out.append(m_miniStream.constData() + at, m_miniSectorSize);
        sector = m_miniFat[sector];
    }
    out.truncate(qsizetype(size));
    return true;
}

bool CompoundFile::readStream(const QString &name, QByteArray &content)
{
    for (const Entry &e : m_entries) {
        if (e.type != kStreamEntry || e.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (e.size < m_miniCutoff)
            return readMiniChain(e.start, e.size, content);
        return readChain(e.start, e.size, content);
    }
    return fail(QStringLiteral("复合文档中没有数据流 %1").arg(name));
}

} // namespace ole2
