#pragma once

#include "sheets/RowSink.h"

#include <QByteArray>
#include <QChar>

class QIODevice;

// Comma-separated text as spreadsheet programs save it: fields in double quotes may hold the
// separator, quotes (doubled) and line breaks. The separator is a comma, semicolon, tab or the
// full-width comma "，", and the encoding UTF-8 (with or without BOM), UTF-16 with BOM or
// GB18030; both are detected. The text is read in pieces, so its length does not matter.
namespace csv {

// What a file turned out to be. Empty error on success.
struct Format
{
    QString encoding;
    QChar separator;
    QString error;
};

// The separator whose split of the first lines yields the most known column names (see
// isKnownHeader), then the most fields.
QChar detectSeparator(const QString &head, bool (*isKnownHeader)(const QString &));

// Reads the whole of device (open, at its start) and hands its records to sink as the rows of
// one sheet named sheetName. A quote that is never closed refuses the whole file, naming the row
// where it opened.
Format read(QIODevice &device, const QString &sheetName, bool (*isKnownHeader)(const QString &),
            sheets::RowSink &sink);

} // namespace csv
