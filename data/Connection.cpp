#include "data/Connection.h"
#include "data/Schema.h"

#include "data/DataFolder.h"
#include "data/FailureText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace db {

bool isServerUrl(const QString &place)
{
    return place.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           place.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString shownServer(const QString &url)
{
    QString shown = url.trimmed();
    // postgresql://user:password@host/... : the password goes, the user stays. libpq reads user
    // and password up to an "@" before the first "/"; with more than one "@" (a password holding
    // one) everything up to the last goes, so no piece of the password is left in the host.
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        const qsizetype slash = shown.indexOf(QLatin1Char('/'), start);
        const QString authority = shown.mid(start, slash < 0 ? -1 : slash - start);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString user = authority.left(at)
                                     .section(QLatin1Char(':'), 0, 0)
                                     .section(QLatin1Char('@'), 0, 0)
                                     .section(QLatin1Char('?'), 0, 0);
            shown.replace(start, at + 1, user.isEmpty() ? QString() : user + QLatin1Char('@'));
        }
    }
    static const QRegularExpression passwordParameter(QStringLiteral("([?&])password=[^&]*&?"),
                                                      QRegularExpression::CaseInsensitiveOption);
    shown.replace(passwordParameter, QStringLiteral("\\1"));
    if (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('&')))
        shown.chop(1);
    return shown;
}

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection()
{
    closeHandles();
}

void Connection::closeHandles()
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    if (m_reconnecting)
        PQfinish(m_reconnecting);
    m_reconnecting = nullptr;
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    if (m_pg)
        PQfinish(m_pg);
    m_pg = nullptr;
}

QString Connection::shownPath() const
{
    return isServer() ? shownServer(m_path) : QDir::toNativeSeparators(m_path);
}

QString Connection::rowKey() const
{
    return isServer() ? QStringLiteral("row_id") : QStringLiteral("rowid");
}

void Connection::check(int rc) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    const QString text =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DbError(failures::databaseText(rc, text, m_path, m_db ? sqlite3_system_errno(m_db) : 0), rc);
}

namespace {

Connection::BusyHook &busyHook()
{
    static Connection::BusyHook hook;
    return hook;
}

} // namespace

void Connection::setBusyHook(BusyHook hook)
{
    busyHook() = std::move(hook);
}

int Connection::waitWhileBusy(void *self, int attempt)
{
    auto *connection = static_cast<Connection *>(self);
    if (attempt == 0)
        connection->m_busyClock.start();
    if (connection->m_busyClock.elapsed() >= connection->m_busyTimeoutMs)
        return 0;
    // Short naps, with the windows painted in between, instead of one long blocking wait.
    static bool inHook = false;
    if (busyHook() && !inHook) {
        inHook = true;
        busyHook()();
        inHook = false;
    }
    QThread::msleep(25);
    return 1;
}

namespace {

Connection::PasswordPrompt &passwordPrompt()
{
    static Connection::PasswordPrompt prompt;
    return prompt;
}

} // namespace

void Connection::setPasswordPrompt(PasswordPrompt prompt)
{
    passwordPrompt() = std::move(prompt);
}

void Connection::open()
{
    if (isOpen())
        return;
    if (isServer())
        openServer();
    else
        openFile();
}

pg_conn *Connection::connectServer(bool blocking)
{
    // Earlier keywords are defaults the URL may override: a server that does not answer is given
    // up after 3 s, as a busy file is.
    const QByteArray url = m_path.trimmed().toUtf8();
    // A server that stops answering in the middle of a call (a cable pulled, no reset sent)
    // fails it after 3 s of unacknowledged data instead of the system's many minutes.
    std::vector<const char *> keys{
        "connect_timeout",  "tcp_user_timeout", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname"};
    std::vector<const char *> values{"3", "3000", "10", "2", "3", "waybill", url.constData()};
    // A password typed for another server is not offered to this one.
    if (!m_serverPassword.isEmpty() && m_serverPasswordFor == m_path) {
        keys.push_back("password");
        values.push_back(m_serverPassword.constData());
    }
    keys.push_back("client_encoding");
    values.push_back("UTF8");
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return blocking ? PQconnectdbParams(keys.data(), values.data(), 1)
                    : PQconnectStartParams(keys.data(), values.data(), 1);
}

namespace {

QString serverMessage(PGconn *conn)
{
    return QString::fromUtf8(conn ? PQerrorMessage(conn) : "out of memory").trimmed();
}

} // namespace

namespace {

// libpq prints notices and a server's last words on stderr; what matters reaches the caller
// as an error.
void ignoreNotice(void *, const char *) {}

} // namespace

void Connection::setUpServerSession(pg_conn *conn)
{
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // A row another desk is writing is waited for as long as a busy file, then the write fails.
    PGresult *result = PQexec(conn, "SET lock_timeout = '3s'");
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw DbError(failures::serverText(QString(), serverMessage(conn), shownPath()), -1);
    if (m_following) {
        const QByteArray listen = QByteArray("LISTEN ") + kChangeChannel;
        result = PQexec(conn, listen.constData());
        const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!listening)
            throw DbError(failures::serverText(QString(), serverMessage(conn), shownPath()), -1);
    }
}

