#pragma once

// The address book in an encrypted database file (data.mdb) over SQLCipher's C API.

#include "data/Backend.h"

#include <QElapsedTimer>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class FileBook : public BookBackend
{
public:
    explicit FileBook(Connection &connection) : m_connection(connection) {}
    ~FileBook() override;

    void open() override;
    bool isOpen() const override { return m_db != nullptr; }
    void close() override;
    std::unique_ptr<StatementBackend> prepare(const QString &sql) override;
    void beginWrite() override;
    void commit() override;
    void rollbackQuietly() override;
    void announceChange(const QString &, char, qint64) override {}
    void followChanges() override {}
    QString readOnlyReason() const override;
    qint64 lastInsertRowId() const override;
    int changes() const override;

    QString kindWords() const override;
    QString shownPlace() const override;
    bool samePlace(const BookBackend &other) const override;
    QString rowKey() const override;
    QString keyedSelect(const QString &table, const QString &quotedColumns, const QString &rest,
                        const QString &statement) const override;
    QString nullSafeEquals() const override;
    bool insertReturnsKey() const override { return false; }
    QStringList presentColumns(const QString &table) override;
    QString beginSnapshotSql() const override;
    bool holdsEveryValue() const override { return true; }
    QString cannotHold(const Cell &) const override { return QString(); }
    void lockForBulkWrite() override {}
    bool othersWriteDuringWrites() const override { return false; }
    QString rowsNotOwnCondition() const override { return QStringLiteral("0"); }
    void keepWritesInMemory(bool keep) override;
    bool followsOtherDesks() const override { return false; }

    // The SQLite handle, for the file's own work (backup, page copies); null while closed.
    sqlite3 *handle() const { return m_db; }
    // Throws DbError with the file's last error text when rc is not OK/ROW/DONE.
    void check(int rc) const;

private:
    static int waitWhileBusy(void *self, int attempt);
    void exec(const QString &sql);

    Connection &m_connection;
    sqlite3 *m_db = nullptr;
    QElapsedTimer m_busyClock;
};

class FileStatement : public StatementBackend
{
public:
    FileStatement(FileBook &book, const QString &sql);
    ~FileStatement() override;

    void bind(int index, const QString &text) override;
    void bind(int index, qint64 value) override;
    void bindNull(int index) override;
    void bindCell(int index, const Cell &cell) override;
    void bindStored(int index, const StoredValue &value) override;
    bool step() override;
    void reset() override;
    void readRowByRow() override {} // a file's rows always come one at a time
    int columnCount() const override;
    QString columnName(int column) const override;
    QString text(int column) const override;
    qint64 int64(int column) const override;
    bool isNull(int column) const override;
    Cell cell(int column) const override;
    Cell::Kind shownText(int column, QString &text, StoredValuePtr *exact) const override;

    sqlite3_stmt *handle() const { return m_stmt; }

private:
    FileBook &m_book;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace db
