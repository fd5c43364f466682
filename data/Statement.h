#pragma once

// A prepared statement of the book's backend that finalizes itself.

#include "data/DbError.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3_stmt;

namespace db {

class Connection;
class StatementBackend;
class StoredValue;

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
    void readRowByRow();

    int columnCount() const;
    QString columnName(int column) const;
    QString text(int column) const; // a NULL reads as empty text
    qint64 int64(int column) const;
    bool isNull(int column) const;
    Cell cell(int column) const;
    // The cell as the list shows it, appended to text; its kind; and in *exact the stored value
    // itself when the shown text would not write it back the same (left empty otherwise).
    Cell::Kind shownText(int column, QString &text, std::unique_ptr<StoredValue> *exact) const;
    // Binds a value shownText() kept, exactly as it is stored.
    void bindStored(int index, const StoredValue &value);
    // The file's statement handle, for tests that read a stored value's type; null on a server.
    sqlite3_stmt *handle() const;

private:
    std::unique_ptr<StatementBackend> m_backend;
};

} // namespace db
