#pragma once

// The parts of a zip package (.xlsx, .ods) through minizip: small parts read whole, a sheet read
// as a stream so that its size does not matter. The import reads workbooks through it, and the
// .xlsx writer reads back what it wrote.
//
// A package may be built to inflate far beyond its own size (a "zip bomb"). The sizes its
// headers declare are not trusted: every part is counted as it inflates and stopped at a limit
// that grows with the file's bytes (see ZipLimits), before the memory or the time is spent.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <memory>

struct ZipLimits
{
    // Any part may inflate to this; beyond it only up to partRatio times its compressed size.
    qint64 partFloor = 8ll << 20;
    qint64 partRatio = 200;
    // All the inflating of one archive together (a part read twice counts twice): this many
    // times the file's size, at least totalFloor and never more than totalCeiling.
    qint64 totalRatio = 100;
    qint64 totalFloor = 16ll << 20;
    qint64 totalCeiling = 4ll << 30;
    // Opening a part counts as this much inflating: a workbook naming one sheet a hundred
    // thousand times does not get it read a hundred thousand times.
    qint64 openCost = 4096;
};

class ZipArchive;

// One part as a sequential device, read as it is decompressed.
class ZipPart : public QIODevice
{
public:
    ~ZipPart() override;
    bool isSequential() const override { return true; }
    // The part's uncompressed size as its header declares it.
    qint64 size() const override { return m_declaredSize; }
    bool atEnd() const override { return m_end && QIODevice::bytesAvailable() == 0; }
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + (m_end ? 0 : 65536); }

    QString name() const { return m_name; }
    // How messages name the part: “its/path.xml” unless told otherwise (工作表“客户”).
    void setShownName(const QString &shown) { m_shown = shown; }
    // Where in the zip file the compressed data read so far ends: progress through the file.
    qint64 filePosition() const;
    // For XML: a stretch of more than this many bytes without a "<" (a text or a tag that long)
    // stops reading with problem() set, before an XML reader gathers it into memory.
    void setLongestText(qint64 bytes) { m_longestText = bytes; }

    // Why reading stopped early, or the part read to its end did not match its checksum: in
    // Chinese, naming the part; empty when all is well.
    QString problem() const;
    // The part did not inflate, or, read to its end, did not match its checksum.
    bool damaged() const { return m_problem == Problem::Damaged; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    friend class ZipArchive;
    ZipPart(ZipArchive &archive, const QString &name, qint64 declaredSize, qint64 limit);
    enum class Problem { None, Damaged, Encrypted, PartTooLarge, TotalTooLarge, LongText };
    qint64 stop(Problem problem);

    ZipArchive &m_archive;
    QString m_name;
    QString m_shown;
    qint64 m_declaredSize;
    qint64 m_limit;
    qint64 m_inflated = 0;
    qint64 m_longestText = -1;
    qint64 m_textRun = 0;
    Problem m_problem = Problem::None;
    bool m_end = false;
    bool m_closed = false;
};

class ZipArchive
{
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool open(const QString &path, const ZipLimits &limits = ZipLimits());
    QStringList names() const { return m_names; }
    bool contains(const QString &name) const { return m_names.contains(name); }
    qint64 fileSize() const { return m_fileSize; }
    // The whole part; false when it is missing or damaged (or larger than maxSize).
    bool read(const QString &name, QByteArray &content, qint64 maxSize = 16 * 1024 * 1024);
    // The part as a sequential device; one at a time. Null when missing.
    std::unique_ptr<ZipPart> stream(const QString &name);
    // Whether reading a stream() met damaged compressed data (the XML reader then reports only
    // a premature end), or a part read to its end did not match its checksum.
    static bool damaged(const QIODevice &device);

private:
    friend class ZipPart;
    void *m_zip = nullptr;
    QStringList m_names;
    ZipLimits m_limits;
    qint64 m_fileSize = 0;
    qint64 m_totalLimit = 0;
    qint64 m_inflated = 0; // by all parts so far
};
