#include "data/DatabaseFiles.h"

#include "data/BookCopy.h"
#include "data/CheckedSaveFile.h"
#include "data/Database.h"
#include "data/FailureText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace backup {

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

std::filesystem::path fsPath(const QString &path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

// True when both names lead to the same file (through links, "..", other spellings).
bool sameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(fsPath(a), fsPath(b), ec) && !ec;
}

CopyError copyError(const files::FileError &e)
{
    return CopyError(e.message(), e.path(), e.code(), e.systemText());
}

void writeBlock(files::CheckedSaveFile &out, qint64 offset, const char *data, qint64 size,
                const DatabaseFiles::WriteHook &hook)
{
    if (hook && !hook(offset, size))
        throw CopyError(QStringLiteral("写入 %1 失败").arg(native(out.target())), out.target());
    if (out.write(data, size) != size)
        out.sync(); // throws the failed write with its reason
}

// Recipients in the book at path, or -1 when it cannot be read.
int countRecipients(db::Connection &connection)
{
    db::Statement count(connection, QStringLiteral("SELECT count(*) FROM inrxx"));
    return count.step() ? int(count.int64(0)) : -1;
}

// A database failure while restoring, in the words of the file the clerk chose: the temporary
// copy's name means nothing to a clerk, and advice to restore from a backup does not help one who
// is doing just that.
QString inChosenFileWords(QString text, const QString &path, const QString &shownAs)
{
    if (shownAs.isEmpty())
        return text;
    for (const QString &file : {QStringLiteral("数据库文件 "), QStringLiteral("数据文件 ")})
        text.replace(file + native(path), QStringLiteral("所选文件 ") + native(shownAs));
    text.replace(native(path), native(shownAs));
    for (const QString &advice : {QStringLiteral("请确认它是本软件的 data.mdb，或从备份恢复数据。"),
                                  QStringLiteral("请从备份恢复数据。"), QStringLiteral("，无法使用")})
        text.remove(advice);
    const int bracket = text.indexOf(QChar(0xFF08));
    const QString advice = QStringLiteral("不能用它恢复。请选择用“数据库备份”做成的备份文件（.bak）。");
    if (bracket < 0)
        return text + (text.endsWith(QChar(0x3002)) ? QString() : QStringLiteral("，")) + advice;
    QString head = text.left(bracket);
    return head + (head.endsWith(QChar(0x3002)) ? QString() : QStringLiteral("，")) + advice +
           text.mid(bracket);
}

} // namespace

QString DatabaseFiles::databasePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("data.mdb"));
}

QString DatabaseFiles::backupPath(const QString &chosenName)
{
    return chosenName + QStringLiteral(".bak");
}

void DatabaseFiles::backup(const QString &chosenName) const
{
    const QString source = databasePath();
    const QString target = backupPath(chosenName);
    if (onServer()) {
        backupServer(target);
        return;
    }
    if (!QFileInfo::exists(source))
        throw CopyError(QStringLiteral("找不到数据库文件: %1").arg(native(source)));
    // A backup name that leads back to data.mdb (through a link) would overwrite the database.
    if (sameFile(source, target))
        throw CopyError(QStringLiteral("备份文件不能是数据库文件本身"));

    db::Connection connection;
    connection.setPath(source);
    sqlite3_file *file = nullptr;
    sqlite3_int64 size = 0;
    try {
        connection.open();
        // A read transaction keeps its shared lock until it ends: no writer can change the file
        // while it is copied, and every write committed before is in it.
        connection.exec(QStringLiteral("BEGIN"));
        connection.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const db::DbError &e) {
        throw CopyError(e.message());
    }
    // The bytes are read through SQLite's own handle of the file: a second handle of ours
    // would, when closed, drop the locks this process holds on the file.
    if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->xFileSize(file, &size) != SQLITE_OK)
        throw CopyError(QStringLiteral("无法读取数据库文件: %1").arg(native(source)));

    try {
        files::CheckedSaveFile out(target);
        out.create();
        QByteArray block(int(kBlockSize), Qt::Uninitialized);
        for (sqlite3_int64 offset = 0; offset < size; offset += kBlockSize) {
            const int n = int(qMin<sqlite3_int64>(kBlockSize, size - offset));
            if (file->pMethods->xRead(file, block.data(), n, offset) != SQLITE_OK)
                throw CopyError(QStringLiteral("读取数据库文件失败: %1").arg(native(source)), source);
            writeBlock(out, offset, block.constData(), n, m_writeHook);
        }
        connection.close();
        out.commit();
    } catch (const files::FileError &e) {
        throw copyError(e);
    }
}

