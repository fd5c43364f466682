#include "tools/ctl.h"

#include "addresses/Postcodes.h"
#include "data/Database.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

int ctl::runCheck(const QStringList &args)
{
    const QString usage = QStringLiteral("用法: waybillctl check [--db PATH | --database URL]");
    CommandLine line(usage);
    line.addBookOptions();
    if (const std::optional<int> code = line.parse(args, 0, 0))
        return *code;
    const QString database =
        line.isSet(QStringLiteral("db")) ? line.value(QStringLiteral("db")) : db::connectionPath();
    if (!db::isServerUrl(database) && !QFileInfo(database).isFile()) {
        fail(QStringLiteral("找不到数据库文件: %1").arg(QDir::toNativeSeparators(database)));
        return kFailed;
    }

    db::Connection connection;
    db::Dataset recipients;
    if (!openRecipients(connection, recipients, database))
        return kFailed;
    const int name = recipients.fieldIndex(QStringLiteral("收件人姓名"));
    const int address = recipients.fieldIndex(QStringLiteral("收件地址"));
    const int code = recipients.fieldIndex(QStringLiteral("邮政编码"));
    if (name < 0 || address < 0 || code < 0) {
        fail(QStringLiteral("通讯录中缺少收件人姓名、收件地址或邮政编码一栏，无法检查"));
        return kFailed;
    }
    QTextStream out(stdout);
    const int total = recipients.recordCount();
    int listed = 0;
    for (int row = 0; row < total; ++row) {
        const addresses::PostcodeCheck check =
            addresses::checkPostcode(recipients.value(row, code), recipients.value(row, address));
        if (check.fine())
            continue;
        // Numbered as in the table, as print --recipient takes them.
        const QString who = recipients.value(row, name).simplified();
        out << QStringLiteral("第 %1 个收件人 %2：%3\n")
                   .arg(row + 1)
                   .arg(who.isEmpty() ? QStringLiteral("（没有姓名）") : who, check.warning);
        ++listed;
    }
    if (total == 0)
        out << QStringLiteral("通讯录中没有收件人。\n");
    else if (listed == 0)
        out << QStringLiteral("%1 个收件人的邮政编码都与地址相符。\n").arg(total);
    else
        out << QStringLiteral("共 %1 个收件人的邮政编码需要核对（通讯录共 %2 个收件人）。\n")
                   .arg(listed)
                   .arg(total);
    return kDone;
}
