#pragma once

#include "sheets/RowSink.h"

#include <QString>

class QFileDevice;

// Reads a spreadsheet file by its content, whatever its name: an .xls workbook (BIFF8/BIFF5),
// an .xlsx workbook, an .ods spreadsheet, or text taken as CSV (isKnownHeader helps to find its
// separator). Rows go to sink as they are read.
struct SpreadsheetRead
{
    QString error; // why the file cannot be read, with its name; empty on success
    QString note;  // something the user should know about how it was read
};

// Words a failed open or read of the file for the clerk: action is "打开" or "读取", file the
// file after the failed call. The program's own wording of file failures lives above this layer.
using FileFailureText = QString (*)(const QString &action, const QFileDevice &file);

SpreadsheetRead readSpreadsheet(const QString &path, sheets::RowSink &sink,
                                bool (*isKnownHeader)(const QString &), FileFailureText fileFailure);
