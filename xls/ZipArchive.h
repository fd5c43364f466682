#pragma once

// The parts of a zip package (.xlsx, .ods) through minizip: small parts read whole, a sheet read
// as a stream so that its size does not matter. The import reads workbooks through it, and the
// .xlsx writer reads back what it wrote.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

class ZipArchive
{
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool open(const QString &path);
    QStringList names() const { return m_names; }
    bool contains(const QString &name) const { return m_names.contains(name); }
    // The whole part; false when it is missing or damaged (or larger than maxSize).
    bool read(const QString &name, QByteArray &content, qint64 maxSize = 64 * 1024 * 1024);
    // The part as a sequential device, read as it is decompressed; one at a time. Null when
    // missing. Its size() is the part's uncompressed size.
    std::unique_ptr<QIODevice> stream(const QString &name);
    // Whether reading a stream() met damaged compressed data (the XML reader then reports only
    // a premature end), or a part read to its end did not match its checksum.
    static bool damaged(const QIODevice &device);

private:
    void *m_zip = nullptr;
    QStringList m_names;
};