void Connection::openServer()
{
    PGconn *conn = connectServer(true);
    if (PQstatus(conn) != CONNECTION_OK && PQconnectionNeedsPassword(conn) && passwordPrompt()) {
        const QString user = QString::fromUtf8(PQuser(conn));
        PQfinish(conn);
        const QString typed = passwordPrompt()(shownPath(), user);
        if (typed.isEmpty())
            throw DbError(
                failures::serverText(QStringLiteral("28P01"), QStringLiteral("没有输入密码"), shownPath()));
        m_serverPassword = typed.toUtf8();
        m_serverPasswordFor = m_path;
        conn = connectServer(true);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        QString text = serverMessage(conn);
        const bool needsPassword = conn && PQconnectionNeedsPassword(conn);
        PQfinish(conn);
        m_serverPassword.clear();
        throw DbError(
            failures::serverText(needsPassword ? QStringLiteral("28P01") : QString(), text, shownPath()), -1);
    }
    try {
        // Chinese names in a LATIN1 (or SQL_ASCII) database fail, or are stored unchecked.
        const char *encoding = PQparameterStatus(conn, "server_encoding");
        if (encoding && qstrcmp(encoding, "UTF8") != 0)
            throw DbError(QStringLiteral("数据库服务器 %1 上的这个数据库用的编码是 %2，存不下中文。"
                                         "数据库必须是 UTF8：请管理员新建一个 UTF8 编码的数据库"
                                         "（createdb -E UTF8 -T template0 数据库名）后再用。")
                              .arg(shownPath(), QString::fromLatin1(encoding).left(32)),
                          -1);
        setUpServerSession(conn);
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    m_pg = conn;
    try {
        if (m_requireBook) {
            Statement tables(*this,
                             QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                                            "current_schema() AND tablename IN ('outrxx','inrxx')"));
            tables.step();
            if (tables.int64(0) < 2)
                throw DbError(failures::serverText(QStringLiteral("42P01"), QStringLiteral("outrxx, inrxx"),
                                                   shownPath()));
            requireColumns(*this);
            m_tablesAnnounce = serverAnnouncesChanges(*this);
        }
    } catch (...) {
        PQfinish(m_pg);
        m_pg = nullptr;
        throw;
    }
    if (m_following)
        watchSocket();
}

void Connection::throwServerError(const void *resultHandle)
{
    const auto *result = static_cast<const PGresult *>(resultHandle);
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
    if (message.isEmpty())
        message = serverMessage(m_pg);
    if (!m_serverPassword.isEmpty())
        message.replace(QString::fromUtf8(m_serverPassword), QStringLiteral("***"));
    if (m_pg && PQstatus(m_pg) != CONNECTION_OK) {
        const QString text = failures::serverText(lostState(), message, shownPath());
        lostServer(text);
        throw DbError(text, -1);
    }
    throw DbError(failures::serverText(QString::fromLatin1(state ? state : ""), message, shownPath()));
}

QString Connection::lostState() const
{
    // 08007: transaction resolution unknown.
    return m_committing ? QStringLiteral("08007") : QStringLiteral("08006");
}

