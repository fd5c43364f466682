#include "data/Statement.h"

#include "data/Backend.h"
#include "data/Connection.h"
#include "data/FileBook.h"

namespace db {

Statement::Statement(Connection &connection, const QString &sql)
{
    if (!connection.isOpen())
        throw DbError(QStringLiteral("数据库连接未打开"));
    m_backend = connection.book().prepare(sql);
}

Statement::~Statement() = default;

void Statement::bind(int index, const QString &text)
{
    m_backend->bind(index, text);
}

void Statement::bind(int index, qint64 value)
{
    m_backend->bind(index, value);
}

void Statement::bindNull(int index)
{
    m_backend->bindNull(index);
}

void Statement::bindCell(int index, const Cell &cell)
{
    m_backend->bindCell(index, cell);
}

void Statement::bindStored(int index, const StoredValue &value)
{
    m_backend->bindStored(index, value);
}

bool Statement::step()
{
    return m_backend->step();
}

void Statement::reset()
{
    m_backend->reset();
}

void Statement::readRowByRow()
{
    m_backend->readRowByRow();
}

int Statement::columnCount() const
{
    return m_backend->columnCount();
}

QString Statement::columnName(int column) const
{
    return m_backend->columnName(column);
}

QString Statement::text(int column) const
{
    return m_backend->text(column);
}

qint64 Statement::int64(int column) const
{
    return m_backend->int64(column);
}

bool Statement::isNull(int column) const
{
    return m_backend->isNull(column);
}

Cell Statement::cell(int column) const
{
    return m_backend->cell(column);
}

Cell::Kind Statement::shownText(int column, QString &text, std::unique_ptr<StoredValue> *exact) const
{
    return m_backend->shownText(column, text, exact);
}

sqlite3_stmt *Statement::handle() const
{
    const auto *file = dynamic_cast<const FileStatement *>(m_backend.get());
    return file ? file->handle() : nullptr;
}

} // namespace db
