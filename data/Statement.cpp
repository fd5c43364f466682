#include "data/Statement.h"

#include "data/Connection.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <QLocale>

#include <cctype>

namespace db {

QByteArray Statement::serverSql(const QByteArray &sql, int *count)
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

Statement::Statement(Connection &connection, const QString &sql) : m_connection(connection)
{
    if (!connection.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    const QByteArray utf8 = sql.toUtf8();
    if (connection.isServer()) {
        connection.requireServer();
        int count = 0;
        m_serverSql = serverSql(utf8, &count);
        m_params.resize(size_t(count));
        m_paramNull.assign(size_t(count), true);
        m_paramCounted.assign(size_t(count), false);
        return;
    }
    connection.check(
        sqlite3_prepare_v2(connection.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr));
}

Statement::~Statement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    clearServerResult();
}

void Statement::clearServerResult() const
{
    if (m_rowsComing) {
        m_rowsComing = false;
        m_connection.dropServerRows();
    }
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_row = -1;
    m_rows = 0;
}

void Statement::bind(int index, const QString &text)
{
    if (onServer()) {
        if (index < 1 || size_t(index) > m_params.size())
            throw DbError(QStringLiteral("参数序号超出范围: %1").arg(index));
        QByteArray bytes = text.toUtf8();
        // A C string would end at the first NUL and the rest of the value would be lost unseen.
        if (bytes.contains('\0'))
            throw DbError(QStringLiteral("文字中含有空字符（NUL），数据库服务器的文字不能含有它，没有保存"));
        m_params[size_t(index - 1)] = std::move(bytes);
        m_paramNull[size_t(index - 1)] = false;
        m_paramCounted[size_t(index - 1)] = false;
        return;
    }
    // SQLITE_TRANSIENT: SQLite copies the text, so the temporary UTF-16 buffer may go.
    m_connection.check(sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                                           SQLITE_TRANSIENT));
}

void Statement::bind(int index, qint64 value)
{
    if (onServer()) {
        bind(index, QString::number(value));
        return;
    }
    m_connection.check(sqlite3_bind_int64(m_stmt, index, value));
}

void Statement::bindNull(int index)
{
    if (onServer()) {
        if (index < 1 || size_t(index) > m_params.size())
            throw DbError(QStringLiteral("参数序号超出范围: %1").arg(index));
        m_params[size_t(index - 1)].clear();
        m_paramNull[size_t(index - 1)] = true;
        m_paramCounted[size_t(index - 1)] = false;
        return;
    }
    m_connection.check(sqlite3_bind_null(m_stmt, index));
}

void Statement::bindCell(int index, const Cell &cell)
{
    if (cell.kind == Cell::Kind::Null) {
        bindNull(index);
        return;
    }
    if (onServer()) {
        if (index < 1 || size_t(index) > m_params.size())
            throw DbError(QStringLiteral("参数序号超出范围: %1").arg(index));
        if (cell.kind == Cell::Kind::Blob)
            throw DbError(QStringLiteral("数据库服务器的文字列不能保存二进制数据（BLOB）"));
        m_params[size_t(index - 1)] = cell.bytes;
        m_paramNull[size_t(index - 1)] = false;
        m_paramCounted[size_t(index - 1)] = true;
        return;
    }
    const int size = int(cell.bytes.size());
    if (cell.kind == Cell::Kind::Blob)
        m_connection.check(sqlite3_bind_blob(m_stmt, index, cell.bytes.constData(), size, SQLITE_TRANSIENT));
    else
        m_connection.check(sqlite3_bind_text(m_stmt, index, cell.bytes.constData(), size, SQLITE_TRANSIENT));
}

Cell Statement::cell(int column) const
{
    Cell cell;
    if (onServer()) {
        if (!isNull(column)) {
            cell.kind = Cell::Kind::Text;
            cell.bytes = serverBytes(column).toByteArray();
        }
        return cell;
    }
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.bytes = QByteArray::number(sqlite3_column_int64(m_stmt, column));
        break;
    case SQLITE_FLOAT:
        // SQLite's own text of a REAL keeps 15 digits: 0.1 + 0.2 would read "0.3".
        cell.kind = Cell::Kind::Real;
        cell.bytes =
            QByteArray::number(sqlite3_column_double(m_stmt, column), 'g', QLocale::FloatingPointShortest);
        break;
    case SQLITE_TEXT: {
        cell.kind = Cell::Kind::Text;
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        cell.bytes = QByteArray(bytes, sqlite3_column_bytes(m_stmt, column));
        break;
    }
    case SQLITE_BLOB: {
        cell.kind = Cell::Kind::Blob;
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
        cell.bytes = QByteArray(bytes, sqlite3_column_bytes(m_stmt, column));
        break;
    }
    default:
        break;
    }
    return cell;
}

void Statement::runOnServer() const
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
        if (!m_connection.startServerRows(m_serverSql, params))
            m_connection.throwServerError(nullptr);
        m_rowsComing = true;
        nextServerRow();
        return;
    }
    PGresult *result = m_connection.execOnServer(m_serverSql, params);
    m_connection.deliverNotifications();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
        struct Clear
        {
            PGresult *r;
            ~Clear() { PQclear(r); }
        } clear{result};
        m_connection.throwServerError(result);
    }
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
    const char *tuples = PQcmdTuples(result);
    if (tuples && *tuples)
        m_connection.m_changes = atoi(tuples);
}

void Statement::nextServerRow() const
{
    PGresult *result = m_connection.nextServerResult();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_SINGLE_TUPLE) {
        // The last result: no rows (or all of them, where libpq would not give them singly), or
        // the error that ended the statement, after which rows read already are not to be used.
        m_rowsComing = false;
        while (PGresult *rest = m_connection.nextServerResult())
            PQclear(rest);
        m_connection.deliverNotifications();
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            struct Clear
            {
                PGresult *r;
                ~Clear() { PQclear(r); }
            } clear{result};
            m_connection.throwServerError(result);
        }
    }
    if (m_result)
        PQclear(m_result);
    m_result = result;
    m_rows = PQntuples(result);
    m_row = -1;
}

bool Statement::step()
{
    if (onServer()) {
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
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Reset releases the read lock at once, so another connection is not kept waiting.
    sqlite3_reset(m_stmt);
    m_connection.check(rc);
    return false;
}

void Statement::reset()
{
    if (onServer()) {
        clearServerResult();
        return;
    }
    sqlite3_reset(m_stmt);
}

int Statement::columnCount() const
{
    if (onServer()) {
        runOnServer();
        return PQnfields(m_result);
    }
    return sqlite3_column_count(m_stmt);
}

QString Statement::columnName(int column) const
{
    if (onServer()) {
        runOnServer();
        return QString::fromUtf8(PQfname(m_result, column));
    }
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QByteArrayView Statement::serverBytes(int column) const
{
    if (!onServer() || !m_result || m_row < 0 || m_row >= m_rows)
        return QByteArrayView();
    return QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
}

bool Statement::isNull(int column) const
{
    if (onServer())
        return !m_result || m_row < 0 || m_row >= m_rows || PQgetisnull(m_result, m_row, column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

QString Statement::text(int column) const
{
    if (onServer())
        return QString::fromUtf8(serverBytes(column));
    const void *p = sqlite3_column_text16(m_stmt, column);
    if (!p)
        return QString();
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return QString(reinterpret_cast<const QChar *>(p), bytes / 2);
}

qint64 Statement::int64(int column) const
{
    if (onServer())
        return serverBytes(column).toByteArray().toLongLong();
    return sqlite3_column_int64(m_stmt, column);
}

} // namespace db
