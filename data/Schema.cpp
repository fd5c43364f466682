#include "data/Schema.h"

#include "data/Backend.h"
#include "data/CheckedSaveFile.h"
#include "data/DataFolder.h"
#include "data/FailureText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <unistd.h>

namespace db {

namespace {
QString &chosenServer()
{
    static QString url;
    return url;
}
} // namespace

void setServerUrl(const QString &url)
{
    chosenServer() = url.trimmed();
}

QString serverUrl()
{
    return chosenServer();
}

QString connectionPath()
{
    if (!chosenServer().isEmpty())
        return chosenServer();
    return QDir(dataFolder()).filePath(QStringLiteral("data.mdb"));
}

void requireColumns(Connection &connection)
{
    const std::pair<QString, QStringList> tables[] = {{QStringLiteral("outrxx"), senderColumns()},
                                                      {QStringLiteral("inrxx"), recipientColumns()}};
    for (const auto &[table, names] : tables) {
        const QStringList present = connection.book().presentColumns(table);
        for (const QString &name : names) {
            if (!present.contains(name))
                throw DbError(QStringLiteral("%1 %2 的表 %3 缺少列“%4”，无法使用")
                                  .arg(connection.kindWords(), connection.shownPath(), table, name));
        }
    }
}

void installChangeTriggers(Connection &connection)
{
    // One notification a statement, as the program's own: a single row by its key, more rows as
    // "*", so an import of many rows sends one, not one a row. A transition table belongs to one
    // event, hence a trigger for each.
    connection.exec(
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION waybill_announce() RETURNS trigger LANGUAGE plpgsql AS $body$\n"
            "DECLARE n bigint; k bigint;\n"
            "BEGIN\n"
            // The program's copy and restore say "*" once for the whole book themselves.
            "  IF current_setting('waybill.quiet', true) = 'on' THEN\n"
            "    RETURN NULL;\n"
            "  END IF;\n"
            "  IF TG_OP = 'DELETE' THEN\n"
            "    SELECT count(*), max(row_id) INTO n, k FROM waybill_old;\n"
            "  ELSE\n"
            "    SELECT count(*), max(row_id) INTO n, k FROM waybill_new;\n"
            "  END IF;\n"
            "  IF n = 1 THEN\n"
            "    PERFORM pg_notify('%1', TG_TABLE_NAME || ' ' || left(TG_OP, 1) || ' ' || k);\n"
            "  ELSIF n > 1 THEN\n"
            "    PERFORM pg_notify('%1', TG_TABLE_NAME || ' * 0');\n"
            "  END IF;\n"
            "  RETURN NULL;\n"
            "END $body$")
            .arg(QLatin1String(kChangeChannel)));
    for (const char *table : {"outrxx", "inrxx"}) {
        const std::pair<const char *, const char *> events[] = {{"INSERT", "NEW TABLE AS waybill_new"},
                                                                {"UPDATE", "NEW TABLE AS waybill_new"},
                                                                {"DELETE", "OLD TABLE AS waybill_old"}};
        for (const auto &[event, transition] : events) {
            const QString name = QStringLiteral("waybill_%1_%2")
                                     .arg(QLatin1String(table), QString::fromLatin1(event).toLower());
            connection.exec(
                QStringLiteral("DROP TRIGGER IF EXISTS %1 ON %2").arg(name, QLatin1String(table)));
            connection.exec(
                QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 REFERENCING %4 "
                               "FOR EACH STATEMENT EXECUTE FUNCTION waybill_announce()")
                    .arg(name, QLatin1String(event), QLatin1String(table), QLatin1String(transition)));
        }
    }
}

bool serverAnnouncesChanges(Connection &connection)
{
    Statement st(connection,
                 QStringLiteral("SELECT count(*) FROM pg_catalog.pg_trigger t "
                                "JOIN pg_catalog.pg_class c ON c.oid = t.tgrelid "
                                "WHERE c.relnamespace = current_schema()::regnamespace "
                                "AND c.relname IN ('outrxx', 'inrxx') AND t.tgname LIKE 'waybill\\_%' "
                                "AND t.tgenabled <> 'D'"));
    st.step();
    return st.int64(0) == 6;
}

void createServerTables(Connection &connection)
{
    auto columns = [](const QStringList &names) {
        QStringList defs{QStringLiteral("row_id bigserial PRIMARY KEY")};
        for (const QString &n : names)
            defs << QStringLiteral("\"%1\" text").arg(n);
        return defs.join(QStringLiteral(", "));
    };
    connection.beginWrite();
    try {
        connection.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS outrxx (%1)").arg(columns(senderColumns())));
        connection.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS inrxx (%1)").arg(columns(recipientColumns())));
        requireColumns(connection);
        installChangeTriggers(connection);
        connection.commit();
    } catch (...) {
        connection.rollbackQuietly();
        throw;
    }
}

