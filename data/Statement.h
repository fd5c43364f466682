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

// One stored value as it is, for moving a book from one place to another: its kind and its bytes.
// A number is its exact digits (a REAL the shortest text that reads back as the same double),
// a text its stored bytes whatever their encoding, a BLOB its bytes.
struct Cell
{
    enum class Kind { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    QByteArray bytes;
    bool operator==(const Cell &o) const { return kind == o.kind && bytes == o.bytes; }
};

// A prepared statement that finalizes itself. step() returns true for a row and false at the
// end; errors throw, so "no more rows" and "failed" never share a return value.
// Parameters are written "?" on both backends; on a server they become $1, $2, ... and the
// statement runs at its first step (or when its columns are asked for), its rows held whole
// unless they are read row by row.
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
    // A cell as it came from cell(): on a file a BLOB stays a BLOB and everything else is written
    // as its bytes (a number as its digits: the book's columns are TEXT); on a server the bytes go
    // length-counted as text, which the server checks as UTF-8 (a BLOB throws DbError).
    void bindCell(int index, const Cell &cell);
    bool step();
    void reset();
    // On a server, before the first step: the rows come one at a time instead of held whole, so
    // a big table is never in memory twice. Until the last row was read, or the statement is
    // gone, no other statement may run on the connection.
    void readRowByRow() { m_rowByRow = true; }

    int columnCount() const;
    QString columnName(int column) const;
    QString text(int column) const; // a NULL reads as empty text
    qint64 int64(int column) const;
    bool isNull(int column) const;
    Cell cell(int column) const;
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
    void nextServerRow() const;
    void clearServerResult() const;

    Connection &m_connection;
    sqlite3_stmt *m_stmt = nullptr;
    QByteArray m_serverSql;
    std::vector<QByteArray> m_params;
    std::vector<bool> m_paramNull;
    std::vector<bool> m_paramCounted; // sent length-counted as text (bindCell), not as a C string
    mutable pg_result *m_result = nullptr;
    mutable int m_row = -1;
    mutable int m_rows = 0;
    bool m_rowByRow = false;
    mutable bool m_rowsComing = false; // rows of a row-by-row statement still to be read
};

} // namespace db
