#pragma once

#include "sheets/RowSink.h"

class ZipArchive;

// An Office Open XML workbook (.xlsx by Excel 2007 and later, WPS, LibreOffice): shared and
// inline strings (rich text as its plain text), formulas by their saved result, numbers through
// the number formats of styles.xml, hidden sheets named but not read. Returns an empty string,
// or why the file cannot be read.
QString readXlsx(ZipArchive &zip, sheets::RowSink &sink);
