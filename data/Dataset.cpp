#include "data/Dataset.h"

#include "data/Backend.h"
#include "data/Schema.h"

#include <algorithm>

#include "data/DataFolder.h"
#include "data/FailureText.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <unistd.h>

#include <climits>

namespace db {

Dataset::Dataset(QObject *parent) : QObject(parent) {}

void Dataset::setConnection(Connection *connection)
{
    if (m_connection)
        disconnect(m_connection, nullptr, this, nullptr);
    m_connection = connection;
    if (m_connection)
        connect(m_connection, &Connection::aboutToClose, this, &Dataset::close);
}

void Dataset::setSql(const QString &sql, const QStringList &params)
{
    if (isActive())
        close();
    setSqlText(sql, params);
}

namespace {

// "select * from <table>" at the start of a statement: the table is captured, what follows it
// (a WHERE clause, or nothing) starts at capturedEnd().
QRegularExpressionMatch selectFromTable(const QString &sql)
{
    static const QRegularExpression shape(QStringLiteral("^\\s*select\\s+\\*\\s+from\\s+([\\w\\p{L}]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    return shape.match(sql);
}

} // namespace

void Dataset::setSqlText(const QString &sql, const QStringList &params)
{
    const auto match = selectFromTable(sql);
    m_sql = sql;
    m_params = params;
    m_table = match.hasMatch() ? match.captured(1) : QString();
}

void Dataset::requireActive() const
{
    if (!isActive())
        throw DbError(QStringLiteral("数据集已关闭，无法执行此操作"));
}

void Dataset::requireEditing() const
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw DbError(QStringLiteral("数据集不在编辑或插入状态"));
}

void Dataset::open()
{
    if (isActive())
        return;
    if (!m_connection)
        throw DbError(QStringLiteral("数据集没有连接"));
    if (m_table.isEmpty())
        throw DbError(QStringLiteral("不支持的查询语句: %1").arg(m_sql));
    m_connection->open();
    load();
    m_state = State::Browse;
    m_current = m_rowids.empty() ? -1 : 0;
    m_eof = m_rowids.empty();
    emit reset();
    emit currentChanged(m_current);
}

void Dataset::readCells(Statement &st, int first, int count, RowCells &row)
{
    for (int c = first; c < first + count; ++c) {
        ValuePtr exact;
        const Cell::Kind kind = st.shownText(c, row.text, &exact);
        if (exact)
            row.exact.emplace_back(c - first, std::move(exact));
        row.ends.push_back(quint32(row.text.size()));
        row.types.push_back(quint8(kind));
    }
}

void Dataset::load()
{
    // The statement reads "select * from t ..."; asking for the row's key in front lets edits
    // find their row again without any key column in the table.
    const QString rest = m_sql.mid(selectFromTable(m_sql).capturedEnd());
    const QString sql = m_connection->book().keyedSelect(quotedTable(), quotedColumns(), rest, m_sql);
    Statement st(*m_connection, sql);
    for (int i = 0; i < m_params.size(); ++i)
        st.bind(i + 1, m_params.at(i));
    st.readRowByRow();

    QStringList fields;
    for (int c = 1; c < st.columnCount(); ++c)
        fields << st.columnName(c);
    const int n = fields.size();

    std::vector<qint64> rowids;
    std::vector<QString> texts;
    RowCells cells;
    std::map<std::pair<qint64, int>, ValuePtr> exact;
    while (st.step()) {
        const qint64 rowid = st.int64(0);
        rowids.push_back(rowid);
        cells.text.clear();
        readCells(st, 1, n, cells);
        texts.emplace_back(cells.text.constData(), cells.text.size());
        for (auto &[column, value] : cells.exact)
            exact.emplace(std::make_pair(rowid, column), std::move(value));
        cells.exact.clear();
    }
    // Everything was read: only now do the rows held change.
    emit aboutToReset();
    m_fields = fields;
    m_rowids.swap(rowids);
    m_rowText.swap(texts);
    m_ends.swap(cells.ends);
    m_types.swap(cells.types);
    m_exact.swap(exact);
}

QString Dataset::quotedColumns() const
{
    QStringList names = m_fields;
    if (names.isEmpty())
        names = tableColumns(m_table);
    for (QString &f : names)
        f = QLatin1Char('"') + f.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
    return names.join(QLatin1Char(','));
}

bool Dataset::readRow(qint64 rowid, RowCells &row)
{
    Statement st(*m_connection, QStringLiteral("SELECT %1 FROM %2 WHERE %3=?")
                                    .arg(quotedColumns(), quotedTable(), m_connection->rowKey()));
    st.bind(1, rowid);
    if (!st.step())
        return false;
    row = RowCells();
    readCells(st, 0, fieldCount(), row);
    return true;
}

void Dataset::keepExact(qint64 rowid, RowCells &row)
{
    for (auto &[column, value] : row.exact)
        m_exact[std::make_pair(rowid, column)] = std::move(value);
    row.exact.clear();
}

void Dataset::dropExact(qint64 rowid)
{
    m_exact.erase(m_exact.lower_bound({rowid, 0}), m_exact.upper_bound({rowid, INT_MAX}));
}

QString Dataset::quotedTable() const
{
    return QLatin1Char('"') + QString(m_table).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

QString Dataset::sameRowCondition() const
{
    // Compared with the values exactly as they were read, each bound with its own storage class:
    // no text round trip that a REAL, a BLOB or bytes of another encoding would not survive.
    const QString same =
        QStringLiteral(" AND \"%1\" ") + m_connection->book().nullSafeEquals() + QStringLiteral(" ?");
    QString sql = m_connection->rowKey() + QStringLiteral("=?");
    for (const QString &f : m_fields)
        sql += same.arg(QString(f).replace(QLatin1Char('"'), QLatin1String("\"\"")));
    return sql;
}

int Dataset::bindSameRow(Statement &st, int first, int row) const
{
    const qint64 rowid = m_rowids[size_t(row)];
    st.bind(first++, rowid);
    const size_t base = size_t(row) * size_t(fieldCount());
    for (int c = 0; c < fieldCount(); ++c, ++first) {
        const auto exact = m_exact.find({rowid, c});
        if (exact != m_exact.end()) {
            st.bindStored(first, *exact->second);
            continue;
        }
        switch (Cell::Kind(m_types[base + size_t(c)])) {
        case Cell::Kind::Null:
            st.bindNull(first);
            break;
        case Cell::Kind::Integer:
            st.bind(first, value(row, c).toLongLong()); // SQLite writes every integer exactly
            break;
        default:
            st.bind(first, value(row, c));
            break;
        }
    }
    return first;
}

bool Dataset::isNull(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return true;
    return Cell::Kind(m_types[size_t(row) * size_t(fieldCount()) + size_t(column)]) == Cell::Kind::Null;
}

void Dataset::refuseChangedRow()
{
    cancel();
    refresh();
    throw RowChangedError();
}

void Dataset::refresh()
{
    requireActive();
    cancel();
    const qint64 rowid = m_current >= 0 && m_current < recordCount() ? m_rowids[size_t(m_current)] : -1;
    const int oldRow = m_current;
    load();
    int row = rowid >= 0 ? rowOfRowId(rowid) : -1;
    if (row < 0 && !m_rowids.empty())
        row = std::clamp(oldRow, 0, recordCount() - 1);
    m_current = row;
    m_eof = m_rowids.empty();
    emit reset();
    emit currentChanged(m_current);
}

void Dataset::requery(const QString &sql, const QStringList &params)
{
    if (!isActive()) {
        setSql(sql, params);
        open();
        return;
    }
    cancel();
    const QString oldSql = m_sql, oldTable = m_table;
    const QStringList oldParams = m_params;
    setSqlText(sql, params);
    try {
        if (m_table.isEmpty())
            throw DbError(QStringLiteral("不支持的查询语句: %1").arg(m_sql));
        m_connection->open();
        load();
    } catch (...) {
        m_sql = oldSql;
        m_table = oldTable;
        m_params = oldParams;
        throw;
    }
    m_current = m_rowids.empty() ? -1 : 0;
    m_eof = m_rowids.empty();
    emit reset();
    emit currentChanged(m_current);
}

void Dataset::close()
{
    if (!isActive())
        return;
    emit aboutToReset();
    m_state = State::Inactive;
    m_rowids.clear();
    m_rowids.shrink_to_fit();
    m_rowText.clear();
    m_rowText.shrink_to_fit();
    m_ends.clear();
    m_ends.shrink_to_fit();
    m_types.clear();
    m_types.shrink_to_fit();
    m_exact.clear();
    m_fields.clear();
    m_buffer.clear();
    m_modified.clear();
    m_current = -1;
    m_eof = true;
    emit reset();
    emit currentChanged(-1);
}

int Dataset::recNo() const
{
    if (m_state == State::Insert || m_current < 0)
        return -1;
    return m_current + 1;
}

void Dataset::setCurrent(int row, bool atEof)
{
    const bool changed = row != m_current;
    m_current = row;
    m_eof = atEof;
    if (changed)
        emit currentChanged(row);
}

void Dataset::setCurrentRow(int row)
{
    requireActive();
    if (row < 0 || row >= recordCount())
        return;
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    setCurrent(row, false);
}

void Dataset::first()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    setCurrent(m_rowids.empty() ? -1 : 0, m_rowids.empty());
}

void Dataset::next()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (m_current + 1 < recordCount())
        setCurrent(m_current + 1, false);
    else
        m_eof = true; // stays on the last row, past it
}

void Dataset::last()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    setCurrent(recordCount() - 1, m_rowids.empty());
}

