#include "data/FileBook.h"

#include "data/Connection.h"
#include "data/FailureText.h"
#include "data/Schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>

#include <sqlite3.h>

#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace db {

namespace {

// An owned copy of one SQLite value (sqlite3_value_dup), freed with it.
class FileValue : public StoredValue
{
public:
    explicit FileValue(sqlite3_value *value) : m_value(value) {}
    ~FileValue() override { sqlite3_value_free(m_value); }
    sqlite3_value *value() const { return m_value; }

private:
    sqlite3_value *m_value;
};

// Most cells (postcodes, numbers) are ASCII, which always comes back from its UTF-16 form.
bool isAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (c & 0x80)
            return false;
    return true;
}

} // namespace

FileBook::~FileBook()
{
    close();
}

void FileBook::close()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void FileBook::check(int rc) const
{
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE)
        return;
    const QString text =
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw DbError(
        failures::databaseText(rc, text, m_connection.path(), m_db ? sqlite3_system_errno(m_db) : 0), rc);
}

int FileBook::waitWhileBusy(void *self, int attempt)
{
    auto *book = static_cast<FileBook *>(self);
    if (attempt == 0)
        book->m_busyClock.start();
    if (book->m_busyClock.elapsed() >= book->m_connection.m_busyTimeoutMs)
        return 0;
    // Short naps, with the windows painted in between, instead of one long blocking wait.
    static bool inHook = false;
    if (Connection::busyHook() && !inHook) {
        inHook = true;
        Connection::busyHook()();
        inHook = false;
    }
    QThread::msleep(25);
    return 1;
}

void FileBook::exec(const QString &sql)
{
    FileStatement st(*this, sql);
    while (st.step()) {
    }
}

