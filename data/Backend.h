#pragma once

// Where the address book is kept, behind one small interface: the encrypted file over SQLCipher
// (FileBook.h) or a PostgreSQL server over libpq (ServerBook.h). Connection and Statement are
// the faces the rest of the program uses; they hand every call to the backend chosen by
// makeBackend(), the one place that knows both. A third kind of book is a pair of classes of
// its own here and one line in makeBackend().

#include "data/Statement.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace db {

class Connection;

// One stored value kept exactly as it was read, for a value the shown text would not write back
// the same (a file's REAL or BLOB, text in another encoding): compared and written as it was.
class StoredValue
{
public:
    virtual ~StoredValue() = default;
};
using StoredValuePtr = std::unique_ptr<StoredValue>;

// One prepared statement of a backend. Statement documents each call.
class StatementBackend
{
public:
    virtual ~StatementBackend() = default;
    virtual void bind(int index, const QString &text) = 0;
    virtual void bind(int index, qint64 value) = 0;
    virtual void bindNull(int index) = 0;
    virtual void bindCell(int index, const Cell &cell) = 0;
    // A value this backend's shownText() kept.
    virtual void bindStored(int index, const StoredValue &value) = 0;
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual void readRowByRow() = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    virtual QString text(int column) const = 0;
    virtual qint64 int64(int column) const = 0;
    virtual bool isNull(int column) const = 0;
    virtual Cell cell(int column) const = 0;
    // The cell as shown, appended to text; its kind; and in *exact the value itself when the
    // shown text would not write back the same bytes (left empty otherwise).
    virtual Cell::Kind shownText(int column, QString &text, StoredValuePtr *exact) const = 0;
};

// One open book. Connection documents what each call means to its callers.
class BookBackend
{
public:
    virtual ~BookBackend() = default;

    virtual void open() = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual std::unique_ptr<StatementBackend> prepare(const QString &sql) = 0;
    virtual void beginWrite() = 0;
    virtual void commit() = 0;
    virtual void rollbackQuietly() = 0;
    virtual void announceChange(const QString &table, char kind, qint64 key) = 0;
    virtual void followChanges() = 0;
    virtual QString readOnlyReason() const = 0;
    virtual qint64 lastInsertRowId() const = 0;
    virtual int changes() const = 0;

    // What the book is, for messages: "数据库文件" or "数据库服务器", and its place as shown
    // (a server's without a password).
    virtual QString kindWords() const = 0;
    virtual QString shownPlace() const = 0;
    // The same book as other's: the same file, or the same database on the same server.
    virtual bool samePlace(const BookBackend &other) const = 0;

    // The dialect. The hidden column that identifies a row; "select * from t ..." as a statement
    // whose first column is that key (the columns named, in the order rows were added); the
    // comparison that takes NULL as equal to NULL; whether an INSERT gives its key back with
    // RETURNING (or lastInsertRowId() tells it); the columns table has (empty when the table is
    // none of this program's).
    virtual QString rowKey() const = 0;
    virtual QString keyedSelect(const QString &table, const QString &quotedColumns, const QString &rest,
                                const QString &statement) const = 0;
    virtual QString nullSafeEquals() const = 0;
    virtual bool insertReturnsKey() const = 0;
    virtual QStringList presentColumns(const QString &table) = 0;
    // A read of several statements that sees one moment of the book, until COMMIT.
    virtual QString beginSnapshotSql() const = 0;

    // Whether every value a file may hold can be stored here as it is; otherwise why cell cannot
    // (an empty text when it can).
    virtual bool holdsEveryValue() const = 0;
    virtual QString cannotHold(const Cell &cell) const = 0;
    // Inside a write transaction: other desks may read but not write until the commit, and they
    // hear of the work once at the end, not of each statement.
    virtual void lockForBulkWrite() = 0;
    // Whether other desks may write while this one's write transaction is open (no table lock):
    // work that checked the book before writing must look again before its commit. Then the
    // condition that picks the rows this connection's open transaction did not write.
    virtual bool othersWriteDuringWrites() const = 0;
    virtual QString rowsNotOwnCondition() const = 0;
    // Changed pages kept in memory until the commit, where the backend has pages of its own: a
    // cancelled write then leaves the stored bytes untouched.
    virtual void keepWritesInMemory(bool keep) = 0;

    // Capabilities a clerk notices. Changes other desks make arrive by themselves (live refresh),
    // and a lost connection comes back by itself.
    virtual bool followsOtherDesks() const = 0;
};

// The backend for connection's path: a server's URL (isServerUrl) or a file.
std::unique_ptr<BookBackend> makeBackend(Connection &connection);

} // namespace db
