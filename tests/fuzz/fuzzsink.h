#pragma once

// What the fuzz targets share: a sink that takes every row the way the import does (it looks at
// each cell), and a file in memory that the path-based readers can open.

#include "sheets/RowSink.h"

#include <QByteArray>
#include <QString>

#include <vector>

#include <cstddef>
#include <cstdint>

class QFileDevice;

namespace fuzz {

class TouchingSink : public sheets::RowSink
{
public:
    void workbook(const std::vector<sheets::SheetInfo> &sheets) override;
    bool beginSheet(int index) override;
    bool row(const sheets::Row &row) override;
    bool progress(qint64 done, qint64 total) override;

private:
    qint64 m_characters = 0;
    int m_lastRow = -1;
};

// A path (/proc/self/fd/N of a memfd) whose file holds exactly data.
QString memoryFile(const uint8_t *data, size_t size);

// A zip package (stored, not compressed) of the named parts, as a path like memoryFile's.
struct Part
{
    const char *name;
    QByteArray content;
};
QString zipPackage(const std::vector<Part> &parts);

// The input cut at each marker: the part before the first, between them, after the last.
std::vector<QByteArray> splitAt(const uint8_t *data, size_t size, const std::vector<QByteArray> &markers);

// The header names of a recipient list (as the import knows them, which lies above the readers),
// for the CSV reader's choice of separator.
bool knownHeader(const QString &text);
// A failed open or read, for readSpreadsheet.
QString fileFailure(const QString &action, const QFileDevice &file);

} // namespace fuzz
