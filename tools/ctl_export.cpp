#include "tools/ctl.h"

#include "addressbook/RecipientExport.h"
#include "data/Database.h"
#include "data/FailureText.h"
#include "tools/ctl_commandline.h"

int ctl::runExport(const QStringList &args)
{
    CommandLine line(QStringLiteral("用法: waybillctl export FILE [--db PATH | --database URL]"));
    line.addBookOptions();
    if (const std::optional<int> code = line.parse(args, 1, 1))
        return *code;
    const QString file = line.positional().first();
    const QString database =
        line.isSet(QStringLiteral("db")) ? line.value(QStringLiteral("db")) : db::connectionPath();
    const std::optional<ExportFormat> format = sheets::workbookFormatOf(file);
    if (!format) {
        fail(QStringLiteral("不知道把收件人导出为哪种文件: %1。文件名请以 .xls（Excel 97-2003 工作簿）"
                            "或 .xlsx（Excel 工作簿）结尾。")
                 .arg(file));
        return 2;
    }

    db::Connection connection;
    db::Dataset recipients;
    if (!openRecipients(connection, recipients, database))
        return 1;
    const QString error = exportDataset(recipients, file, *format);
    if (!error.isEmpty()) {
        fail(failures::writeText(QStringLiteral("写入导出文件"), file, error));
        return 1;
    }
    return 0;
}
