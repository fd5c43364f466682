#include "data/ServerBook.h"

#include "data/Connection.h"
#include "data/FailureText.h"
#include "data/Schema.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTimer>

#include <libpq-fe.h>

#include <poll.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>

namespace db {

QByteArray ServerBook::serverSql(const QByteArray &sql, int *count)
{
    QByteArray out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A quoted literal or name, its doubled quotes included, is copied as it stands.
            const qsizetype end = sql.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out.append(sql.mid(i, stop - i + 1));
            i = stop;
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const qsizetype end = sql.indexOf('\n', i);
            const qsizetype stop = end < 0 ? sql.size() - 1 : end;
            out.append(sql.mid(i, stop - i + 1));
            i = stop;
        } else if (c == '?') {
            out.append('$').append(QByteArray::number(++n));
        } else if (std::isalpha(uchar(c)) || c == '_') {
            qsizetype end = i;
            while (end < sql.size() && (std::isalnum(uchar(sql[end])) || sql[end] == '_'))
                ++end;
            const QByteArray word = sql.mid(i, end - i);
            // LIKE ignores the case of Latin letters in the file; the server's ILIKE does the same.
            out.append(word.compare("like", Qt::CaseInsensitive) == 0 ? QByteArray("ILIKE") : word);
            i = end - 1;
        } else {
            out.append(c);
        }
    }
    if (count)
        *count = n;
    return out;
}

pg_conn *ServerBook::connectServer(bool blocking)
{
    // Earlier keywords are defaults the URL may override: a server that does not answer is given
    // up after 3 s, as a busy file is.
    const QByteArray url = m_connection.m_path.trimmed().toUtf8();
    // A server that stops answering in the middle of a call (a cable pulled, no reset sent)
    // fails it after 3 s of unacknowledged data instead of the system's many minutes.
    std::vector<const char *> keys{
        "connect_timeout",  "tcp_user_timeout", "keepalives_idle", "keepalives_interval",
        "keepalives_count", "application_name", "dbname"};
    std::vector<const char *> values{"3", "3000", "10", "2", "3", "waybill", url.constData()};
    // A password typed for another server is not offered to this one.
    if (!m_connection.m_serverPassword.isEmpty() && m_connection.m_serverPasswordFor == m_connection.m_path) {
        keys.push_back("password");
        values.push_back(m_connection.m_serverPassword.constData());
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

void ServerBook::setUpServerSession(pg_conn *conn)
{
    PQsetNoticeProcessor(conn, ignoreNotice, nullptr);
    // A row another desk is writing is waited for as long as a busy file, then the write fails.
    PGresult *result = PQexec(conn, "SET lock_timeout = '3s'");
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw DbError(failures::serverText(QString(), serverMessage(conn), shownPlace()), -1);
    if (m_connection.m_following) {
        const QByteArray listen = QByteArray("LISTEN ") + kChangeChannel;
        result = PQexec(conn, listen.constData());
        const bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        if (!listening)
            throw DbError(failures::serverText(QString(), serverMessage(conn), shownPlace()), -1);
    }
}

void ServerBook::open()
{
    if (m_pg)
        return;
    PGconn *conn = connectServer(true);
    if (PQstatus(conn) != CONNECTION_OK && PQconnectionNeedsPassword(conn) && Connection::passwordPrompt()) {
        const QString user = QString::fromUtf8(PQuser(conn));
        PQfinish(conn);
        const QString typed = Connection::passwordPrompt()(shownPlace(), user);
        if (typed.isEmpty())
            throw DbError(
                failures::serverText(QStringLiteral("28P01"), QStringLiteral("没有输入密码"), shownPlace()));
        m_connection.m_serverPassword = typed.toUtf8();
        m_connection.m_serverPasswordFor = m_connection.m_path;
        conn = connectServer(true);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        QString text = serverMessage(conn);
        const bool needsPassword = conn && PQconnectionNeedsPassword(conn);
        PQfinish(conn);
        m_connection.m_serverPassword.clear();
        throw DbError(
            failures::serverText(needsPassword ? QStringLiteral("28P01") : QString(), text, shownPlace()),
            -1);
    }
    try {
        // Chinese names in a LATIN1 (or SQL_ASCII) database fail, or are stored unchecked.
        const char *encoding = PQparameterStatus(conn, "server_encoding");
        if (encoding && qstrcmp(encoding, "UTF8") != 0)
            throw DbError(QStringLiteral("数据库服务器 %1 上的这个数据库用的编码是 %2，存不下中文。"
                                         "数据库必须是 UTF8：请管理员新建一个 UTF8 编码的数据库"
                                         "（createdb -E UTF8 -T template0 数据库名）后再用。")
                              .arg(shownPlace(), QString::fromLatin1(encoding).left(32)),
                          -1);
        setUpServerSession(conn);
    } catch (...) {
        PQfinish(conn);
        throw;
    }
    m_pg = conn;
    try {
        if (m_connection.m_requireBook) {
            Statement tables(m_connection,
                             QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                                            "current_schema() AND tablename IN ('outrxx','inrxx')"));
            tables.step();
            if (tables.int64(0) < 2)
                throw DbError(failures::serverText(QStringLiteral("42P01"), QStringLiteral("outrxx, inrxx"),
                                                   shownPlace()));
            requireColumns(m_connection);
            m_tablesAnnounce = serverAnnouncesChanges(m_connection);
        }
    } catch (...) {
        PQfinish(m_pg);
        m_pg = nullptr;
        throw;
    }
    if (m_connection.m_following)
        watchSocket();
}

void ServerBook::throwServerError(const pg_result *result)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    QString message = result ? QString::fromUtf8(PQresultErrorMessage(result)).trimmed() : QString();
    if (message.isEmpty())
        message = serverMessage(m_pg);
    if (!m_connection.m_serverPassword.isEmpty())
        message.replace(QString::fromUtf8(m_connection.m_serverPassword), QStringLiteral("***"));
    if (m_pg && PQstatus(m_pg) != CONNECTION_OK) {
        const QString text = failures::serverText(lostState(), message, shownPlace());
        lostServer(text);
        throw DbError(text, -1);
    }
    throw DbError(failures::serverText(QString::fromLatin1(state ? state : ""), message, shownPlace()));
}

