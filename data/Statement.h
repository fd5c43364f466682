#pragma once

// A prepared statement over the C API that finalizes itself.

#include "data/DbError.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct pg_result;

namespace db {

class Connection;

// A prepared statement that finalizes itself. step() returns true for a row and false at the
// end; errors throw, so "no more rows" and "failed" never share a return value.
// Parameters are written "?" on both backends; on a server they become $1, $2, ... and the
// statement runs at its first step (or when its columns are asked for), its rows held whole.
class Statement
{
public:
    Statement(Connection &connection, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &text); // 1-based, as in SQLite
    void bind(int index, qint64 value);
    void bindNull(int index);
    bool step();
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    QString text(int column) const; // a NULL reads as empty text
    qint64 int64(int column) const;
    bool isNull(int column) const;
    // The cell's bytes as the server sent them (UTF-8 text); empty on a file.
    QByteArrayView serverBytes(int column) const;
    sqlite3_stmt *handle() const { return m_stmt; }
    bool onServer() const { return m_serverSql.size() > 0; }

    // The statement as the server takes it: "?" marks outside quotes and comments as $1, $2, ...
    // (their number in count), and LIKE as ILIKE, which ignores the case of Latin letters as
    // the file's LIKE does.
    static QByteArray serverSql(const QByteArray &sql, int *count = nullptr);

private:
    void runOnServer() const;
    void clearServerResult() const;

    Connection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_serverSql;
    std::vector<QByteArray> m_params;
    std::vector<bool> m_paramNull;
    mutable pg_result *m_result = nullptr;
    mutable int m_row = -1;
    mutable int m_rows = 0;
};

} // namespace db
