#pragma once

// Reading streams out of a compound document file (OLE2), the container of .xls workbooks:
// sectors chained through the allocation table (FAT, which DIFAT sectors list beyond the first
// 109), and short streams in the mini stream. Chains are checked, so a damaged or crafted file
// is refused instead of read past its end or round in a loop.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ole2 {

class CompoundFile
{
public:
    // file: the whole file's bytes (they must stay valid while streams are read). Returns false
    // when it is not a compound document or its tables are damaged; error() tells which.
    bool open(QByteArrayView file);
    QString error() const { return m_error; }

    // The names of the streams in the file, in directory order.
    QStringList streamNames() const;
    // The stream's content; false (with error()) when there is no such stream or its chain is
    // damaged. The name is compared without regard to case.
    bool readStream(const QString &name, QByteArray &content);

private:
    struct Entry
    {
        QString name;
        quint8 type = 0;
        quint32 start = 0;
        quint64 size = 0;
    };
    bool readChain(quint32 start, quint64 size, QByteArray &out);
    bool readMiniChain(quint32 start, quint64 size, QByteArray &out);
    bool fail(const QString &what);

    QByteArrayView m_file;
    quint32 m_sectorSize = 512;
    quint32 m_miniSectorSize = 64;
    quint32 m_miniCutoff = 0x1000;
    std::vector<quint32> m_fat;
    std::vector<quint32> m_miniFat;
    std::vector<Entry> m_entries;
    QByteArray m_miniStream;
    bool m_miniStreamRead = false;
    QString m_error;
};

} // namespace ole2
