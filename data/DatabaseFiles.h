#pragma once

// Backup and restore copies of the address database file data.mdb in the data folder (the folder
// of the database file in use, never the folder of the installed program), or of the book on a
// PostgreSQL server, which is backed up into a data.mdb file of the same kind and restored from one.
// Both write a temporary file beside the target and rename it into place once it is complete,
// so a failed copy never leaves a half-written file and never destroys the previous one.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace files {
class CheckedSaveFile;
}

namespace backup {

// A failed backup or restore. The text says why; it never contains the database key. A failure
// of the file system also carries the file, the system's error number and its own text.
class CopyError : public std::runtime_error
{
public:
    explicit CopyError(const QString &message, const QString &path = QString(), int code = 0,
                       const QString &systemText = QString())
        : std::runtime_error(message.toStdString()), m_path(path), m_systemText(systemText), m_code(code)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    QString path() const { return m_path; }
    int code() const { return m_code; }
    QString systemText() const { return m_systemText; }

private:
    QString m_path, m_systemText;
    int m_code;
};

// A checked copy of a chosen backup beside data.mdb, waiting to replace the book; what a clerk is
// asked about before it does. The copy is removed when the object goes without replacing.
class RestoreCopy
{
public:
    RestoreCopy();
    RestoreCopy(RestoreCopy &&) noexcept;
    RestoreCopy &operator=(RestoreCopy &&) noexcept;
    ~RestoreCopy();

    QString source;             // the chosen file
    QDateTime sourceModified;   // its last change
    int recipients = 0;         // recipients in it
    int currentRecipients = -1; // recipients in data.mdb now; -1 when it cannot be read
    QString server;             // the server the book is on (as shown, no password); empty: data.mdb
    int senders = 0;            // sender rows in it
    int currentSenders = 0;     // sender rows on the server now

private:
    friend class DatabaseFiles;
    std::unique_ptr<files::CheckedSaveFile> m_temp;
};

class DatabaseFiles
{
public:
    explicit DatabaseFiles(const QString &dataFolder = QString()) : m_folder(dataFolder) {}

    void setDataFolder(const QString &folder) { m_folder = folder; }
    QString dataFolder() const { return m_folder; }
    // The book on this server (a libpq URL) instead of data.mdb; empty: data.mdb.
    void setServer(const QString &url) { m_server = url; }
    QString server() const { return m_server; }
    bool onServer() const { return !m_server.isEmpty(); }
    // <data folder>/data.mdb
    QString databasePath() const;

    // The file a backup under the chosen name goes to: the name with ".bak" appended, always.
    static QString backupPath(const QString &chosenName);

    // Copies data.mdb byte for byte to backupPath(chosenName), replacing an existing file.
    // The copy is read under a shared lock of the database, so it is a whole database even
    // while other connections are open. On a server, the book is read in one snapshot into a new
    // data.mdb of that name. Throws CopyError.
    void backup(const QString &chosenName) const;

    // Throws CopyError unless the file opens with the database password, holds the tables
    // outrxx and inrxx with all their named columns and passes SQLite's integrity check. The
    // message names shownAs (the file the clerk chose) instead of path when it is given.
    static void checkDatabase(const QString &path, const QString &shownAs = QString());

    // The first half of a restore: copies source byte for byte to a temporary file in the data
    // folder (the system's temporary folder for a server), syncs and checks it, and counts the
    // recipients of both books. data.mdb is not touched. Throws CopyError.
    RestoreCopy prepareRestore(const QString &source) const;

    // The second half: beforeReplace runs (the caller closes its connection there), then the
    // checked copy becomes the book. Into a data.mdb that opens as a database the copy is written
    // with SQLite's backup API under an exclusive lock, so other copies of the program that have
    // it open read the restored book at their next read and write into it, and a crash half-way
    // leaves a journal that gives the old book back. Only a data.mdb that is missing or no
    // usable database is replaced by renaming. On failure data.mdb is left as it was.
    // On a server, every row of both tables is replaced by the copy's in one transaction that
    // the other desks are told of, and beforeReplace does not run: the book stays open for all.
    // Throws CopyError.
    void replace(RestoreCopy &copy, const std::function<void()> &beforeReplace = {}) const;

    // prepareRestore() and replace() without a question in between.
    void restore(const QString &source, const std::function<void()> &beforeReplace = {}) const;

    // For tests: runs before every block a copy writes; returning false makes that write fail.
    using WriteHook = std::function<bool(qint64 offset, qint64 size)>;
    void setWriteHook(WriteHook hook) { m_writeHook = std::move(hook); }

    static constexpr qint64 kBlockSize = 64 * 1024;

private:
    void backupServer(const QString &target) const;
    void replaceOnServer(RestoreCopy &copy) const;

    QString m_folder;
    QString m_server;
    WriteHook m_writeHook;
};

} // namespace backup
