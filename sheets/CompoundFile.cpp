#include "sheets/CompoundFile.h"

#include "sheets/Biff.h"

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
// The size argument of readChain that reads a chain to its end, however long.
constexpr quint64 kWholeChain = ~quint64(0);

} // namespace

bool CompoundFile::fail(const QString &what)
{
    m_error = what;
    return false;
}

// A sector's bytes: the file's last sector may be cut short; empty when it lies beyond the file.
QByteArrayView CompoundFile::sector(quint32 id) const
{
    if (id >= m_sectorCount)
        return {};
    // The header takes the first sector's place, 4096 bytes in version 4 though it uses 512.
    const quint64 at = (quint64(id) + 1) * m_sectorSize;
    return m_file.sliced(qsizetype(at), qsizetype(std::min<quint64>(m_sectorSize, quint64(m_file.size()) - at)));
}

bool CompoundFile::open(QByteArrayView file)
{
    m_file = file;
    m_fat.clear();
    m_miniFat.clear();
    m_entries.clear();
    m_miniStorage.clear();
    m_miniStream = {};
    m_miniStreamRead = false;
    m_error.clear();
    if (file.size() < kHeaderSize || !file.startsWith(QByteArrayView(kSignature, kSignatureSize)))
        return fail(QStringLiteral("不是复合文档文件"));
    const quint16 sectorShift = u16At(file, 30), miniShift = u16At(file, 32);
    if ((sectorShift != 9 && sectorShift != 12) || miniShift != 6)
        return fail(QStringLiteral("复合文档的扇区大小无效"));
    m_sectorSize = 1u << sectorShift;
    m_miniSectorSize = 1u << miniShift;
    if (file.size() <= qsizetype(m_sectorSize))
        return fail(QStringLiteral("复合文档不完整"));
    m_sectorCount = quint32(std::min<quint64>((quint64(file.size()) - 1) / m_sectorSize, kDifatSector));
    m_miniCutoff = u32At(file, 56);
    const quint32 fatSectors = u32At(file, 44);
    const quint32 firstDirectory = u32At(file, 48);
    const quint32 firstMiniFat = u32At(file, 60), miniFatSectors = u32At(file, 64);
    quint32 difat = u32At(file, 68);
    const quint32 difatSectors = u32At(file, 72);
    if (fatSectors > m_sectorCount || difatSectors > m_sectorCount || miniFatSectors > m_sectorCount)
        return fail(QStringLiteral("复合文档的分配表大小无效"));

    // The FAT sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<quint32> fatList;
    for (int i = 0; i < kHeaderFatIds && fatList.size() < fatSectors; ++i)
        fatList.push_back(u32At(file, 76 + 4 * i));
    const quint32 perSector = m_sectorSize / 4;
    std::vector<bool> difatSeen(m_sectorCount);
    for (quint32 d = 0; d < difatSectors && fatList.size() < fatSectors; ++d) {
        const QByteArrayView s = sector(difat);
        if (s.size() < qsizetype(m_sectorSize) || difatSeen[difat])
            return fail(QStringLiteral("复合文档的分配表链接损坏"));
        difatSeen[difat] = true;
        for (quint32 i = 0; i + 1 < perSector && fatList.size() < fatSectors; ++i)
            fatList.push_back(u32At(s, 4 * i));
        difat = u32At(s, 4 * (perSector - 1));
    }
    if (fatList.size() < fatSectors)
        return fail(QStringLiteral("复合文档的分配表不完整"));
    m_fat.reserve(size_t(fatSectors) * perSector);
    for (const quint32 id : fatList) {
        const QByteArrayView s = sector(id);
        if (s.size() < qsizetype(m_sectorSize))
            return fail(QStringLiteral("复合文档的分配表指向文件以外"));
        for (quint32 i = 0; i < perSector; ++i)
            m_fat.push_back(u32At(s, 4 * i));
    }

    QByteArray storage;
    QByteArrayView directory;
    if (!readChain(firstDirectory, kWholeChain, storage, directory))
        return false;
    for (qsizetype at = 0; at + kDirectoryEntrySize <= directory.size(); at += kDirectoryEntrySize) {
        Entry e;
        const quint16 nameBytes = std::min<quint16>(u16At(directory, at + 64), 64);
        e.name = QString::fromUtf16(reinterpret_cast<const char16_t *>(directory.data() + at),
                                    std::max(0, nameBytes / 2 - 1));
        e.type = quint8(directory.at(at + 66));
        e.left = u32At(directory, at + 68);
        e.right = u32At(directory, at + 72);
        e.child = u32At(directory, at + 76);
        e.start = u32At(directory, at + 116);
        e.size = u32At(directory, at + 120);
        // Version 3 writers may leave anything in the size's high half.
        if (m_sectorSize == 4096)
            e.size |= quint64(u32At(directory, at + 124)) << 32;
        m_entries.push_back(e);
    }
    if (m_entries.empty() || m_entries.front().type != kRootEntry)
        return fail(QStringLiteral("复合文档没有根目录"));
    if (!findTopEntries())
        return false;

    if (miniFatSectors > 0 && firstMiniFat < kDifatSector) {
        QByteArrayView miniFat;
        if (!readChain(firstMiniFat, kWholeChain, storage, miniFat))
            return false;
        m_miniFat.reserve(size_t(miniFat.size() / 4));
        for (qsizetype at = 0; at + 4 <= miniFat.size(); at += 4)
            m_miniFat.push_back(u32At(miniFat, at));
    }
    return true;
}