QString ServerBook::lostState() const
{
    // 08007: transaction resolution unknown.
    return m_committing ? QStringLiteral("08007") : QStringLiteral("08006");
}

void ServerBook::waitForServer(pg_result *heldResult)
{
    while (PQisBusy(m_pg)) {
        pollfd socket{PQsocket(m_pg), POLLIN, 0};
        const int ready = ::poll(&socket, 1, m_connection.m_serverSilenceMs);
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
                lostState(),
                QStringLiteral("服务器 %1 秒没有应答").arg(m_connection.m_serverSilenceMs / 1000),
                shownPlace());
            lostServer(text);
            throw DbError(text, -1);
        }
        if (!PQconsumeInput(m_pg))
            return; // lost: the next result says so
    }
}

pg_result *ServerBook::execOnServer(const QByteArray &sql, const ServerParams &params)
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

bool ServerBook::startServerRows(const QByteArray &sql, const ServerParams &params)
{
    if (!PQsendQueryParams(m_pg, sql.constData(), int(params.values.size()), params.types.data(),
                           params.values.data(), params.lengths.data(), params.formats.data(), 0))
        return false;
    PQsetSingleRowMode(m_pg); // refused only when libpq is too old: then the rows come whole
    return true;
}

pg_result *ServerBook::nextServerResult()
{
    waitForServer(nullptr);
    return PQgetResult(m_pg);
}

void ServerBook::dropServerRows()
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

void ServerBook::requireServer()
{
    if (!m_pg)
        throw DbError(QStringLiteral("数据库连接未打开"));
    if (PQstatus(m_pg) == CONNECTION_OK)
        return;
    if (m_reconnecting || (m_reconnectTimer && m_reconnectTimer->isActive()))
        throw DbError(
            failures::serverText(QStringLiteral("08006"), QStringLiteral("正在重新连接"), shownPlace()), -1);
    // Nothing waits in the background: one attempt now, given up after connect_timeout.
    PQreset(m_pg);
    if (PQstatus(m_pg) != CONNECTION_OK)
        throw DbError(failures::serverText(QString(), serverMessage(m_pg), shownPlace()), -1);
    setUpServerSession(m_pg);
    if (m_connection.m_following) {
        watchSocket();
        QMetaObject::invokeMethod(&m_connection, &Connection::reconnected, Qt::QueuedConnection);
    }
}

void ServerBook::followChanges()
{
    if (!m_pg)
        return;
    exec(QStringLiteral("LISTEN %1").arg(QLatin1String(kChangeChannel)));
    watchSocket();
}

