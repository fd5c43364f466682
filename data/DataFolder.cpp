#include "data/DataFolder.h"

#include "data/Database.h"
#include "data/FailureText.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sqlite3.h>

namespace db {

namespace {
QString &chosenFolder()
{
    static QString folder;
    return folder;
}

QString &folderProblem()
{
    static QString problem;
    return problem;
}
} // namespace

QString dataFolder()
{
    const QString &folder = chosenFolder();
    return folder.isEmpty() ? QDir::currentPath() : folder;
}

void setDataFolder(const QString &folder)
{
    chosenFolder() = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

QString userFolderProblem(const char *xdgVariable)
{
    const QString xdg = QFile::decodeName(qgetenv(xdgVariable));
    const QString home = QFile::decodeName(qgetenv("HOME"));
    if (QDir::isAbsolutePath(xdg) || QDir::isAbsolutePath(home))
        return QString();
    return QStringLiteral("无法确定用户自己的文件夹：环境变量 HOME 没有设置（%1 也没有）。"
                          "请以普通用户身份登录后启动，或设置 HOME 后重试。")
        .arg(QString::fromLatin1(xdgVariable));
}

QString userDataFolder()
{
    if (!userFolderProblem("XDG_DATA_HOME").isEmpty())
        return QString();
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/waybill");
}

QString dataFolderProblem()
{
    return folderProblem();
}

void createDataFolder(const QString &folder)
{
    folderProblem().clear();
    auto fail = [](const QString &text) {
        folderProblem() = text;
        throw DbError(text);
    };
    if (folder.isEmpty())
        fail(userFolderProblem("XDG_DATA_HOME"));
    if (!QDir().mkpath(folder))
        fail(failures::folderText(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("data.mdb"));
    if (QFileInfo(path).isDir())
        fail(failures::databaseText(SQLITE_CANTOPEN, QString(), path));
    if (QFileInfo::exists(path))
        return;
    try {
        createDatabase(path);
    } catch (const DbError &e) {
        // Another copy of the program, started at the same moment, may have made it first.
        if (QFileInfo(path).isFile())
            return;
        if (!QFileInfo(folder).isWritable())
            fail(failures::folderText(folder, EACCES));
        fail(e.message());
    }
}

} // namespace db
