/*
 * Opens a zip package with minizip, lists its entry names, and hands out entries either as a whole
 * byte array or as a sequential QIODevice that decompresses on demand. open() must succeed before
 * stream() or read() can find anything, and read() is built on stream(). Each EntryDevice reads
 * minizip's current entry on the archive's single handle, so a later stream() call moves that
 * handle. Damage is signalled through a "damaged" property set on the device.
 */
#include "xls/ZipArchive.h"

#include <QFile>
#include <QVariant>

#include <unzip.h>

namespace {

class EntryDevice : public QIODevice
{
public:
    EntryDevice(unzFile zip, qint64 size) : m_zip(zip), m_size(size) { open(QIODevice::ReadOnly); }
    ~EntryDevice() override
    {
        if (!m_closed)
            unzCloseCurrentFile(m_zip);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }
    bool atEnd() const override { return m_end && QIODevice::bytesAvailable() == 0; }
    // Until the end is seen, it claims 64 KiB more than is buffered, so a caller that checks
    // bytesAvailable keeps reading; the figure is not a real count.
    qint64 bytesAvailable() const override { return QIODevice::bytesAvailable() + (m_end ? 0 : 65536); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_closed || maxSize <= 0)
            return 0;
        // Each call asks minizip for at most 1 MiB, which fits its unsigned length and int result;
        // a request for 5,000,000 bytes reads at most 1,048,576.
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            // At its end as far as the XML reader is concerned, which then stops with an error
            // instead of waiting for more.
            m_end = true;
            setProperty("damaged", true);
            return -1;
        }
        // Zero bytes from minizip means the entry is exhausted.
        m_end = n == 0;
        if (m_end && !m_closed) {
            // Only a part read to its end can be checked against its checksum.
            m_closed = true;
            if (unzCloseCurrentFile(m_zip) != UNZ_OK)
                setProperty("damaged", true);
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_zip;
    qint64 m_size;
    bool m_end = false;
    bool m_closed = false;
};

} // namespace

ZipArchive::~ZipArchive()
{
    if (m_zip)
        unzClose(m_zip);
}

bool ZipArchive::damaged(const QIODevice &device)
{
    return device.property("damaged").toBool();
}

bool ZipArchive::open(const QString &path)
{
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

std::unique_ptr<QIODevice> ZipArchive::stream(const QString &name)
{
    // The 1 asks minizip for a case-sensitive name match.
    if (!m_zip || unzLocateFile(m_zip, name.toUtf8().constData(), 1) != UNZ_OK)
        return nullptr;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(m_zip) != UNZ_OK)
        return nullptr;
    return std::make_unique<EntryDevice>(m_zip, qint64(info.uncompressed_size));
}

bool ZipArchive::read(const QString &name, QByteArray &content, qint64 maxSize)
{
    content.clear();
    const std::unique_ptr<QIODevice> device = stream(name);
    // The declared uncompressed size is checked first, and the running size is checked again
    // below, since the data may not match what the directory declares.
    if (!device || device->size() > maxSize)
        return false;
    content.reserve(qsizetype(device->size()));
    char buffer[65536];
    for (;;) {
        const qint64 n = device->read(buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        content.append(buffer, n);
        if (content.size() > maxSize)
            return false;
    }
    return true;
}