void Connection::waitForServer(pg_result *heldResult)
{
    while (PQisBusy(m_pg)) {
        pollfd socket{PQsocket(m_pg), POLLIN, 0};
        const int ready = ::poll(&socket, 1, m_serverSilenceMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            // Silent: end the connection here, so the next call opens a new one.
            PQclear(heldResult);
            ::shutdown(PQsocket(m_pg), SHUT_RDWR);
            PQconsumeInput(m_pg);
            while (PGresult *rest = PQgetResult(m_pg))
                PQclear(rest);
            const QString text = failures::serverText(
                lostState(), QStringLiteral("服务器 %1 秒没有应答").arg(m_serverSilenceMs / 1000),
                shownPath());
            lostServer(text);
            throw DbError(text, -1);
        }
        if (!PQconsumeInput(m_pg))
            return; // lost: the next result says so
    }
}

pg_result *Connection::execOnServer(const QByteArray &sql, const ServerParams &params)
{
    if (!PQsendQueryParams(m_pg, sql.constData(), int(params.values.size()), params.types.data(),
                           params.values.data(), params.lengths.data(), params.formats.data(), 0))
        return nullptr;
    PGresult *last = nullptr;
    for (;;) {
        waitForServer(last);
        PGresult *result = PQgetResult(m_pg);
        if (!result)
            break;
        // As PQexec: the last result, unless an earlier one was an error.
        if (last && PQresultStatus(last) == PGRES_FATAL_ERROR) {
            PQclear(result);
        } else {
            PQclear(last);
            last = result;
        }
        if (PQstatus(m_pg) == CONNECTION_BAD)
            break;
    }
    return last;
}

bool Connection::startServerRows(const QByteArray &sql, const ServerParams &params)
{
    if (!PQsendQueryParams(m_pg, sql.constData(), int(params.values.size()), params.types.data(),
                           params.values.data(), params.lengths.data(), params.formats.data(), 0))
        return false;
    PQsetSingleRowMode(m_pg); // refused only when libpq is too old: then the rows come whole
    return true;
}

pg_result *Connection::nextServerResult()
{
    waitForServer(nullptr);
    return PQgetResult(m_pg);
}

void Connection::dropServerRows()
{
    if (!m_pg || PQstatus(m_pg) != CONNECTION_OK)
        return;
    // Read to the end and thrown away: a cancel would also end a transaction the statement ran in.
    try {
        for (;;) {
            waitForServer(nullptr);
            PGresult *rest = PQgetResult(m_pg);
            if (!rest)
                break;
            PQclear(rest);
        }
    } catch (const DbError &) {
        // The connection is gone already; the next call opens a new one.
    }
}

void Connection::requireServer()
{
    if (!m_pg)
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (PQstatus(m_pg) == CONNECTION_OK)
        return;
    if (m_reconnecting || (m_reconnectTimer && m_reconnectTimer->isActive()))
        throw DbError(
            failures::serverText(QStringLiteral("08006"), QStringLiteral("正在重新连接"), shownPath()), -1);
    // Nothing waits in the background: one attempt now, given up after connect_timeout.
    PQreset(m_pg);
    if (PQstatus(m_pg) != CONNECTION_OK)
        throw DbError(failures::serverText(QString(), serverMessage(m_pg), shownPath()), -1);
    setUpServerSession(m_pg);
    if (m_following) {
        watchSocket();
        QMetaObject::invokeMethod(this, &Connection::reconnected, Qt::QueuedConnection);
    }
}

void Connection::followChanges()
{
    if (!isServer() || m_following)
        return;
    m_following = true;
    if (!m_pg)
        return;
    exec(QStringLiteral("LISTEN %1").arg(QLatin1String(kChangeChannel)));
    watchSocket();
}

void Connection::watchSocket()
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (!m_pg || PQsocket(m_pg) < 0)
        return;
    m_socketNotifier = new QSocketNotifier(PQsocket(m_pg), QSocketNotifier::Read, this);
    connect(m_socketNotifier, &QSocketNotifier::activated, this, &Connection::readNotifications);
}

void Connection::readNotifications()
{
    if (!m_pg)
        return;
    if (!PQconsumeInput(m_pg) || PQstatus(m_pg) != CONNECTION_OK) {
        lostServer(failures::serverText(QStringLiteral("08006"), serverMessage(m_pg), shownPath()));
        return;
    }
    deliverNotifications();
}