void ServerBook::watchSocket()
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (!m_pg || PQsocket(m_pg) < 0)
        return;
    m_socketNotifier = new QSocketNotifier(PQsocket(m_pg), QSocketNotifier::Read, this);
    connect(m_socketNotifier, &QSocketNotifier::activated, this, &ServerBook::readNotifications);
}

void ServerBook::readNotifications()
{
    if (!m_pg)
        return;
    if (!PQconsumeInput(m_pg) || PQstatus(m_pg) != CONNECTION_OK) {
        lostServer(failures::serverText(QStringLiteral("08006"), serverMessage(m_pg), shownPlace()));
        return;
    }
    deliverNotifications();
}

void ServerBook::deliverNotifications()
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
            this, [this, table, kind, key] { emit m_connection.changesAnnounced(table, kind, key); },
            Qt::QueuedConnection);
    }
}

void ServerBook::lostServer(const QString &text)
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (!m_connection.m_following)
        return;
    if (!m_reconnectTimer) {
        m_reconnectTimer = new QTimer(this);
        m_reconnectTimer->setInterval(200);
        connect(m_reconnectTimer, &QTimer::timeout, this, &ServerBook::reconnectStep);
    }
    if (m_reconnectTimer->isActive())
        return;
    m_reconnectTimer->start();
    QMetaObject::invokeMethod(
        this, [this, text] { emit m_connection.connectionLost(text); }, Qt::QueuedConnection);
}

void ServerBook::reconnectStep()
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
    emit m_connection.reconnected();
}

ServerBook::~ServerBook()
{
    close();
}

void ServerBook::close()
{
    delete m_socketNotifier;
    m_socketNotifier = nullptr;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    if (m_reconnecting)
        PQfinish(m_reconnecting);
    m_reconnecting = nullptr;
    if (m_pg)
        PQfinish(m_pg);
    m_pg = nullptr;
}

std::unique_ptr<StatementBackend> ServerBook::prepare(const QString &sql)
{
    return std::make_unique<ServerStatement>(*this, sql);
}

void ServerBook::exec(const QString &sql)
{
    ServerStatement st(*this, sql);
    while (st.step()) {
    }
}

void ServerBook::beginWrite()
{
    exec(QStringLiteral("BEGIN"));
}

void ServerBook::commit()
{
    // A connection lost while the server commits leaves it unknown whether it did.
    m_committing = true;
    const auto done = qScopeGuard([this] { m_committing = false; });
    exec(QStringLiteral("COMMIT"));
}

void ServerBook::rollbackQuietly()
{
    if (m_pg && PQstatus(m_pg) == CONNECTION_OK)
        PQclear(PQexec(m_pg, "ROLLBACK"));
}

void ServerBook::announceChange(const QString &table, char kind, qint64 key)
{
    // The tables' triggers send the same words for every statement already; a change of many
    // rows is still said here, for work that silenced them (BookCopy).
    if (m_tablesAnnounce && kind != '*')
        return;
    ServerStatement st(*this, QStringLiteral("SELECT pg_notify(?, ?)"));
    st.bind(1, QString::fromLatin1(kChangeChannel));
    st.bind(2, QStringLiteral("%1 %2 %3").arg(table).arg(QLatin1Char(kind)).arg(key));
    st.step();
}

QString ServerBook::readOnlyReason() const
{
    if (!m_pg || PQstatus(m_pg) != CONNECTION_OK)
        return QString();
    PGresult *result = PQexec(
        // Rights given column by column count: a desk's role may write the fields, not the keys.
        m_pg, "SELECT has_any_column_privilege('inrxx', 'INSERT') "
              "AND has_any_column_privilege('inrxx', 'UPDATE') AND has_table_privilege('inrxx', 'DELETE') "
              "AND has_any_column_privilege('outrxx', 'INSERT') "
              "AND has_any_column_privilege('outrxx', 'UPDATE'), current_user");
    QString reason;
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1 &&
        QByteArray(PQgetvalue(result, 0, 0)) == "f")
        reason = QStringLiteral("数据库服务器 %1 上的用户 %2 没有修改通讯录的权限")
                     .arg(shownPlace(), QString::fromUtf8(PQgetvalue(result, 0, 1)));
    PQclear(result);
    return reason;
}

QString ServerBook::kindWords() const
{
    return QStringLiteral("数据库服务器");
}

QString ServerBook::shownPlace() const
{
    return shownServer(m_connection.m_path);
}