void DatabaseFiles::checkDatabase(const QString &path, const QString &shownAs)
{
    try {
        db::Connection connection;
        connection.setPath(path);
        connection.open(); // checks the password, both tables and all their named columns
        db::Statement check(connection, QStringLiteral("PRAGMA integrity_check"));
        QStringList problems;
        while (check.step())
            problems << check.text(0);
        if (problems != QStringList{QStringLiteral("ok")})
            throw CopyError(inChosenFileWords(QStringLiteral("数据文件 %1 已损坏（%2）")
                                                  .arg(native(path), problems.join(QLatin1Char('\n'))),
                                              path, shownAs));
    } catch (const db::DbError &e) {
        throw CopyError(inChosenFileWords(e.message(), path, shownAs));
    }
}

RestoreCopy::RestoreCopy() = default;
RestoreCopy::RestoreCopy(RestoreCopy &&) noexcept = default;
RestoreCopy &RestoreCopy::operator=(RestoreCopy &&) noexcept = default;
RestoreCopy::~RestoreCopy() = default;

void DatabaseFiles::backupServer(const QString &target) const
{
    db::Connection server;
    server.setPath(m_server);
    try {
        server.open();
        db::BookCopy().copyToNewFile(server, target, true);
    } catch (const db::DbError &e) {
        throw CopyError(e.message());
    }
}

RestoreCopy DatabaseFiles::prepareRestore(const QString &source) const
{
    // A server's restore copy waits in the temporary folder: a desk on a server may have no
    // data folder of its own.
    const QString target =
        onServer() ? QDir(QDir::tempPath()).filePath(QStringLiteral("waybill-restore.mdb")) : databasePath();
    if (QFileInfo(source).isDir())
        throw CopyError(QStringLiteral("所选的 %1 是一个文件夹，不是备份文件。请选择备份文件（.bak）。")
                            .arg(native(source)));
    if (!QFileInfo(source).isFile())
        throw CopyError(QStringLiteral("找不到文件: %1").arg(native(source)));
    if (!onServer() && sameFile(source, target))
        throw CopyError(QStringLiteral("所选文件就是当前的数据库文件"));

    RestoreCopy copy;
    copy.source = source;
    copy.sourceModified = QFileInfo(source).lastModified();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw CopyError(QStringLiteral("无法读取 %1: %2").arg(native(source), in.errorString()), source,
                        int(in.error()), in.errorString());
    try {
        // Written beside data.mdb; removed again unless it becomes data.mdb.
        copy.m_temp = std::make_unique<files::CheckedSaveFile>(target);
        files::CheckedSaveFile &temp = *copy.m_temp;
        temp.create();
        qint64 offset = 0;
        while (!in.atEnd()) {
            const QByteArray block = in.read(kBlockSize);
            if (block.isEmpty())
                throw CopyError(QStringLiteral("读取 %1 失败: %2").arg(native(source), in.errorString()),
                                source, int(in.error()), in.errorString());
            writeBlock(temp, offset, block.constData(), block.size(), m_writeHook);
            offset += block.size();
        }
        temp.sync();
        in.close();
    } catch (const files::FileError &e) {
        throw copyError(e);
    }

    // The copy itself is checked, so what becomes the book is exactly what passed.
    checkDatabase(copy.m_temp->temporaryPath(), source);
    try {
        db::Connection connection;
        connection.setPath(copy.m_temp->temporaryPath());
        connection.open();
        const db::BookCounts counts = db::BookCopy::count(connection);
        copy.recipients = counts.recipients;
        copy.senders = counts.senders;
    } catch (const db::DbError &e) {
        throw CopyError(inChosenFileWords(e.message(), copy.m_temp->temporaryPath(), source));
    }
    if (onServer()) {
        // The clerk is told what the server holds now: without it there is nothing to ask.
        db::Connection server;
        server.setPath(m_server);
        try {
            server.open();
            const db::BookCounts counts = db::BookCopy::count(server);
            copy.currentRecipients = counts.recipients;
            copy.currentSenders = counts.senders;
        } catch (const db::DbError &e) {
            throw CopyError(e.message());
        }
        copy.server = server.shownPath();
        return copy;
    }
    try {
        db::Connection current;
        current.setPath(target);
        current.open();
        copy.currentRecipients = countRecipients(current);
    } catch (const db::DbError &) {
        copy.currentRecipients = -1;
    }
    return copy;
}