// The root storage's children: the red-black tree under the root entry, walked with each entry
// visited once (a link back into the tree is damage, not a reason to go round).
bool CompoundFile::findTopEntries()
{
    const quint32 count = quint32(m_entries.size());
    const quint32 first = m_entries.front().child;
    if (first == kNoStream) {
        // No tree at all: take the streams as the directory lists them.
        for (Entry &e : m_entries)
            e.top = e.type == kStreamEntry;
        return true;
    }
    std::vector<bool> seen(count);
    seen[0] = true;
    std::vector<quint32> pending{first};
    while (!pending.empty()) {
        const quint32 id = pending.back();
        pending.pop_back();
        if (id == kNoStream)
            continue;
        if (id >= count || seen[id])
            return fail(QStringLiteral("复合文档的目录损坏"));
        seen[id] = true;
        m_entries[id].top = true;
        pending.push_back(m_entries[id].left);
        pending.push_back(m_entries[id].right);
    }
    return true;
}

QStringList CompoundFile::streamNames() const
{
    QStringList names;
    for (const Entry &e : m_entries)
        if (e.top && e.type == kStreamEntry)
            names << e.name;
    return names;
}

// The sectors of a FAT chain, each at most once: a chain can never be longer than the file.
bool CompoundFile::followChain(quint32 start, quint64 size, std::vector<quint32> &sectors)
{
    sectors.clear();
    const quint64 needed = size == kWholeChain ? size : (size + m_sectorSize - 1) / m_sectorSize;
    std::vector<bool> seen(m_sectorCount);
    for (quint32 id = start; id != kEndOfChain && sectors.size() < needed; id = m_fat[id]) {
        if (id >= m_sectorCount || id >= m_fat.size() || seen[id])
            return fail(QStringLiteral("复合文档的扇区链接损坏"));
        seen[id] = true;
        sectors.push_back(id);
    }
    return true;
}

// size kWholeChain reads the whole chain.
bool CompoundFile::readChain(quint32 start, quint64 size, QByteArray &storage, QByteArrayView &content)
{
    storage.clear();
    content = {};
    if (size != kWholeChain && size > quint64(m_file.size()))
        return fail(QStringLiteral("复合文档中的数据流比文件还长"));
    std::vector<quint32> sectors;
    if (!followChain(start, size, sectors))
        return false;
    if (sectors.empty()) {
        if (size != kWholeChain && size > 0)
            return fail(QStringLiteral("复合文档中的数据流不完整"));
        return true;
    }
    bool adjacent = true;
    for (size_t i = 1; i < sectors.size() && adjacent; ++i)
        adjacent = sectors[i] == sectors[0] + i;
    // Only the file's last sector may be short, so a chain must end where it is.
    for (size_t i = 0; i + 1 < sectors.size(); ++i)
        if (sector(sectors[i]).size() < qsizetype(m_sectorSize))
            return fail(QStringLiteral("复合文档的扇区链接损坏"));
    const quint64 available =
        quint64(sectors.size() - 1) * m_sectorSize + quint64(sector(sectors.back()).size());
    if (size != kWholeChain && available < size)
        return fail(QStringLiteral("复合文档中的数据流不完整"));
    const qsizetype length = qsizetype(size == kWholeChain ? available : size);
    if (adjacent) {
        content = m_file.sliced(qsizetype((quint64(sectors[0]) + 1) * m_sectorSize), length);
        return true;
    }
    storage.reserve(length);
    for (const quint32 id : sectors)
        storage.append(sector(id));
    storage.truncate(length);
    content = storage;
    return true;
}

bool CompoundFile::readMiniChain(quint32 start, quint64 size, QByteArray &out)
{
    if (!m_miniStreamRead) {
        const Entry &root = m_entries.front();
        if (!readChain(root.start, root.size, m_miniStorage, m_miniStream))
            return false;
        m_miniStreamRead = true;
    }
    out.clear();
    if (size > quint64(m_miniStream.size()))
        return fail(QStringLiteral("复合文档中的数据流比小扇区区域还长"));
    out.reserve(qsizetype(size));
    std::vector<bool> seen(m_miniFat.size());
    quint32 id = start;
    while (quint64(out.size()) < size) {
        const quint64 at = quint64(id) * m_miniSectorSize;
        if (id >= m_miniFat.size() || seen[id] || at + m_miniSectorSize > quint64(m_miniStream.size()))
            return fail(QStringLiteral("复合文档的小扇区链接损坏"));
        seen[id] = true;
        out.append(m_miniStream.sliced(qsizetype(at), m_miniSectorSize));
        id = m_miniFat[id];
    }
    out.truncate(qsizetype(size));
    return true;
}

bool CompoundFile::readStream(const QString &name, QByteArray &storage, QByteArrayView &content)
{
    for (const Entry &e : m_entries) {
        if (!e.top || e.type != kStreamEntry || e.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (e.size < m_miniCutoff) {
            if (!readMiniChain(e.start, e.size, storage))
                return false;
            content = storage;
            return true;
        }
        return readChain(e.start, e.size, storage, content);
    }
    return fail(QStringLiteral("复合文档中没有数据流“%1”").arg(name));
}

} // namespace ole2