void FileBook::open()
{
    if (m_db)
        return;
    const QString path = m_connection.path();
    sqlite3 *handle = nullptr;
    const QByteArray native = QDir::toNativeSeparators(path).toUtf8();
    // Read-write, never create: a missing file is an error, not a new empty database.
    const int rc =
        sqlite3_open_v2(native.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int code = handle ? sqlite3_extended_errcode(handle) : rc;
        QString text =
            handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc));
        const int systemErrno = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close_v2(handle);
        throw DbError(failures::databaseText(code, text, path, systemErrno), rc);
    }
    m_db = handle;
    sqlite3_extended_result_codes(m_db, 1);
    try {
        // The key goes in as a quoted SQL literal; it is never part of an error text.
        QString quoted = m_connection.m_password;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        exec(QStringLiteral("PRAGMA key = '%1'").arg(quoted));
        sqlite3_busy_handler(m_db, &FileBook::waitWhileBusy, this);
        // A wrong key or a foreign file only shows at the first read: check at once. A 0-byte
        // file would pass as an empty database, so the two tables must be there too.
        FileStatement tables(
            *this,
            QStringLiteral(
                "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('outrxx','inrxx')"));
        tables.step();
        if (tables.int64(0) < 2)
            throw DbError(QStringLiteral("数据文件 %1 中缺少 outrxx 或 inrxx 表，它不是本软件的数据文件。"
                                         "请确认它是本软件的 data.mdb，或从备份恢复数据。")
                              .arg(QDir::toNativeSeparators(path)));
        tables.reset();
        // A missing column would only show at the first add or save.
        requireColumns(m_connection);
        // A rollback journal, never WAL: a byte copy of the file is then always a whole database.
        exec(QStringLiteral("PRAGMA journal_mode = DELETE"));
        exec(QStringLiteral("PRAGMA synchronous = FULL"));
        // Keep decrypted pages of a big book in memory: rereads and searches skip the cipher.
        exec(QStringLiteral("PRAGMA cache_size = -32768"));
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

std::unique_ptr<StatementBackend> FileBook::prepare(const QString &sql)
{
    return std::make_unique<FileStatement>(*this, sql);
}

void FileBook::beginWrite()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void FileBook::commit()
{
    exec(QStringLiteral("COMMIT"));
}

void FileBook::rollbackQuietly()
{
    if (m_db)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

QString FileBook::readOnlyReason() const
{
    const QFileInfo file(m_connection.path());
    const QByteArray path = QFile::encodeName(file.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(file.absolutePath());
    if (::access(path.constData(), W_OK) != 0 || (m_db && sqlite3_db_readonly(m_db, "main") == 1))
        return QStringLiteral("数据库文件 %1 是只读的")
            .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
    // The rollback journal is created beside the file: a read-only folder refuses every write.
    if (::access(folder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("数据库文件所在的文件夹 %1 是只读的")
            .arg(QDir::toNativeSeparators(file.absolutePath()));
    return QString();
}

qint64 FileBook::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int FileBook::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

QString FileBook::kindWords() const
{
    return QStringLiteral("数据库文件");
}

QString FileBook::shownPlace() const
{
    return QDir::toNativeSeparators(m_connection.path());
}

bool FileBook::samePlace(const BookBackend &other) const
{
    const auto *file = dynamic_cast<const FileBook *>(&other);
    if (!file)
        return false;
    std::error_code ec;
    return std::filesystem::equivalent(QFile::encodeName(m_connection.path()).toStdString(),
                                       QFile::encodeName(file->m_connection.path()).toStdString(), ec) &&
           !ec;
}

QString FileBook::rowKey() const
{
    return QStringLiteral("rowid");
}

QString FileBook::keyedSelect(const QString &, const QString &, const QString &,
                              const QString &statement) const
{
    // The rowid in front of every column the table has, in the file's own order of rows.
    static const QRegularExpression star(QStringLiteral("^\\s*select\\s+\\*"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString sql = statement;
    return sql.replace(star, QStringLiteral("SELECT rowid, *"));
}

QString FileBook::nullSafeEquals() const
{
    return QStringLiteral("IS");
}

QStringList FileBook::presentColumns(const QString &table)
{
    QStringList present;
    FileStatement info(*this, QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
    while (info.step())
        present << info.text(1);
    return present;
}

void FileBook::keepWritesInMemory(bool keep)
{
    exec(keep ? QStringLiteral("PRAGMA cache_spill = OFF") : QStringLiteral("PRAGMA cache_spill = ON"));
}

QString FileBook::beginSnapshotSql() const
{
    return QStringLiteral("BEGIN");
}

FileStatement::FileStatement(FileBook &book, const QString &sql) : m_book(book)
{
    const QByteArray utf8 = sql.toUtf8();
    m_book.check(sqlite3_prepare_v2(m_book.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr));
}

FileStatement::~FileStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

void FileStatement::bind(int index, const QString &text)
{
    // SQLITE_TRANSIENT: SQLite copies the text, so the temporary UTF-16 buffer may go.
    m_book.check(sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT));
}

void FileStatement::bind(int index, qint64 value)
{
    m_book.check(sqlite3_bind_int64(m_stmt, index, value));
}

void FileStatement::bindNull(int index)
{
    m_book.check(sqlite3_bind_null(m_stmt, index));
}

void FileStatement::bindCell(int index, const Cell &cell)
{
    if (cell.kind == Cell::Kind::Null) {
        bindNull(index);
        return;
    }
    const int size = int(cell.bytes.size());
    if (cell.kind == Cell::Kind::Blob)
        m_book.check(sqlite3_bind_blob(m_stmt, index, cell.bytes.constData(), size, SQLITE_TRANSIENT));
    else
        m_book.check(sqlite3_bind_text(m_stmt, index, cell.bytes.constData(), size, SQLITE_TRANSIENT));
}

void FileStatement::bindStored(int index, const StoredValue &value)
{
    m_book.check(sqlite3_bind_value(m_stmt, index, static_cast<const FileValue &>(value).value()));
}

bool FileStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Reset releases the read lock at once, so another connection is not kept waiting.
    sqlite3_reset(m_stmt);
    m_book.check(rc);
    return false;
}

void FileStatement::reset()
{
    sqlite3_reset(m_stmt);
}

int FileStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString FileStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

QString FileStatement::text(int column) const
{
    const void *p = sqlite3_column_text16(m_stmt, column);
    if (!p)
        return QString();
    const int bytes = sqlite3_column_bytes16(m_stmt, column);
    return QString(reinterpret_cast<const QChar *>(p), bytes / 2);
}

qint64 FileStatement::int64(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

bool FileStatement::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Cell FileStatement::cell(int column) const
{
    Cell cell;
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

Cell::Kind FileStatement::shownText(int column, QString &text, StoredValuePtr *exact) const
{
    sqlite3_stmt *h = m_stmt;
    const int type = sqlite3_column_type(h, column);
    bool keep = type == SQLITE_FLOAT || type == SQLITE_BLOB;
    if (type == SQLITE_TEXT) {
        // The stored bytes before any conversion: text that is not valid UTF-8 does not come
        // back from its UTF-16 form, so it is kept as it is.
        const char *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(h, column));
        const QByteArray stored = QByteArray::fromRawData(utf8, sqlite3_column_bytes(h, column));
        const QString shown = QString::fromUtf8(stored);
        keep = !isAscii(stored) && shown.toUtf8() != stored;
        text.append(shown);
    } else if (type == SQLITE_BLOB) {
        // Shown as the text its bytes spell, as far as they do.
        text.append(QString::fromUtf8(static_cast<const char *>(sqlite3_column_blob(h, column)),
                                      sqlite3_column_bytes(h, column)));
    } else if (type != SQLITE_NULL) {
        const void *p = sqlite3_column_text16(h, column);
        if (p)
            text.append(reinterpret_cast<const QChar *>(p), sqlite3_column_bytes16(h, column) / 2);
    }
    if (keep) {
        sqlite3_value *copy = sqlite3_value_dup(sqlite3_column_value(h, column));
        if (!copy)
            throw DbError(QStringLiteral("内存不足，无法读取记录"));
        *exact = std::make_unique<FileValue>(copy);
    }
    switch (type) {
    case SQLITE_INTEGER:
        return Cell::Kind::Integer;
    case SQLITE_FLOAT:
        return Cell::Kind::Real;
    case SQLITE_TEXT:
        return Cell::Kind::Text;
    case SQLITE_BLOB:
        return Cell::Kind::Blob;
    default:
        return Cell::Kind::Null;
    }
}

} // namespace db
