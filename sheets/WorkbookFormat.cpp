#include "sheets/WorkbookFormat.h"

#include <QFileInfo>

namespace sheets {

namespace {

struct Extension
{
    const char *suffix;
    WorkbookFormat format;
};

const Extension kExtensions[] = {
    {"xls", WorkbookFormat::Xls},
    {"xlsx", WorkbookFormat::Xlsx},
};

} // namespace

std::optional<WorkbookFormat> workbookFormatOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    for (const Extension &e : kExtensions)
        if (suffix.compare(QLatin1String(e.suffix), Qt::CaseInsensitive) == 0)
            return e.format;
    return std::nullopt;
}

} // namespace sheets