QString Dataset::value(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return QString();
    return valueView(row, column).toString();
}

QStringView Dataset::valueView(int row, int column) const
{
    if (row < 0 || row >= recordCount() || column < 0 || column >= fieldCount())
        return QStringView();
    const size_t base = size_t(row) * size_t(fieldCount());
    const quint32 begin = column == 0 ? 0 : m_ends[base + column - 1];
    const quint32 end = m_ends[base + column];
    return QStringView(m_rowText[row]).mid(qsizetype(begin), qsizetype(end - begin));
}

int Dataset::rowOfRowId(qint64 rowid) const
{
    for (size_t i = 0; i < m_rowids.size(); ++i)
        if (m_rowids[i] == rowid)
            return int(i);
    return -1;
}

QString Dataset::fieldText(const QString &name) const
{
    const int column = fieldIndex(name);
    if (column < 0)
        return QString();
    if (m_state == State::Edit || m_state == State::Insert)
        return m_buffer.value(column);
    return value(m_current, column);
}

void Dataset::setFieldText(const QString &name, const QString &text)
{
    requireEditing();
    const int column = fieldIndex(name);
    if (column < 0)
        throw DbError(QStringLiteral("字段不存在: %1").arg(name));
    m_buffer[column] = text;
    m_modified[size_t(column)] = true;
}

