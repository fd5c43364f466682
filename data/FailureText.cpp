#include "data/FailureText.h"

#include "data/DataFolder.h"
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QStorageInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace failures {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

struct Cause
{
    int errnoValue;
    const char *what;
    const char *todo;
};

// The system failures a clerk meets with files, with what to do about each.
const Cause kCauses[] = {
    {ENOSPC, "磁盘已满", "请清理磁盘空间，或换一个有空余空间的位置后重试。"},
    {EDQUOT, "磁盘配额已用完", "请清理文件，或换一个位置后重试。"},
    {EROFS, "磁盘是只读的", "请换一个可以写入的位置（例如自己的文档文件夹）后重试。"},
    {EACCES, "没有权限", "请换一个有权限的位置，或请管理员给予读写权限后重试。"},
    {EPERM, "没有权限", "请换一个有权限的位置，或请管理员给予读写权限后重试。"},
    {ENOENT, "找不到文件或文件夹", "请检查文件名和文件夹是否存在后重试。"},
    {ENOTDIR, "路径中有一部分不是文件夹", "请检查文件名后重试。"},
    {EISDIR, "这是一个文件夹，不是文件", "请选择或输入一个文件名。"},
    {EIO, "读写磁盘时出错（输入/输出错误）", "请检查磁盘或U盘是否插好、是否损坏，然后重试。"},
    {EBUSY, "文件正被其他程序使用", "请关闭正在使用它的程序后重试。"},
    {ETXTBSY, "文件正被其他程序使用", "请关闭正在使用它的程序后重试。"},
    {ENAMETOOLONG, "文件名太长", "请换一个短一些的名字后重试。"},
    {EFBIG, "文件太大", "请换一个位置后重试。"},
    {EMFILE, "打开的文件太多", "请关闭一些程序后重试。"},
};

const Cause *causeOf(int errnoValue)
{
    for (const Cause &c : kCauses)
        if (c.errnoValue == errnoValue)
            return &c;
    return nullptr;
}

// The cause whose system message the text contains, with where that message starts.
const Cause *causeIn(const QString &text, int *at)
{
    for (const Cause &c : kCauses) {
        const QString message = QString::fromLocal8Bit(std::strerror(c.errnoValue));
        const int i = text.indexOf(message, 0, Qt::CaseInsensitive);
        if (!message.isEmpty() && i >= 0) {
            if (at)
                *at = i;
            return &c;
        }
    }
    return nullptr;
}

bool folderWritable(const QString &path)
{
    return QFileInfo(QFileInfo(path).absolutePath()).isWritable();
}

QString bracket(const QString &systemText)
{
    return systemText.isEmpty() ? QString() : QStringLiteral("（%1）").arg(systemText);
}

} // namespace

QString withoutKey(QString text)
{
    return text.replace(QLatin1String(db::kDatabasePassword), QLatin1String("******"));
}

