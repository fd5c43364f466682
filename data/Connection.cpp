#include "data/Connection.h"

#include "data/Backend.h"
#include "data/FileBook.h"

#include <QDir>
#include <QRegularExpression>

namespace db {

bool isServerUrl(const QString &place)
{
    return place.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           place.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString shownServer(const QString &url)
{
    QString shown = url.trimmed();
    // postgresql://user:password@host/... : the password goes, the user stays. libpq reads user
    // and password up to an "@" before the first "/"; with more than one "@" (a password holding
    // one) everything up to the last goes, so no piece of the password is left in the host.
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        const qsizetype start = scheme + 3;
        const qsizetype slash = shown.indexOf(QLatin1Char('/'), start);
        const QString authority = shown.mid(start, slash < 0 ? -1 : slash - start);
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QString user = authority.left(at)
                                     .section(QLatin1Char(':'), 0, 0)
                                     .section(QLatin1Char('@'), 0, 0)
                                     .section(QLatin1Char('?'), 0, 0);
            shown.replace(start, at + 1, user.isEmpty() ? QString() : user + QLatin1Char('@'));
        }
    }
    static const QRegularExpression passwordParameter(QStringLiteral("([?&])password=[^&]*&?"),
                                                      QRegularExpression::CaseInsensitiveOption);
    shown.replace(passwordParameter, QStringLiteral("\\1"));
    if (shown.endsWith(QLatin1Char('?')) || shown.endsWith(QLatin1Char('&')))
        shown.chop(1);
    return shown;
}

Connection::Connection(QObject *parent) : QObject(parent) {}

Connection::~Connection() = default;

void Connection::setPath(const QString &path)
{
    m_path = path;
    // A closed connection's next book is of the kind its new path names.
    if (!isOpen())
        m_backend.reset();
}

BookBackend &Connection::book()
{
    if (!m_backend)
        m_backend = makeBackend(*this);
    return *m_backend;
}

bool Connection::isOpen() const
{
    return m_backend && m_backend->isOpen();
}

QString Connection::shownPath() const
{
    return isServerUrl(m_path) ? shownServer(m_path) : QDir::toNativeSeparators(m_path);
}

QString Connection::rowKey() const
{
    return book().rowKey();
}

QString Connection::kindWords() const
{
    return book().kindWords();
}

bool Connection::followsOtherDesks() const
{
    return book().followsOtherDesks();
}

sqlite3 *Connection::handle() const
{
    const auto *file = dynamic_cast<const FileBook *>(m_backend.get());
    return file ? file->handle() : nullptr;
}

Connection::BusyHook &Connection::busyHook()
{
    static BusyHook hook;
    return hook;
}

void Connection::setBusyHook(BusyHook hook)
{
    busyHook() = std::move(hook);
}

Connection::PasswordPrompt &Connection::passwordPrompt()
{
    static PasswordPrompt prompt;
    return prompt;
}

void Connection::setPasswordPrompt(PasswordPrompt prompt)
{
    passwordPrompt() = std::move(prompt);
}

void Connection::open()
{
    if (isOpen())
        return;
    book().open();
}

void Connection::reopen(const QString &path)
{
    std::unique_ptr<BookBackend> old = std::move(m_backend);
    const QString oldPath = m_path;
    m_path = path;
    try {
        m_backend = makeBackend(*this);
        m_backend->open();
    } catch (...) {
        m_backend = std::move(old);
        m_path = oldPath;
        throw;
    }
    old.reset(); // only now is the old handle closed
}

void Connection::close()
{
    if (!isOpen())
        return;
    emit aboutToClose();
    m_backend->close();
}

void Connection::exec(const QString &sql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    Statement st(*this, sql);
    while (st.step()) {
    }
}

void Connection::beginWrite()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    m_backend->beginWrite();
}

void Connection::commit()
{
    if (!isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    m_backend->commit();
}

void Connection::rollbackQuietly()
{
    if (m_backend)
        m_backend->rollbackQuietly();
}

void Connection::announceChange(const QString &table, char kind, qint64 key)
{
    if (isOpen())
        m_backend->announceChange(table, kind, key);
}

void Connection::followChanges()
{
    if (m_following)
        return;
    m_following = true;
    if (isOpen())
        m_backend->followChanges();
}

QString Connection::readOnlyReason() const
{
    return book().readOnlyReason();
}

qint64 Connection::lastInsertRowId() const
{
    return m_backend ? m_backend->lastInsertRowId() : 0;
}

int Connection::changes() const
{
    return m_backend ? m_backend->changes() : 0;
}

} // namespace db