void Dataset::edit()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_rowids.empty() || m_current < 0) {
        append();
        return;
    }
    m_buffer.clear();
    for (int c = 0; c < fieldCount(); ++c)
        m_buffer << value(m_current, c);
    m_modified.assign(size_t(fieldCount()), false);
    m_state = State::Edit;
}

void Dataset::append()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    m_buffer.clear();
    for (int c = 0; c < fieldCount(); ++c)
        m_buffer << QString();
    m_modified.assign(size_t(fieldCount()), false);
    m_state = State::Insert;
}

void Dataset::cancel()
{
    const bool wasEditing = m_state == State::Edit || m_state == State::Insert;
    if (wasEditing)
        m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    if (wasEditing && !m_pendingChanges.empty())
        QMetaObject::invokeMethod(this, &Dataset::applyPendingChanges, Qt::QueuedConnection);
}

namespace {

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed: the write and the reading back of
// the row it wrote see no other writer in between.
class WriteTransaction
{
public:
    explicit WriteTransaction(Connection &connection) : m_connection(connection)
    {
        m_connection.beginWrite();
    }
    ~WriteTransaction()
    {
        if (!m_done)
            m_connection.rollbackQuietly();
    }
    void commit()
    {
        m_connection.commit();
        m_done = true;
    }

private:
    Connection &m_connection;
    bool m_done = false;
};

QString quoteName(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

void Dataset::post()
{
    requireEditing();
    QStringList columns;
    QStringList values;
    for (int c = 0; c < fieldCount(); ++c) {
        if (m_modified[size_t(c)]) {
            columns << m_fields.at(c);
            values << m_buffer.at(c);
        }
    }
    // Every value written fits a spreadsheet cell, so the book can always be exported. The row's
    // name (typed or not) names whose value it is.
    if (std::any_of(values.cbegin(), values.cend(),
                    [](const QString &v) { return v.size() > kMaxFieldLength; })) {
        QStringList named = columns, namedValues = values;
        for (const char *name : {"收件人姓名", "寄件人姓名"}) {
            const int at = m_fields.indexOf(QString::fromUtf8(name));
            if (at >= 0 && !named.contains(m_fields.at(at))) {
                named.prepend(m_fields.at(at));
                namedValues.prepend(m_buffer.at(at).left(kMaxFieldLength));
            }
        }
        throw DbError(overLongField(m_table, named, namedValues) + QStringLiteral("，没有保存。"));
    }

    RowCells cells;

    if (m_state == State::Insert) {
        QString sql;
        if (columns.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quotedTable());
        } else {
            QStringList names, marks;
            for (const QString &c : columns) {
                names << quoteName(c);
                marks << QStringLiteral("?");
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quotedTable(), names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        }
        const bool returnsKey = m_connection->book().insertReturnsKey();
        if (returnsKey)
            sql += QStringLiteral(" RETURNING ") + m_connection->rowKey();
        WriteTransaction transaction(*m_connection);
        qint64 rowid = 0;
        {
            Statement st(*m_connection, sql);
            for (int i = 0; i < values.size(); ++i)
                st.bind(i + 1, values.at(i));
            const bool returned = st.step();
            rowid = returnsKey ? (returned ? st.int64(0) : 0) : m_connection->lastInsertRowId();
        }
        // The row as the file holds it (defaults, NULLs), so a later modify compares right.
        if (!readRow(rowid, cells))
            throw DbError(QStringLiteral("新增的记录读不回来"));
        m_connection->announceChange(m_table, 'I', rowid);
        transaction.commit();

        const int row = recordCount();
        emit rowAboutToBeInserted(row);
        m_rowids.push_back(rowid);
        m_rowText.push_back(cells.text);
        m_ends.insert(m_ends.end(), cells.ends.begin(), cells.ends.end());
        m_types.insert(m_types.end(), cells.types.begin(), cells.types.end());
        dropExact(rowid);
        keepExact(rowid, cells);
        m_state = State::Browse;
        m_buffer.clear();
        m_modified.clear();
        if (!m_pendingChanges.empty())
            QMetaObject::invokeMethod(this, &Dataset::applyPendingChanges, Qt::QueuedConnection);
        emit rowInserted(row);
        m_current = -2; // force the notification even when the row number is unchanged
        setCurrent(row, false);
        return;
    }

    // Edit: write the columns that were set, to the row it was started on, and only while that
    // row still holds what was read.
    const int row = m_current;
    if (!columns.isEmpty()) {
        QStringList sets;
        for (const QString &c : columns)
            sets << quoteName(c) + QStringLiteral("=?");
        WriteTransaction transaction(*m_connection);
        {
            Statement st(*m_connection,
                         QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                             .arg(quotedTable(), sets.join(QLatin1Char(',')), sameRowCondition()));
            int i = 1;
            for (const QString &v : values)
                st.bind(i++, v);
            bindSameRow(st, i, row);
            st.step();
        }
        if (m_connection->changes() == 0)
            refuseChangedRow();
        const qint64 rowid = m_rowids[size_t(row)];
        if (!readRow(rowid, cells))
            refuseChangedRow();
        m_connection->announceChange(m_table, 'U', rowid);
        transaction.commit();
        const size_t base = size_t(row) * size_t(fieldCount());
        std::copy(cells.ends.begin(), cells.ends.end(), m_ends.begin() + ptrdiff_t(base));
        std::copy(cells.types.begin(), cells.types.end(), m_types.begin() + ptrdiff_t(base));
        m_rowText[size_t(row)] = cells.text;
        dropExact(rowid);
        keepExact(rowid, cells);
    }
    m_state = State::Browse;
    m_buffer.clear();
    m_modified.clear();
    emit rowChanged(row);
    if (!m_pendingChanges.empty())
        QMetaObject::invokeMethod(this, &Dataset::applyPendingChanges, Qt::QueuedConnection);
}

void Dataset::deleteCurrent()
{
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        cancel();
    if (m_current < 0)
        throw DbError(QStringLiteral("没有可删除的记录"));
    const int row = m_current;
    {
        WriteTransaction transaction(*m_connection);
        {
            Statement st(*m_connection,
                         QStringLiteral("DELETE FROM %1 WHERE %2").arg(quotedTable(), sameRowCondition()));
            bindSameRow(st, 1, row);
            st.step();
        }
        if (m_connection->changes() == 0)
            refuseChangedRow();
        m_connection->announceChange(m_table, 'D', m_rowids[size_t(row)]);
        transaction.commit();
    }

    removeRow(row);
}

void Dataset::removeRow(int row)
{
    const size_t n = size_t(fieldCount());
    dropExact(m_rowids[size_t(row)]);
    emit rowAboutToBeRemoved(row);
    m_rowids.erase(m_rowids.begin() + row);
    m_rowText.erase(m_rowText.begin() + row);
    m_ends.erase(m_ends.begin() + ptrdiff_t(size_t(row) * n),
                 m_ends.begin() + ptrdiff_t(size_t(row + 1) * n));
    m_types.erase(m_types.begin() + ptrdiff_t(size_t(row) * n),
                  m_types.begin() + ptrdiff_t(size_t(row + 1) * n));
    // The same row, one place up, before anyone hears of the removal and asks.
    const bool above = m_current > row;
    if (above)
        m_current -= 1;
    emit rowRemoved(row);
    if (!above && m_current == row) {
        // The next row (or the new last row) becomes current.
        const int newCurrent = m_rowids.empty() ? -1 : std::min(row, recordCount() - 1);
        m_current = -2;
        setCurrent(newCurrent, m_rowids.empty());
    }
}

void Dataset::setFollowChanges(bool follow)
{
    if (follow == m_following || !m_connection)
        return;
    m_following = follow;
    if (!follow) {
        disconnect(m_connection, &Connection::changesAnnounced, this, nullptr);
        disconnect(m_connection, &Connection::reconnected, this, nullptr);
        return;
    }
    connect(m_connection, &Connection::changesAnnounced, this,
            [this](const QString &table, char kind, qint64 key) {
                if (table == m_table)
                    applyChange(kind, key);
            });
    // What was announced while the connection was down is lost: read everything again.
    connect(m_connection, &Connection::reconnected, this, [this] { applyChange('*', 0); });
    m_connection->followChanges();
}

void Dataset::applyPendingChanges()
{
    std::vector<std::pair<char, qint64>> pending;
    pending.swap(m_pendingChanges);
    for (const auto &[kind, key] : pending)
        applyChange(kind, key);
}

void Dataset::applyChange(char kind, qint64 key)
{
    if (!isActive() || !m_connection)
        return;
    if (m_state == State::Edit || m_state == State::Insert) {
        m_pendingChanges.emplace_back(kind, key);
        return;
    }
    try {
        if (kind == '*') {
            m_pendingChanges.clear();
            refresh();
            return;
        }
        // The row through this dataset's own condition: a search shows it only when it matches.
        static const QRegularExpression where(QStringLiteral("^\\s*where\\s+"),
                                              QRegularExpression::CaseInsensitiveOption);
        const QString rest = m_sql.mid(selectFromTable(m_sql).capturedEnd());
        const auto whereMatch = where.match(rest);
        const bool hasCondition = whereMatch.hasMatch();
        const QString condition = rest.mid(whereMatch.capturedEnd());
        RowCells cells;
        bool found = false;
        // The key is bound after the condition's own parameters.
        QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE ").arg(quotedColumns(), quotedTable());
        if (hasCondition)
            sql += QStringLiteral("(%1) AND ").arg(condition);
        sql += m_connection->rowKey() + QStringLiteral("=?");
        {
            Statement st(*m_connection, sql);
            int i = 1;
            for (const QString &p : m_params)
                st.bind(i++, p);
            st.bind(i, key);
            if (st.step()) {
                readCells(st, 0, fieldCount(), cells);
                found = true;
            }
        }
        const int row = rowOfRowId(key);
        const size_t n = size_t(fieldCount());
        if (found && row >= 0) {
            std::copy(cells.ends.begin(), cells.ends.end(), m_ends.begin() + ptrdiff_t(size_t(row) * n));
            std::copy(cells.types.begin(), cells.types.end(), m_types.begin() + ptrdiff_t(size_t(row) * n));
            m_rowText[size_t(row)] = cells.text;
            dropExact(key);
            keepExact(key, cells);
            emit rowChanged(row);
        } else if (found) {
            const int at = recordCount();
            emit rowAboutToBeInserted(at);
            m_rowids.push_back(key);
            m_rowText.push_back(cells.text);
            m_ends.insert(m_ends.end(), cells.ends.begin(), cells.ends.end());
            m_types.insert(m_types.end(), cells.types.begin(), cells.types.end());
            keepExact(key, cells);
            emit rowInserted(at);
            if (m_current < 0)
                setCurrent(0, false);
        } else if (row >= 0) {
            removeRow(row);
        }
    } catch (const DbError &e) {
        emit readFailed(e.message());
    }
}

// ---------------------------------------------------------------------------------------------

void runOpenSequence(Connection &connection, Dataset &senderQuery, Dataset &recipientQuery,
                     bool closeConnectionFirst)
{
    if (closeConnectionFirst && senderQuery.isActive() && recipientQuery.isActive() &&
        senderQuery.connection() == &connection && recipientQuery.connection() == &connection) {
        // The rows shown stay until the file's rows have been read again: a file another program
        // holds leaves the list, its counters and the sender as they were.
        connection.reopen(connectionPath());
        senderQuery.requery(QStringLiteral("select * from outrxx"));
        recipientQuery.requery(QStringLiteral("select * from inrxx"));
        return;
    }
    if (closeConnectionFirst)
        connection.close();
    senderQuery.close();
    recipientQuery.close();
    connection.setPath(connectionPath());
    senderQuery.setConnection(&connection);
    recipientQuery.setConnection(&connection);
    senderQuery.setSql(QStringLiteral("select * from outrxx"));
    recipientQuery.setSql(QStringLiteral("select * from inrxx"));
    senderQuery.open();
    recipientQuery.open();
    connection.open();
}

} // namespace db