QString databaseText(int code, const QString &systemText, const QString &path, int systemErrno)
{
    const QString file = native(path);
    const QString folder = native(QFileInfo(path).absolutePath());
    const QString readOnlyFolder =
        QStringLiteral(
            "数据文件 %1 所在的文件夹 %2 是只读的，软件无法保存修改（保存时要在同一文件夹中建立临时文件）。"
            "请管理员给予该文件夹写入权限，或把 data.mdb 放到可以写入的文件夹中。")
            .arg(file, folder);
    QString text;
    switch (code & 0xff) {
    case SQLITE_CANTOPEN:
        if (!QFileInfo::exists(path) && !db::dataFolderProblem().isEmpty() &&
            QFileInfo(path).absolutePath() == QFileInfo(db::connectionPath()).absolutePath())
            text = db::dataFolderProblem(); // what kept it from being made says what to do
        else if (!QFileInfo::exists(path))
            text = QStringLiteral("找不到数据文件 %1。请从放着 data.mdb 的文件夹启动软件，或从备份恢复数据。")
                       .arg(file);
        else if (QFileInfo(path).isDir())
            text = QStringLiteral("数据文件 %1 是一个文件夹，不是文件。请把这个文件夹改名或移到别处，"
                                  "把 data.mdb 放在这里（或从备份恢复数据），然后重新启动软件。")
                       .arg(file);
        else if (!QFileInfo(path).isReadable())
            text = QStringLiteral("没有权限打开数据文件 %1。请管理员给予该文件读写权限后重试。").arg(file);
        else if (!folderWritable(path))
            text = readOnlyFolder;
        else
            text = QStringLiteral("无法打开数据文件 %1。请检查文件和所在文件夹的权限后重试。").arg(file);
        break;
    case SQLITE_NOTADB:
        text = QStringLiteral("数据文件 %1 密码不对，或者它不是本软件的数据文件。请确认它是本软件的 "
                              "data.mdb，或从备份恢复数据。")
                   .arg(file);
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text =
            QStringLiteral(
                "数据文件 %1 "
                "正被其他程序使用，暂时无法读写。请关闭正在使用它的程序（例如另一个打开着的本软件）后重试。")
                .arg(file);
        break;
    case SQLITE_READONLY:
        if (code == SQLITE_READONLY_DBMOVED)
            text =
                QStringLiteral("数据文件 %1 已被另一个文件替换（例如另一个打开着的本软件从备份恢复了数据），"
                               "这里的修改不能再保存。请关闭本软件，然后重新启动。")
                    .arg(file);
        else if (!folderWritable(path))
            text = readOnlyFolder;
        else
            text =
                QStringLiteral("数据文件 %1 "
                               "是只读的，无法保存修改。请去掉文件的只读属性，或请管理员给予写入权限后重试。")
                    .arg(file);
        break;
    case SQLITE_FULL:
        text = QStringLiteral("磁盘已满，无法写入数据文件 %1。请清理磁盘空间后重试。").arg(file);
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("数据文件 %1 已损坏。请从备份恢复数据。").arg(file);
        break;
    case SQLITE_IOERR:
        if (systemErrno == ENOSPC || systemErrno == EDQUOT)
            text = QStringLiteral("磁盘已满，无法写入数据文件 %1。请清理磁盘空间后重试。").arg(file);
        else
            text = QStringLiteral(
                       "读写数据文件 %1 时出错（输入/输出错误）。请检查磁盘（或U盘、网络盘）是否正常后重试。")
                       .arg(file);
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        text = QStringLiteral("没有权限访问数据文件 %1。请管理员给予读写权限后重试。").arg(file);
        break;
    case SQLITE_NOMEM:
        text = QStringLiteral("内存不足，无法处理数据文件 %1。请关闭一些程序后重试。").arg(file);
        break;
    default:
        text = QStringLiteral("处理数据文件 %1 时出错。请重试；如果一直出错，请联系技术支持。").arg(file);
        break;
    }
    return withoutKey(text + bracket(systemText));
}

