#pragma once

// Reading streams out of a compound document file (OLE2), the container of .xls workbooks:
// sectors chained through the allocation table (FAT, which DIFAT sectors list beyond the first
// 109), and short streams in the mini stream. Version 3 (512-byte sectors) and version 4
// (4096-byte sectors) are read. Every chain is checked and may visit each sector once, and the
// directory tree each entry once, so a damaged or crafted file is refused instead of read past
// its end or round in a loop: no table or stream read grows beyond the file's own size.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace ole2 {

class CompoundFile
{
public:
    // file: the whole file's bytes (they must stay valid while streams are read). Returns false
    // when it is not a compound document or its tables are damaged; error() tells which.
    bool open(QByteArrayView file);
    QString error() const { return m_error; }

    // The names of the streams in the file's top storage, in directory order.
    QStringList streamNames() const;
    // The content of a stream in the top storage; false (with error()) when there is no such
    // stream or its chain is damaged. The name is compared without regard to case. A stream
    // whose sectors follow each other in the file is handed out as a view of the file's bytes;
    // any other is copied into storage, which content then points into.
    bool readStream(const QString &name, QByteArray &storage, QByteArrayView &content);

private:
    struct Entry
    {
        QString name;
        quint8 type = 0;
        quint32 left = 0, right = 0, child = 0;
        quint32 start = 0;
        quint64 size = 0;
        bool top = false; // a child of the root storage
    };
    QByteArrayView sector(quint32 id) const;
    bool followChain(quint32 start, quint64 size, std::vector<quint32> &sectors);
    bool readChain(quint32 start, quint64 size, QByteArray &storage, QByteArrayView &content);
    bool readMiniChain(quint32 start, quint64 size, QByteArray &out);
    bool findTopEntries();
    bool fail(const QString &what);

    QByteArrayView m_file;
    quint32 m_sectorSize = 512;
    quint32 m_sectorCount = 0; // sectors after the header, the last one possibly cut short
    quint32 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 0x1000;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStorage;
    QByteArrayView m_miniStream;
    bool m_miniStreamRead = false;
    QString m_error;
};

} // namespace ole2
