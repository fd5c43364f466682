#pragma once

// A whole address book moved from one place to another, a database file or a server, either way:
// every row of both tables in key order, each cell as it is (a NULL stays NULL, an empty text
// stays empty). Used to move a book onto a server and back, and for backup and restore on a
// server.

#include "data/DbError.h"
#include "data/Statement.h"

#include <QString>

#include <functional>

namespace db {

class Connection;

struct BookCounts
{
    int senders = 0;    // rows of outrxx
    int recipients = 0; // rows of inrxx
};

// The copy was refused: the target already holds recipients.
class TargetNotEmptyError : public DbError
{
public:
    TargetNotEmptyError(const QString &message, int recipients) : DbError(message), m_recipients(recipients)
    {
    }
    int recipients() const { return m_recipients; }

private:
    int m_recipients;
};

// The copy was stopped through its progress function; the target is as it was.
class CopyStoppedError : public DbError
{
public:
    using DbError::DbError;
};

// The copy was refused before anything was written: the target, a server, cannot hold some of the
// source's values as they are. The message names each row and field.
class ValuesNotHeldError : public DbError
{
public:
    using DbError::DbError;
};

class BookCopy
{
public:
    enum class Mode {
        IntoEmpty, // a target that holds recipients is refused
        Append,    // the recipients go after the target's own
        Replace,   // every row of the target goes; the source's take their place
    };
    struct Result
    {
        BookCounts copied;             // rows written into the target
        BookCounts replaced;           // rows the target lost (Replace)
        bool keptTargetSender = false; // the source's sender rows were left out: the target had its own
    };

    // Called after every batch of rows with the rows written so far; returning false stops the
    // copy (CopyStoppedError) with nothing written.
    using Progress = std::function<bool(qint64 rows)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

    static BookCounts count(Connection &connection);

    // From one open book into another. The source is read in one read-only transaction (on a
    // server a REPEATABLE READ snapshot), the target written in one write transaction that keeps
    // other writers out (BEGIN IMMEDIATE; on a server both tables locked) and, on a server,
    // announces the change to the other desks. The target's sender rows stay when it has any
    // (keptTargetSender says whether the source's were left out for them), except in Replace.
    // Every value arrives byte for byte: a text as its bytes, a BLOB as a BLOB into a file, a number
    // as its exact digits (the book's columns are text). A server's text columns hold only UTF-8
    // without NUL: a source holding a BLOB, a NUL or text in another encoding is refused before
    // anything is written (ValuesNotHeldError naming every such row and field).
    // On failure the target is as it was. Throws DbError (TargetNotEmptyError, CopyStoppedError,
    // ValuesNotHeldError).
    Result copy(Connection &source, Connection &target, Mode mode);

    // Into a new database file at path: built under a temporary name beside it and given the
    // name only once the copy has committed and the file is synced, so a failure leaves no file.
    // An existing file at path is replaced when replaceExisting, else refused. Throws DbError.
    Result copyToNewFile(Connection &source, const QString &path, bool replaceExisting);

    // Rows written in one statement.
    static constexpr int kBatchRows = 100;
    // How long a server may stay silent during a copy before it is given up.
    static constexpr int kBulkSilenceMs = 60000;

    // At most this many values are named when a copy is refused; the rest are counted.
    static constexpr int kNamedValues = 30;

private:
    // The values of source that target cannot hold, named by row and field, at most
    // kNamedValues of them, the rest counted in *more.
    static QStringList valuesNotHeld(Connection &source, Connection &target, const QString &table, int *more);
    qint64 copyTable(Connection &source, Connection &target, const QString &table, qint64 written);

    Progress m_progress;
};

} // namespace db