void DatabaseFiles::replace(RestoreCopy &copy, const std::function<void()> &beforeReplace) const
{
    if (!copy.m_temp)
        throw CopyError(QStringLiteral("没有可用于恢复的副本"));
    if (onServer()) {
        replaceOnServer(copy);
        return;
    }
    const QString target = databasePath();
    files::CheckedSaveFile &temp = *copy.m_temp;

    db::Connection from;
    from.setPath(temp.temporaryPath());
    db::Connection live;
    live.setPath(target);
    bool liveBook = false;
    try {
        from.open();
        if (QFileInfo::exists(target)) {
            try {
                live.open();
                liveBook = true;
            } catch (const db::DbError &e) {
                // A book another copy of the program is writing stays; anything else under the
                // name is no usable book, and nobody can be reading it.
                if ((e.code() & 0xff) == SQLITE_BUSY || (e.code() & 0xff) == SQLITE_LOCKED)
                    throw;
            }
        }
    } catch (const db::DbError &e) {
        throw CopyError(e.message());
    }

    if (beforeReplace)
        beforeReplace();

    if (!liveBook) {
        // A journal beside a file that is no book may still be someone's only way back: it is
        // kept under a name of its own rather than applied to the restored book.
        const QString journal = target + QStringLiteral("-journal");
        if (QFileInfo::exists(journal)) {
            const QString kept =
                journal + QDateTime::currentDateTime().toString(QStringLiteral(".yyyyMMdd-hhmmss"));
            if (!QFile::rename(journal, kept))
                throw CopyError(QStringLiteral("无法移开旧的日志文件 %1").arg(native(journal)), journal);
        }
        try {
            temp.commit();
        } catch (const files::FileError &e) {
            throw copyError(e);
        }
        return;
    }

    // Page by page into the live file: the destination's busy handler waits for other copies
    // that are reading, and the commit takes the exclusive lock.
    sqlite3_backup *copier = sqlite3_backup_init(live.handle(), "main", from.handle(), "main");
    if (!copier)
        throw CopyError(failures::databaseText(sqlite3_extended_errcode(live.handle()),
                                               QString::fromUtf8(sqlite3_errmsg(live.handle())), target));
    const int rc = sqlite3_backup_step(copier, -1);
    sqlite3_backup_finish(copier);
    if (rc != SQLITE_DONE) {
        const int code = sqlite3_extended_errcode(live.handle());
        throw CopyError(failures::databaseText(code == SQLITE_OK ? rc : code,
                                               QString::fromUtf8(sqlite3_errstr(rc)), target));
    }
    try {
        if (countRecipients(live) != copy.recipients)
            throw CopyError(
                QStringLiteral("恢复后的数据文件 %1 与所选备份不一致，请重试。").arg(native(target)));
    } catch (const db::DbError &e) {
        throw CopyError(e.message());
    }
    temp.discard();
}

void DatabaseFiles::replaceOnServer(RestoreCopy &copy) const
{
    files::CheckedSaveFile &temp = *copy.m_temp;
    db::Connection from;
    from.setPath(temp.temporaryPath());
    db::Connection server;
    server.setPath(m_server);
    try {
        from.open();
        server.open();
        db::BookCopy().copy(from, server, db::BookCopy::Mode::Replace);
    } catch (const db::DbError &e) {
        // A failure of the copy's file is told in the chosen file's words; the server's as it is.
        const QString temporary = native(temp.temporaryPath());
        throw CopyError(e.message().contains(temporary)
                            ? inChosenFileWords(e.message(), temp.temporaryPath(), copy.source)
                            : e.message());
    }
    temp.discard();
}

void DatabaseFiles::restore(const QString &source, const std::function<void()> &beforeReplace) const
{
    RestoreCopy copy = prepareRestore(source);
    replace(copy, beforeReplace);
}

} // namespace backup
