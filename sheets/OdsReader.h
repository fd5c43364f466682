#pragma once

#include "sheets/RowSink.h"

class ZipArchive;

// An OpenDocument spreadsheet (.ods by LibreOffice and others): each cell as the text the
// program saved for it beside its value, dates as yyyy-mm-dd, hidden tables named but not read.
QString readOds(ZipArchive &zip, sheets::RowSink &sink);
