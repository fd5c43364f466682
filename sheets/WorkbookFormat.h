#pragma once

// The workbook formats written (XlsWriter.h, XlsxWriter.h), each known by its file name's
// extension: the one place that says which writer a file name asks for.

#include <QString>

#include <optional>

namespace sheets {

enum class WorkbookFormat { Xls, Xlsx };

// The format a file name asks for by its extension, ".xls" or ".xlsx" in any case; none for any
// other name.
std::optional<WorkbookFormat> workbookFormatOf(const QString &path);

} // namespace sheets