QString serverText(const QString &sqlState, const QString &serverMessage, const QString &server)
{
    const QString message = serverMessage.trimmed();
    auto says = [&message](const char *words) {
        return message.contains(QLatin1String(words), Qt::CaseInsensitive);
    };
    const QString stateClass = sqlState.left(2);
    QString what;
    if (sqlState == QLatin1String("28P01") || says("password authentication failed") ||
        says("no password supplied") || says("没有输入密码"))
        what = QStringLiteral(
            "无法登录数据库服务器 %1：用户名或密码不对。请检查 ~/.pgpass 或 PGPASSWORD 中的密码，"
            "或向管理员确认后重试。");
    else if (sqlState == QLatin1String("28000") || says("no pg_hba.conf entry"))
        what = QStringLiteral("数据库服务器 %1 不允许这台电脑或这个用户连接。请管理员在服务器上允许后重试。");
    else if (sqlState == QLatin1String("3D000") || (says("database") && says("does not exist")))
        what = QStringLiteral("数据库服务器 %1 上没有这个数据库。请检查地址中的数据库名。");
    else if (says("role") && says("does not exist"))
        what = QStringLiteral("数据库服务器 %1 上没有这个用户。请检查地址中的用户名。");
    else if (sqlState == QLatin1String("08007"))
        what = QStringLiteral("与数据库服务器 %1 的连接在保存的最后一步断开，无法确定刚才的修改是否已经保存。"
                              "请在服务器恢复后查看列表，再决定是否重做。");
    else if (sqlState == QLatin1String("08006") || stateClass == QLatin1String("57") ||
             says("server closed the connection") || says("no connection to the server") ||
             says("terminating connection") || says("正在重新连接"))
        what = QStringLiteral("与数据库服务器 %1 的连接已断开，刚才的操作没有完成。请在服务器恢复后重试。");
    else if ((sqlState.isEmpty() || stateClass == QLatin1String("08")) && says("SSL"))
        what = QStringLiteral(
            "无法与数据库服务器 %1 建立加密连接。请检查地址中的 sslmode 和服务器的 SSL 设置。");
    else if ((sqlState.isEmpty() || stateClass == QLatin1String("08")) &&
             (says("could not translate host name") || says("Name or service not known") ||
              says("Temporary failure in name resolution")))
        what = QStringLiteral("无法连接数据库服务器 %1：找不到这个主机名。请检查地址中的主机名和网络。");
    else if ((sqlState.isEmpty() || stateClass == QLatin1String("08")) && says("timeout expired"))
        what = QStringLiteral(
            "无法连接数据库服务器 %1：服务器 3 秒内没有应答。请确认服务器已开启、网络正常后重试。");
    else if (sqlState.isEmpty() || stateClass == QLatin1String("08"))
        what = QStringLiteral(
            "无法连接数据库服务器 %1：服务器没有运行，或网络不通。请确认服务器已开启、网络正常后重试。");
    else if (sqlState == QLatin1String("42P01"))
        what =
            QStringLiteral("数据库服务器 %1 上缺少 outrxx 或 inrxx 表。请先用 waybillctl server-init 建表。");
    else if (sqlState == QLatin1String("42501"))
        what = QStringLiteral(
            "数据库服务器 %1 拒绝了这个操作：当前用户没有权限。请管理员授予通讯录表的读写权限。");
    else if (sqlState == QLatin1String("55P03") || sqlState == QLatin1String("40P01") ||
             sqlState == QLatin1String("40001"))
        what = QStringLiteral(
            "数据库服务器 %1 上的这条记录正被另一台电脑修改，等了 3 秒仍未完成，刚才的操作没有完成。"
            "请稍后重试。");
    else if (sqlState == QLatin1String("53100") || says("No space left on device"))
        what = QStringLiteral("数据库服务器 %1 的磁盘已满，刚才的修改没有保存。这台电脑的磁盘不受影响；"
                              "请管理员清理服务器的磁盘后重试。");
    else if (sqlState == QLatin1String("22P05") || sqlState == QLatin1String("22021"))
        what = QStringLiteral("数据库服务器 %1 上的数据库不是 UTF8 编码，存不下这些文字，刚才的修改没有保存。"
                              "数据库必须是 UTF8，请联系管理员。");
    else if (stateClass == QLatin1String("53"))
        what = QStringLiteral(
            "数据库服务器 %1 资源不足（内存或连接数），刚才的操作没有完成。请稍后重试或联系管理员。");
    else
        what = QStringLiteral("数据库服务器 %1 出错，刚才的操作没有完成。");
    what = what.arg(server);
    // The states this program gives itself for a lost connection say nothing more.
    if (!sqlState.isEmpty() && stateClass != QLatin1String("08"))
        what += QStringLiteral("（服务器错误代码 %1）").arg(sqlState);
    return what;
}