QStringList senderColumns()
{
    return {QStringLiteral("单位名称"), QStringLiteral("寄件人姓名"), QStringLiteral("寄件地址"),
            QStringLiteral("邮政编码"), QStringLiteral("联系电话"),   QStringLiteral("手机号码"),
            QStringLiteral("签名")};
}

QStringList tableColumns(const QString &table)
{
    if (table.compare(QLatin1String("outrxx"), Qt::CaseInsensitive) == 0)
        return senderColumns();
    if (table.compare(QLatin1String("inrxx"), Qt::CaseInsensitive) == 0)
        return recipientColumns();
    return {};
}

QStringList recipientColumns()
{
    return {QStringLiteral("单位名称"), QStringLiteral("收件人姓名"), QStringLiteral("收件地址"),
            QStringLiteral("邮政编码"), QStringLiteral("联系电话"),   QStringLiteral("手机号码"),
            QStringLiteral("备注")};
}

QString overLongValue(const QString &column, qsizetype length)
{
    return QStringLiteral("%1有 %2 个字符，最多 %3 个（表格的一格最多容纳这么多）")
        .arg(column)
        .arg(length)
        .arg(kMaxFieldLength);
}

QString overLongField(const QString &table, const QStringList &columns, const QStringList &values)
{
    for (qsizetype i = 0; i < columns.size() && i < values.size(); ++i) {
        if (values.at(i).size() <= kMaxFieldLength)
            continue;
        const bool sender = table == QLatin1String("outrxx");
        const qsizetype name =
            columns.indexOf(sender ? QStringLiteral("寄件人姓名") : QStringLiteral("收件人姓名"));
        QString who = sender ? QStringLiteral("寄件人") : QStringLiteral("收件人");
        if (name >= 0 && name < values.size() && !values.at(name).isEmpty())
            who += QStringLiteral("“%1”").arg(values.at(name).left(20));
        return QStringLiteral("%1的%2").arg(who, overLongValue(columns.at(i), values.at(i).size()));
    }
    return {};
}

void initialiseDatabaseFile(const QString &path, const QString &shownAs)
{
    sqlite3 *handle = nullptr;
    const QByteArray native = QFile::encodeName(path);
    int rc = sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        QString text =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int systemErrno = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close_v2(handle);
        throw DbError(failures::databaseText(rc, text, shownAs, systemErrno), rc);
    }
    auto columns = [](const QStringList &names) {
        QStringList defs;
        for (const QString &n : names)
            defs << QStringLiteral("\"%1\" TEXT").arg(n);
        return defs.join(QStringLiteral(", "));
    };
    // The journal stays in memory: the file is nobody's until it has its name.
    const QString sql = QStringLiteral("PRAGMA key = '%1';"
                                       "PRAGMA journal_mode = MEMORY;"
                                       "PRAGMA synchronous = FULL;"
                                       "BEGIN;"
                                       "CREATE TABLE outrxx (%2);"
                                       "CREATE TABLE inrxx (%3);"
                                       "COMMIT;")
                            .arg(QString::fromLatin1(kDatabasePassword), columns(senderColumns()),
                                 columns(recipientColumns()));
    char *err = nullptr;
    rc = sqlite3_exec(handle, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const int systemErrno = sqlite3_system_errno(handle);
    const QString text = QString::fromUtf8(err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    const int closed = sqlite3_close_v2(handle);
    if (rc != SQLITE_OK || closed != SQLITE_OK)
        throw DbError(failures::databaseText(rc != SQLITE_OK ? rc : closed, text, shownAs, systemErrno), rc);
}

void createDatabase(const QString &path)
{
    const QString exists = QStringLiteral("文件已存在，不会覆盖: %1").arg(QDir::toNativeSeparators(path));
    if (QFileInfo::exists(path))
        throw DbError(exists);
    // Built whole under a temporary name beside the target and given the name only when complete
    // and synced, never over a file: a copy of the program started at the same moment either
    // finds no data.mdb or a finished one, and of two copies building one the first wins.
    files::CheckedSaveFile file(path);
    try {
        file.create();
    } catch (const files::FileError &e) {
        throw DbError(e.message(), 0);
    }
    initialiseDatabaseFile(file.temporaryPath(), path);
    try {
        if (!file.commitAsNew())
            throw DbError(exists);
    } catch (const files::FileError &e) {
        throw DbError(e.message(), 0);
    }
}

} // namespace db