void Connection::deliverNotifications()
{
    if (!m_pg)
        return;
    const int self = PQbackendPID(m_pg);
    while (PGnotify *note = PQnotifies(m_pg)) {
        // "<table> <kind> <key>"; this connection's own changes are already in its datasets.
        const QList<QByteArray> parts = QByteArray(note->extra).split(' ');
        const bool own = note->be_pid == self;
        PQfreemem(note);
        if (own || parts.size() != 3 || parts[1].size() != 1)
            continue;
        const QString table = QString::fromUtf8(parts[0]);
        const char kind = parts[1][0];
        const qint64 key = parts[2].toLongLong();
        // Delivered after the call that read it has returned: a dataset never hears of a change
        // in the middle of its own work.
        QMetaObject::invokeMethod(
            this, [this, table, kind, key] { emit changesAnnounced(table, kind, key); },
            Qt::QueuedConnection);
    }
}

void Connection::lostServer(const QString &text)
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (!m_following)
        return;
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setInterval(200);
        connect(m_reconnectTimer, &QTimer::timeout, this, &Connection::reconnectStep);
    }
    if (m_reconnectTimer->isActive())
        return;
    m_reconnectTimer->start();
    QMetaObject::invokeMethod(
        this, [this, text] { emit connectionLost(text); }, Qt::QueuedConnection);
}

void Connection::reconnectStep()
{
    // Without blocking: each tick moves the new connection on as far as its socket allows.
    QElapsedTimer clock;
    clock.start();
    if (!m_reconnecting) {
        if (m_reconnectStarted > 0 && QDateTime::currentMSecsSinceEpoch() - m_reconnectStarted < 1000)
            return; // at most one attempt a second
        m_reconnectStarted = QDateTime::currentMSecsSinceEpoch();
        m_reconnecting = connectServer(false);
        m_reconnectPoll = PGRES_POLLING_WRITING;
        if (!m_reconnecting || PQstatus(m_reconnecting) == CONNECTION_BAD) {
            PQfinish(m_reconnecting);
            m_reconnecting = nullptr;
            return;
        }
    }
    while (clock.elapsed() < 50) {
        pollfd socket{PQsocket(m_reconnecting),
                      short(m_reconnectPoll == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&socket, 1, 10) <= 0) {
            if (QDateTime::currentMSecsSinceEpoch() - m_reconnectStarted > 5000) {
                PQfinish(m_reconnecting);
                m_reconnecting = nullptr;
            }
            return;
        }
        m_reconnectPoll = PQconnectPoll(m_reconnecting);
        if (m_reconnectPoll == PGRES_POLLING_FAILED) {
            PQfinish(m_reconnecting);
            m_reconnecting = nullptr;
            return;
        }
        if (m_reconnectPoll == PGRES_POLLING_OK)
            break;
    }
    if (m_reconnectPoll != PGRES_POLLING_OK)
        return;
    PGconn *conn = m_reconnecting;
    m_reconnecting = nullptr;
    try {
        setUpServerSession(conn);
    } catch (const DbError &) {
        PQfinish(conn);
        return;
    }
    if (m_pg)
        PQfinish(m_pg);
    m_pg = conn;
    m_reconnectTimer->stop();
    m_reconnectStarted = 0;
    watchSocket();
    emit reconnected();
}

