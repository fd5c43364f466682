#pragma once

// The address book on a PostgreSQL server over libpq: two tables, a hidden key each, and
// notifications that tell every desk of every writer's changes.

#include "data/Backend.h"

#include <QObject>

#include <vector>

struct pg_conn;
struct pg_result;
class QSocketNotifier;
class QTimer;

namespace db {

// A statement's parameters as PQsendQueryParams takes them.
struct ServerParams
{
    std::vector<const char *> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<unsigned int> types;
};

class ServerBook : public QObject, public BookBackend
{
    Q_OBJECT
public:
    explicit ServerBook(Connection &connection) : m_connection(connection) {}
    ~ServerBook() override;

    void open() override;
    bool isOpen() const override { return m_pg != nullptr; }
    void close() override;
    std::unique_ptr<StatementBackend> prepare(const QString &sql) override;
    void beginWrite() override;
    void commit() override;
    void rollbackQuietly() override;
    void announceChange(const QString &table, char kind, qint64 key) override;
    void followChanges() override;
    QString readOnlyReason() const override;
    qint64 lastInsertRowId() const override { return 0; }
    int changes() const override { return m_changes; }

    QString kindWords() const override;
    QString shownPlace() const override;
    bool samePlace(const BookBackend &other) const override;
    QString rowKey() const override;
    QString keyedSelect(const QString &table, const QString &quotedColumns, const QString &rest,
                        const QString &statement) const override;
    QString nullSafeEquals() const override;
    bool insertReturnsKey() const override { return true; }
    QStringList presentColumns(const QString &table) override;
    QString beginSnapshotSql() const override;
    bool holdsEveryValue() const override { return false; }
    QString cannotHold(const Cell &cell) const override;
    void lockForBulkWrite() override;
    bool othersWriteDuringWrites() const override { return true; }
    QString rowsNotOwnCondition() const override;
    void keepWritesInMemory(bool) override {}
    bool followsOtherDesks() const override { return true; }

    // The statement as the server takes it: "?" marks outside quotes and comments as $1, $2, ...
    // (their number in count), and LIKE as ILIKE, which ignores the case of Latin letters as
    // the file's LIKE does.
    static QByteArray serverSql(const QByteArray &sql, int *count = nullptr);

    // Makes sure the connection stands, opening it again after a loss (throws DbError when the
    // server cannot be reached).
    void requireServer();
    // Throws DbError for a failed call. result may be null.
    [[noreturn]] void throwServerError(const pg_result *result);
    // Runs one statement and returns its result as PQexecParams does, but waits for the answer
    // only while the server is heard from (the connection's silence limit).
    pg_result *execOnServer(const QByteArray &sql, const ServerParams &params);
    // The same, its rows one at a time (libpq's single-row mode): startServerRows sends the
    // statement, nextServerResult gives each row as a result of its own, then the final result
    // (no rows, or the error), then nullptr. Nothing else may run on the connection meanwhile;
    // dropServerRows ends a statement whose rows are no longer wanted.
    bool startServerRows(const QByteArray &sql, const ServerParams &params);
    pg_result *nextServerResult();
    void dropServerRows();
    // Hands the notifications read so far to the connection's listeners, after the current call.
    void deliverNotifications();
    void setChanges(int changes) { m_changes = changes; }

private:
    pg_conn *connectServer(bool blocking);
    void setUpServerSession(pg_conn *conn);
    void watchSocket();
    void readNotifications();
    void lostServer(const QString &text);
    // Waits while the server is heard from; a silent server ends the connection and throws.
    void waitForServer(pg_result *heldResult);
    // The SQLSTATE a lost connection is reported with: unknown outcome during a commit.
    QString lostState() const;
    void reconnectStep();
    void exec(const QString &sql);

    Connection &m_connection;
    pg_conn *m_pg = nullptr;
    bool m_tablesAnnounce = false; // the server's triggers announce every change
    QSocketNotifier *m_socketNotifier = nullptr;
    QTimer *m_reconnectTimer = nullptr;
    pg_conn *m_reconnecting = nullptr;
    int m_reconnectPoll = 0;
    qint64 m_reconnectStarted = 0;
    bool m_committing = false;
    int m_changes = 0;
};

class ServerStatement : public StatementBackend
{
public:
    ServerStatement(ServerBook &book, const QString &sql);
    ~ServerStatement() override;

    void bind(int index, const QString &text) override;
    void bind(int index, qint64 value) override;
    void bindNull(int index) override;
    void bindCell(int index, const Cell &cell) override;
    void bindStored(int index, const StoredValue &value) override;
    bool step() override;
    void reset() override;
    void readRowByRow() override { m_rowByRow = true; }
    int columnCount() const override;
    QString columnName(int column) const override;
    QString text(int column) const override;
    qint64 int64(int column) const override;
    bool isNull(int column) const override;
    Cell cell(int column) const override;
    Cell::Kind shownText(int column, QString &text, StoredValuePtr *exact) const override;

private:
    void runOnServer() const;
    void nextServerRow() const;
    void clearServerResult() const;
    // The cell's bytes as the server sent them (UTF-8 text).
    QByteArrayView bytes(int column) const;
    void requireIndex(int index) const;

    ServerBook &m_book;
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