bool ServerBook::samePlace(const BookBackend &other) const
{
    const auto *server = dynamic_cast<const ServerBook *>(&other);
    return server && shownServer(m_connection.m_path) == shownServer(server->m_connection.m_path);
}

QString ServerBook::rowKey() const
{
    return QStringLiteral("row_id");
}

QString ServerBook::keyedSelect(const QString &table, const QString &quotedColumns, const QString &rest,
                                const QString &) const
{
    // The key is a column of its own, so the columns are named, and the rows have no order of
    // their own: they are listed in the order they were added, as in the file.
    static const QRegularExpression order(QStringLiteral("\\border\\s+by\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString sql = QStringLiteral("SELECT row_id, %1 FROM %2%3").arg(quotedColumns, table, rest);
    if (!order.match(rest).hasMatch())
        sql += QStringLiteral(" ORDER BY row_id");
    return sql;
}

QString ServerBook::nullSafeEquals() const
{
    return QStringLiteral("IS NOT DISTINCT FROM");
}

QStringList ServerBook::presentColumns(const QString &table)
{
    QStringList present;
    ServerStatement info(*this, QStringLiteral("SELECT column_name FROM information_schema.columns "
                                               "WHERE table_schema = current_schema() AND table_name = ?"));
    info.bind(1, table);
    while (info.step())
        present << info.text(0);
    // Without the key its rows could not be told apart: not a table this program made.
    if (!present.contains(rowKey()))
        return {};
    return present;
}

QString ServerBook::beginSnapshotSql() const
{
    return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
}

QString ServerBook::cannotHold(const Cell &cell) const
{
    switch (cell.kind) {
    case Cell::Kind::Blob:
        return QStringLiteral("是二进制数据（BLOB），服务器上只能存文字");
    case Cell::Kind::Text:
        if (cell.bytes.contains('\0'))
            return QStringLiteral("含有空字符（NUL），服务器上的文字不能含有它");
        if (!QByteArrayView(cell.bytes).isValidUtf8())
            return QStringLiteral("不是 UTF-8 编码的文字（可能是 GB18030 等其他编码），服务器只存 UTF-8");
        return QString();
    default:
        return QString();
    }
}

QString ServerBook::rowsNotOwnCondition() const
{
    // Rows committed by others since the transaction's first look: all but its own.
    return QStringLiteral("xmin <> pg_current_xact_id()::xid");
}

void ServerBook::lockForBulkWrite()
{
    exec(QStringLiteral("LOCK TABLE outrxx, inrxx IN EXCLUSIVE MODE"));
    // The desks hear "*" once a table at the commit, not each statement's own words.
    exec(QStringLiteral("SET LOCAL waybill.quiet = 'on'"));
}

ServerStatement::ServerStatement(ServerBook &book, const QString &sql) : m_book(book)
{
    book.requireServer();
    int count = 0;
    m_serverSql = ServerBook::serverSql(sql.toUtf8(), &count);
    m_params.resize(size_t(count));
    m_paramNull.assign(size_t(count), true);
    m_paramCounted.assign(size_t(count), false);
}

ServerStatement::~ServerStatement()
{
    clearServerResult();
}

void ServerStatement::clearServerResult() const
{
    if (m_rowsComing) {
        m_rowsComing = false;
        m_book.dropServerRows();
    }
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

void ServerStatement::requireIndex(int index) const
{
    if (index < 1 || size_t(index) > m_params.size())
        throw DbError(QStringLiteral("参数序号超出范围: %1").arg(index));
}

void ServerStatement::bind(int index, const QString &text)
{
    requireIndex(index);
    QByteArray bytes = text.toUtf8();
    // A C string would end at the first NUL and the rest of the value would be lost unseen.
    if (bytes.contains('\0'))
        throw DbError(QStringLiteral("文字中含有空字符（NUL），数据库服务器的文字不能含有它，没有保存"));
    m_params[size_t(index - 1)] = std::move(bytes);
    m_paramNull[size_t(index - 1)] = false;
    m_paramCounted[size_t(index - 1)] = false;
}

void ServerStatement::bind(int index, qint64 value)
{
    bind(index, QString::number(value));
}

void ServerStatement::bindNull(int index)
{
    requireIndex(index);
    m_params[size_t(index - 1)].clear();
    m_paramNull[size_t(index - 1)] = true;
    m_paramCounted[size_t(index - 1)] = false;
}

void ServerStatement::bindCell(int index, const Cell &cell)
{
    if (cell.kind == Cell::Kind::Null) {
        bindNull(index);
        return;
    }
    requireIndex(index);
    if (cell.kind == Cell::Kind::Blob)
        throw DbError(QStringLiteral("数据库服务器的文字列不能保存二进制数据（BLOB）"));
    m_params[size_t(index - 1)] = cell.bytes;
    m_paramNull[size_t(index - 1)] = false;
    m_paramCounted[size_t(index - 1)] = true;
}

void ServerStatement::bindStored(int, const StoredValue &)
{
    // The server's values are text, which its shown form writes back exactly: none is kept.
    throw DbError(QStringLiteral("数据库服务器没有需要原样保留的值"));
}

void ServerStatement::runOnServer() const
{
    if (m_result)
        return;
    ServerParams params;
    params.values.resize(m_params.size());
    params.lengths.resize(m_params.size());
    params.formats.resize(m_params.size());
    params.types.resize(m_params.size());
    for (size_t i = 0; i < m_params.size(); ++i) {
        params.values[i] = m_paramNull[i] ? nullptr : m_params[i].constData();
        params.lengths[i] = int(m_params[i].size());
        // The binary form of text is its bytes, counted, so nothing after a NUL or a byte that
        // libpq would take for the end is dropped; the server still checks them as UTF-8.
        params.formats[i] = m_paramCounted[i] ? 1 : 0;
        params.types[i] = m_paramCounted[i] ? 25 /* text */ : 0;
    }
    if (m_rowByRow) {
        if (!m_book.startServerRows(m_serverSql, params))
            m_book.throwServerError(nullptr);
        m_rowsComing = true;
        nextServerRow();
        return;
    }
    PGresult *result = m_book.execOnServer(m_serverSql, params);
    m_book.deliverNotifications();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        const auto clear = qScopeGuard([result] { PQclear(result); });
        m_book.throwServerError(result);
    }
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
    const char *tuples = PQcmdTuples(result);
    if (tuples && *tuples)
        m_book.setChanges(atoi(tuples));
}

void ServerStatement::nextServerRow() const
{
    PGresult *result = m_book.nextServerResult();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE) {
        // The last result: no rows (or all of them, where libpq would not give them singly), or
        // the error that ended the statement, after which rows read already are not to be used.
        m_rowsComing = false;
        while (PGresult *rest = m_book.nextServerResult())
            PQclear(rest);
        m_book.deliverNotifications();
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            const auto clear = qScopeGuard([result] { PQclear(result); });
            m_book.throwServerError(result);
        }
    }
    if (m_result)
        PQclear(m_result);
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
}

