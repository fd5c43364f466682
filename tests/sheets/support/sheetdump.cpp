#include "sheetdump.h"

#include <QFileDevice>

namespace sheetstest {

void Dump::workbook(const std::vector<sheets::SheetInfo> &sheets)
{
    m_sheets = sheets;
    for (const sheets::SheetInfo &s : sheets)
        text +=
            QStringLiteral("sheet %1%2\n").arg(s.name, s.hidden ? QStringLiteral(" (hidden)") : QString());
}

bool Dump::beginSheet(int index)
{
    text += QStringLiteral("== %1\n").arg(m_sheets[size_t(index)].name);
    return true;
}

bool Dump::row(const sheets::Row &row)
{
    text += QStringLiteral("%1: %2").arg(row.number + 1).arg(row.cells.join(QStringLiteral(" | ")));
    for (const int column : row.uncalculated)
        text += QStringLiteral(" [no result in column %1]").arg(column + 1);
    text += QLatin1Char('\n');
    return true;
}

QString fileFailure(const QString &action, const QFileDevice &file)
{
    return action + QLatin1Char(' ') + file.fileName() + QLatin1Char(' ') + file.errorString();
}

bool noHeaders(const QString &)
{
    return false;
}

} // namespace sheetstest
