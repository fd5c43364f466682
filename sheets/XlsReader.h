#pragma once

// Reading an Excel 97-2003 workbook (.xls: BIFF8, and BIFF5 as Excel 5/95 and Gnumeric's
// "Excel 5.0/95" save it) cell by cell as its spreadsheet program shows it: formulas by the
// result saved with them, numbers through their cell's number format, dates as yyyy-mm-dd.
// Hidden sheets are named but not read.

#include "sheets/RowSink.h"

#include <QByteArrayView>
#include <QString>

namespace xls {

// Reads the workbook in file (the whole file's bytes) and hands its rows to sink. Returns an
// empty string when the whole file was read or the sink stopped it, else why it cannot be read.
QString readWorkbook(QByteArrayView file, sheets::RowSink &sink);

} // namespace xls