void Connection::openFile()
{
    sqlite3 *handle = nullptr;
    const QByteArray path = QDir::toNativeSeparators(m_path).toUtf8();
    // Read-write, never create: a missing file is an error, not a new empty database.
    const int rc =
        sqlite3_open_v2(path.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        QString text =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int systemErrno = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close_v2(handle);
        throw DbError(failures::databaseText(code, text, m_path, systemErrno), rc);
    }
    m_db = handle;
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // The key goes in as a quoted SQL literal; it is never part of an error text.
        QString quoted = m_password;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        exec(QStringLiteral("PRAGMA key = '%1'").arg(quoted));
        sqlite3_busy_handler(m_db, &Connection::waitWhileBusy, this);
        // A wrong key or a foreign file only shows at the first read: check at once. A 0-byte
        // file would pass as an empty database, so the two tables must be there too.
        Statement tables(
            *this,
            QStringLiteral(
                "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('outrxx','inrxx')"));
        tables.step();
        if (tables.int64(0) < 2)
            throw DbError(QStringLiteral("数据文件 %1 中缺少 outrxx 或 inrxx 表，它不是本软件的数据文件。"
                                         "请确认它是本软件的 data.mdb，或从备份恢复数据。")
                              .arg(QDir::toNativeSeparators(m_path)));
        tables.reset();
        // A missing column would only show at the first add or save.
        requireColumns(*this);
        // A rollback journal, never WAL: a byte copy of the file is then always a whole database.
        exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
        // Keep decrypted pages of a big book in memory: rereads and searches skip the cipher.
        exec(QStringLiteral("PRAGMA cache_size = -32768"));
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void Connection::reopen(const QString &path)
{
    sqlite3 *const old = m_db;
    PGconn *const oldServer = m_pg;
    const QString oldPath = m_path;
    m_db = nullptr;
    m_pg = nullptr;
    m_path = path;
    try {
        open();
    } catch (...) {
        m_db = old;
        m_pg = oldServer;
        m_path = oldPath;
        throw;
    }
    if (old)
        sqlite3_close_v2(old);
    if (oldServer)
        PQfinish(oldServer);
    if (m_following && m_pg)
        watchSocket();
}

void Connection::close()
{
    if (!isOpen())
        return;
    emit aboutToClose();
    closeHandles();
}

void Connection::exec(const QString &sql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    Statement st(*this, sql);
    while (st.step()) {
    }
}

void Connection::beginWrite()
{
    exec(isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
}

void Connection::commit()
{
    // A connection lost while the server commits leaves it unknown whether it did.
    m_committing = isServer();
    const auto done = qScopeGuard([this] { m_committing = false; });
    exec(QStringLiteral("COMMIT"));
}

void Connection::rollbackQuietly()
{
    if (m_db)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (m_pg && PQstatus(m_pg) == CONNECTION_OK)
        PQclear(PQexec(m_pg, "ROLLBACK"));
}

void Connection::announceChange(const QString &table, char kind, qint64 key)
{
    // The tables' triggers send the same words for every statement already; a change of many
    // rows is still said here, for work that silenced them (BookCopy).
    if (!isServer() || (m_tablesAnnounce && kind != '*'))
        return;
    Statement st(*this, QStringLiteral("SELECT pg_notify(?, ?)"));
    st.bind(1, QString::fromLatin1(kChangeChannel));
    st.bind(2, QStringLiteral("%1 %2 %3").arg(table).arg(QLatin1Char(kind)).arg(key));
    st.step();
}

QString Connection::readOnlyReason() const
{
    if (isServer()) {
        if (!m_pg || PQstatus(m_pg) != CONNECTION_OK)
            return QString();
        PGresult *result = PQexec(
            // Rights given column by column count: a desk's role may write the fields, not the keys.
            m_pg,
            "SELECT has_any_column_privilege('inrxx', 'INSERT') "
            "AND has_any_column_privilege('inrxx', 'UPDATE') AND has_table_privilege('inrxx', 'DELETE') "
            "AND has_any_column_privilege('outrxx', 'INSERT') "
            "AND has_any_column_privilege('outrxx', 'UPDATE'), current_user");
        QString reason;
        if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
            QByteArray(PQgetvalue(result, 0, 0)) == "f")
            reason = QStringLiteral("数据库服务器 %1 上的用户 %2 没有修改通讯录的权限")
                         .arg(shownPath(), QString::fromUtf8(PQgetvalue(result, 0, 1)));
        PQclear(result);
        return reason;
    }
    const QFileInfo file(m_path);
    const QByteArray path = QFile::encodeName(file.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    if (::access(path.constData(), W_OK) != 0 || (m_db && sqlite3_db_readonly(m_db, "main") == 1))
        return QStringLiteral("数据库文件 %1 是只读的")
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    // The rollback journal is created beside the file: a read-only folder refuses every write.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("数据库文件所在的文件夹 %1 是只读的")
            .arg(QDir::toNativeSeparators(file.absolutePath()));
    return QString();
}

qint64 Connection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int Connection::changes() const
{
    return m_db ? sqlite3_changes(m_db) : m_changes;
}

} // namespace db