QString folderText(const QString &folder, int errnoValue)
{
    // The nearest part of the path that is there says why, when the caller does not know.
    QFileInfo nearest(QDir::cleanPath(QDir(folder).absolutePath()));
    while (!nearest.exists() && !nearest.isRoot())
        nearest = QFileInfo(nearest.absolutePath());
    if (!errnoValue)
        errnoValue = !nearest.isDir() ? ENOTDIR : !nearest.isWritable() ? EACCES : EIO;
    const Cause *cause = causeOf(errnoValue);
    QString why = cause ? QString::fromUtf8(cause->what) : QString::fromLocal8Bit(std::strerror(errnoValue));
    QString todo = QStringLiteral("请管理员让你可以写入这个文件夹");
    if (errnoValue == ENOTDIR && !nearest.isDir()) {
        why = QStringLiteral("%1 是一个文件，不是文件夹").arg(native(nearest.absoluteFilePath()));
        todo = QStringLiteral("请把这个文件改名或移到别处");
    } else if (errnoValue == EACCES || errnoValue == EPERM) {
        why = QStringLiteral("没有权限写入文件夹 %1").arg(native(nearest.absoluteFilePath()));
    }
    return QStringLiteral("无法创建数据文件夹 %1 和其中的 data.mdb：%2。"
                          "%3（或把环境变量 XDG_DATA_HOME 设为一个可以写入的文件夹），然后重新启动软件。")
        .arg(native(folder), why, todo);
}

QString fileText(const QString &action, const QString &path, int errnoValue, const QString &systemText)
{
    const Cause *cause = errnoValue ? causeOf(errnoValue) : causeIn(systemText, nullptr);
    const QString head = QStringLiteral("无法%1 %2").arg(action, native(path));
    if (!cause)
        return QStringLiteral("%1。请检查文件名、所在文件夹和磁盘后重试。%2").arg(head, bracket(systemText));
    return QStringLiteral("%1：%2。%3%4")
        .arg(head, QString::fromUtf8(cause->what), QString::fromUtf8(cause->todo), bracket(systemText));
}

QString fileText(const QString &action, const QFileDevice &file)
{
    return fileText(action, file.fileName(), 0, file.errorString());
}

QString writeText(const QString &action, const QString &path, const QString &writerText)
{
    if (causeIn(writerText, nullptr))
        return explain(writerText);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    int cause = 0;
    if (!folder.isDir())
        cause = ENOENT;
    else if (!folder.isWritable() || (QFileInfo::exists(path) && !QFileInfo(path).isWritable()))
        cause = EACCES;
    else if (const QStorageInfo disk(folder.absoluteFilePath());
             disk.isValid() && disk.bytesAvailable() < 1024 * 1024)
        cause = ENOSPC;
    if (cause)
        return fileText(action, path, cause, writerText);
    const QString explained = explain(writerText);
    if (explained.contains(native(path)))
        return explained;
    return QStringLiteral("无法%1 %2：%3")
        .arg(action, native(path),
             explained.isEmpty() ? QStringLiteral("原因不明。请检查保存位置和磁盘后重试。") : explained);
}

QString pdfText(const QString &path)
{
    return writeText(QStringLiteral("写入 PDF 文件"), path, QString());
}

QString withReason(const QString &headline, const QString &reason)
{
    return reason.isEmpty() ? headline : headline + QLatin1Char('\n') + reason;
}

QString explain(const QString &text)
{
    int at = -1;
    const Cause *cause = causeIn(text, &at);
    if (!cause) {
        // Qt's text when the system gave no reason (in English or from Qt's Chinese translation).
        for (const char *unknown : {"Unknown error", "未知错误"}) {
            const int i = text.indexOf(QString::fromUtf8(unknown));
            if (i < 0)
                continue;
            QString head = text.left(i).trimmed();
            while (head.endsWith(QLatin1Char(':')) || head.endsWith(QChar(0xFF1A)))
                head.chop(1);
            return QStringLiteral("%1：系统没有说明原因，常见的是磁盘已满或U盘被拔出。请检查磁盘空间和保存位"
                                  "置后重试。%2")
                .arg(head, bracket(text.mid(i).trimmed()));
        }
        return text;
    }
    // Already explained: the system text stands in brackets behind our own words.
    if (at > 0 && text.at(at - 1) == QChar(0xFF08))
        return text;
    QString head = text.left(at).trimmed();
    while (head.endsWith(QLatin1Char(':')) || head.endsWith(QChar(0xFF1A)))
        head.chop(1);
    return QStringLiteral("%1：%2。%3%4")
        .arg(head, QString::fromUtf8(cause->what), QString::fromUtf8(cause->todo),
             bracket(text.mid(at).trimmed()));
}

} // namespace failures
