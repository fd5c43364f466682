#pragma once

// One connection to the address book, wherever it is kept: the encrypted database file or a
// PostgreSQL server, each a backend of its own (Backend.h). Everything above the data layer
// works the same on both, and asks a book what it can do, never which kind it is.

#include "data/DbError.h"
#include "data/Statement.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

struct sqlite3;

namespace db {

// The password every data.mdb is keyed with.
inline constexpr const char *kDatabasePassword = "358146392850";

// Whether a place the book is opened from names a PostgreSQL server ("postgresql://..." or
// "postgres://...") rather than a database file.
bool isServerUrl(const QString &place);
// A server's URL as it may be shown: user, host, port and database, without a password.
QString shownServer(const QString &url);

// The channel every copy of the program on a server listens to. A change's payload reads
// "<table> <I|U|D> <key>", or "<table> * 0" after a change of many rows.
inline constexpr const char *kChangeChannel = "waybill_book";

class BookBackend;
class FileBook;
class ServerBook;

// One connection to a database file or a server. It never creates the file: a missing file is an
// error. Several connections, in this process or in others, share the file; a writer waits for a
// busy file up to kBusyTimeoutMs instead of failing at once, calling the busy hook while it waits.
// On a server a writer waits as long for a row another desk holds; a lost server connection is
// opened again at the next call, or in the background once something listens for changes.
class Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    // A file's path, or a server's URL (isServerUrl).
    void setPath(const QString &path);
    QString path() const { return m_path; }
    // The path, or the server as shown (no password), for messages.
    QString shownPath() const;
    void setPassword(const QString &password) { m_password = password; }
    // The book behind the connection, for the data layer's own work (its dialect and
    // capabilities): made for the path when first asked, kept while the connection is open.
    BookBackend &book();
    const BookBackend &book() const { return const_cast<Connection *>(this)->book(); }
    // The hidden column that identifies a row: SQLite's rowid, or the server tables' key.
    QString rowKey() const;
    // "数据库文件" or "数据库服务器", for messages that name the place.
    QString kindWords() const;
    // Other desks' changes arrive by themselves (followChanges), and a lost connection comes
    // back by itself: the list refreshes live.
    bool followsOtherDesks() const;

    // Whether open() insists on the book's two tables (true unless set; false to set a server up).
    void setRequireBook(bool require) { m_requireBook = require; }
    // Opening an open connection does nothing.
    void open();
    void close();
    // Opens a new handle on path and only then closes the old one, without closing the datasets
    // that read through it; when the new one cannot be opened, the old one stays as it was.
    void reopen(const QString &path);
    bool isOpen() const;

    void exec(const QString &sql);
    // The file's last added rowid; 0 on a server, where an INSERT ... RETURNING row_id tells it.
    qint64 lastInsertRowId() const;
    // Rows changed by the last INSERT, UPDATE or DELETE.
    int changes() const;
    // The file's SQLite handle, for a backup's page copy; null on a server or while closed.
    sqlite3 *handle() const;

    // A write transaction: on the file BEGIN IMMEDIATE, so the write and the reading back of
    // what it wrote see no other writer in between; on a server BEGIN.
    void beginWrite();
    void commit();
    // Rolls back, ignoring a failure (there may be no transaction left to roll back).
    void rollbackQuietly();

    // Tells the other desks on a server that rows of table changed (inside the caller's
    // transaction, so they hear it only when it commits). key 0 with kind '*': many rows.
    // Does nothing on a file, nor on a server whose tables' triggers announce their changes
    // (except kind '*', for work that silenced them with SET LOCAL waybill.quiet = 'on').
    void announceChange(const QString &table, char kind, qint64 key);
    // Starts listening to kChangeChannel on a server: changesAnnounced is emitted for every
    // change another connection announces, and a lost connection is opened again in the
    // background (reconnected). Does nothing on a file.
    void followChanges();

    // Why changes cannot be saved (the file or its folder is read-only, or the server's user may
    // not write), or an empty text.
    QString readOnlyReason() const;

    // Asked for a server password when the server wants one and libpq's own sources
    // (~/.pgpass, PGPASSWORD) gave none. Returns an empty text when the user gave none.
    using PasswordPrompt = std::function<QString(const QString &server, const QString &user)>;
    static void setPasswordPrompt(PasswordPrompt prompt);

    // How long a call waits for a file another program holds before it fails as busy.
    static constexpr int kBusyTimeoutMs = 3000;
    // Called every few milliseconds while any connection waits for a busy file, so the windows
    // can show that they wait and keep painting. Not called again from inside itself.
    using BusyHook = std::function<void()>;
    static void setBusyHook(BusyHook hook);
    // How long a statement waits for a server that sends nothing at all before the connection is
    // given up as lost: longer than a server's own wait for a row (lock_timeout, kBusyTimeoutMs),
    // so a busy row is still reported as busy. A server whose machine froze or whose cable was
    // pulled would otherwise hold the call until TCP gives up, many minutes later.
    static constexpr int kServerSilenceMs = kBusyTimeoutMs + 1000;
    // This connection's limit (kServerSilenceMs unless set): work on many rows at once, a copy
    // or a restore, allows a healthy but slow server longer.
    void setServerSilenceLimit(int ms) { m_serverSilenceMs = ms; }
    int serverSilenceLimit() const { return m_serverSilenceMs; }
    // This connection's wait for a busy file (kBusyTimeoutMs unless set; 0: fail at once).
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }

signals:
    void aboutToClose();
    // Another connection changed rows of table (kind 'I', 'U', 'D', or '*' for many rows).
    void changesAnnounced(const QString &table, char kind, qint64 key);
    // The server connection was lost (text: why, in Chinese), and stands again.
    void connectionLost(const QString &text);
    void reconnected();

private:
    static PasswordPrompt &passwordPrompt();
    static BusyHook &busyHook();

    // What every backend reads: where the book is and how long to wait; what must outlive one
    // backend (a typed password, whether changes are followed).
    QString m_path;
    QString m_password = QString::fromLatin1(kDatabasePassword);
    QByteArray m_serverPassword; // as the clerk typed it; kept for reconnects, never shown
    QString m_serverPasswordFor; // the server it was typed for
    bool m_following = false;
    bool m_requireBook = true;
    int m_busyTimeoutMs = kBusyTimeoutMs;
    int m_serverSilenceMs = kServerSilenceMs;
    std::unique_ptr<BookBackend> m_backend;

    friend class FileBook;
    friend class ServerBook;
};

} // namespace db