bool ServerStatement::step()
{
    runOnServer();
    if (m_row + 1 < m_rows) {
        ++m_row;
        return true;
    }
    if (m_rowsComing) {
        nextServerRow();
        if (m_row + 1 < m_rows) {
            ++m_row;
            return true;
        }
    }
    m_row = m_rows;
    return false;
}

void ServerStatement::reset()
{
    clearServerResult();
}

int ServerStatement::columnCount() const
{
    runOnServer();
    return PQnfields(m_result);
}

QString ServerStatement::columnName(int column) const
{
    runOnServer();
    return QString::fromUtf8(PQfname(m_result, column));
}

QByteArrayView ServerStatement::bytes(int column) const
{
    if (!m_result || m_row < 0 || m_row >= m_rows)
        return QByteArrayView();
    return QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

bool ServerStatement::isNull(int column) const
{
    return !m_result || m_row < 0 || m_row >= m_rows || PQgetisnull(m_result, m_row, column);
}

QString ServerStatement::text(int column) const
{
    return QString::fromUtf8(bytes(column));
}

qint64 ServerStatement::int64(int column) const
{
    return bytes(column).toByteArray().toLongLong();
}

Cell ServerStatement::cell(int column) const
{
    Cell cell;
    if (!isNull(column)) {
        cell.kind = Cell::Kind::Text;
        cell.bytes = bytes(column).toByteArray();
    }
    return cell;
}

Cell::Kind ServerStatement::shownText(int column, QString &text, StoredValuePtr *) const
{
    // The server's columns are text: each cell is its text or NULL, nothing else to keep.
    if (isNull(column))
        return Cell::Kind::Null;
    text.append(QString::fromUtf8(bytes(column)));
    return Cell::Kind::Text;
}

} // namespace db
