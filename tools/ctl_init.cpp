#include "tools/ctl.h"

#include "data/Database.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QFileInfo>

int ctl::runInit(const QStringList &args)
{
    CommandLine line(QStringLiteral("用法: waybillctl init [DIR]"));
    if (const std::optional<int> code = line.parse(args, 0, 1))
        return *code;
    const QString dir = line.positional().value(0, QDir::currentPath());
    if (!QFileInfo(dir).isDir()) {
        fail(QStringLiteral("目录不存在: %1").arg(dir));
        return 1;
    }
    const QString path = QDir(dir).absoluteFilePath(QStringLiteral("data.mdb"));
    try {
        db::createDatabase(path);
    } catch (const db::DbError &e) {
        fail(e.message());
        return 1;
    }
    return 0;
}
