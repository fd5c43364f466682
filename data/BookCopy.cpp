#include "data/BookCopy.h"

#include "data/Backend.h"
#include "data/CheckedSaveFile.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace db {

namespace {

// Rows read from the source in one statement: a server sends a statement's rows whole.
constexpr int kReadRows = 2000;

bool samePlace(Connection &a, Connection &b)
{
    return a.book().samePlace(b.book());
}

// "数据库服务器 <url>" or "数据库文件 <path>", for messages.
QString placeWords(const Connection &c)
{
    return c.kindWords() + QLatin1Char(' ') + c.shownPath();
}

QString quotedColumns(const QString &table)
{
    QStringList quoted;
    for (const QString &column : tableColumns(table))
        quoted << QLatin1Char('"') + column + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

QString insertSql(const QString &table, int columns, int rows)
{
    QStringList marks;
    for (int i = 0; i < columns; ++i)
        marks << QStringLiteral("?");
    const QString row = QLatin1Char('(') + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    QStringList values;
    for (int i = 0; i < rows; ++i)
        values << row;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
        .arg(table, quotedColumns(table), values.join(QLatin1Char(',')));
}

} // namespace

BookCounts BookCopy::count(Connection &connection)
{
    Statement rows(connection,
                   QStringLiteral("SELECT (SELECT count(*) FROM outrxx), (SELECT count(*) FROM inrxx)"));
    BookCounts counts;
    if (rows.step()) {
        counts.senders = int(rows.int64(0));
        counts.recipients = int(rows.int64(1));
    }
    return counts;
}

qint64 BookCopy::copyTable(Connection &source, Connection &target, const QString &table, qint64 written)
{
    const int columns = int(tableColumns(table).size());
    // Read by key in slices, so neither side holds a big book in memory at once.
    const QString read = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 > ? ORDER BY %1 LIMIT %4")
                             .arg(source.rowKey(), quotedColumns(table), table)
                             .arg(kReadRows);
    const QString fullBatch = insertSql(table, columns, kBatchRows);
    std::vector<Cell> cells;
    cells.reserve(size_t(kBatchRows * columns));

    auto writeBatch = [&] {
        if (cells.empty())
            return;
        const int rows = int(cells.size()) / columns;
        Statement insert(target, rows == kBatchRows ? fullBatch : insertSql(table, columns, rows));
        for (size_t i = 0; i < cells.size(); ++i)
            insert.bindCell(int(i) + 1, cells[i]);
        insert.step();
        written += rows;
        cells.clear();
        if (m_progress && !m_progress(written))
            throw CopyStoppedError(QStringLiteral("复制已停止，%1 没有改动。").arg(placeWords(target)));
    };

    qint64 last = std::numeric_limits<qint64>::min();
    for (;;) {
        Statement slice(source, read);
        slice.bind(1, last);
        int got = 0;
        while (slice.step()) {
            ++got;
            last = slice.int64(0);
            for (int c = 1; c <= columns; ++c)
                cells.push_back(slice.cell(c));
            if (int(cells.size()) == kBatchRows * columns)
                writeBatch();
        }
        if (got < kReadRows)
            break;
    }
    writeBatch();
    return written;
}

QStringList BookCopy::valuesNotHeld(Connection &source, Connection &target, const QString &table, int *more)
{
    const QStringList names = tableColumns(table);
    const bool sender = table == QLatin1String("outrxx");
    const int nameColumn =
        int(names.indexOf(sender ? QStringLiteral("寄件人姓名") : QStringLiteral("收件人姓名")));
    Statement rows(
        source,
        QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(quotedColumns(table), table, source.rowKey()));
    QStringList found;
    qint64 row = 0;
    while (rows.step()) {
        ++row;
        for (int c = 0; c < names.size(); ++c) {
            const QString why = target.book().cannotHold(rows.cell(c));
            if (why.isEmpty())
                continue;
            if (found.size() >= kNamedValues) {
                ++*more;
                continue;
            }
            const Cell name = rows.cell(nameColumn);
            QString who = QStringLiteral("%1第 %2 条")
                              .arg(sender ? QStringLiteral("寄件人") : QStringLiteral("收件人"))
                              .arg(row);
            if (name.kind == Cell::Kind::Text && target.book().cannotHold(name).isEmpty() &&
                !name.bytes.isEmpty())
                who += QStringLiteral("（%1）").arg(QString::fromUtf8(name.bytes).left(20));
            found << QStringLiteral("%1的“%2”%3").arg(who, names.at(c), why);
        }
    }
    return found;
}

BookCopy::Result BookCopy::copy(Connection &source, Connection &target, Mode mode)
{
    if (samePlace(source, target))
        throw DbError(QStringLiteral("来源和目标是同一个通讯录（%1），没有复制。").arg(placeWords(target)));
    Result result;
    // Many rows in one transaction: a slow server is given longer than a single row's write.
    struct Patience
    {
        Connection &connection;
        int before = connection.serverSilenceLimit();
        ~Patience() { connection.setServerSilenceLimit(before); }
    } sourcePatience{source}, targetPatience{target};
    source.setServerSilenceLimit(kBulkSilenceMs);
    target.setServerSilenceLimit(kBulkSilenceMs);
    // One snapshot of the source: rows another desk writes meanwhile are either all in or all out.
    source.exec(source.book().beginSnapshotSql());
    struct EndRead
    {
        Connection &connection;
        ~EndRead() { connection.rollbackQuietly(); }
    } endRead{source};

    // Only a target that cannot hold every value a source may hold needs the check.
    if (!target.book().holdsEveryValue() && source.book().holdsEveryValue()) {
        // Checked in the snapshot the copy reads, before the target is touched: a value the
        // server would store changed, or refuse half-way, stops the copy here.
        int more = 0;
        QStringList found = valuesNotHeld(source, target, QStringLiteral("outrxx"), &more);
        found += valuesNotHeld(source, target, QStringLiteral("inrxx"), &more);
        if (found.size() > kNamedValues) {
            more += int(found.size()) - kNamedValues;
            found = found.mid(0, kNamedValues);
        }
        if (!found.isEmpty()) {
            QString text =
                QStringLiteral("%1 不能原样保存下面的值，没有复制任何数据：\n").arg(placeWords(target)) +
                found.join(QLatin1Char('\n'));
            if (more > 0)
                text += QStringLiteral("\n……另有 %1 处").arg(more);
            text += QStringLiteral("\n请先在本软件中改正这些值（或复制到数据库文件），再复制到服务器。");
            throw ValuesNotHeldError(text);
        }
    }

    target.beginWrite();
    try {
        // Other desks may read meanwhile but not write: the check of the target below stays true
        // until the commit.
        target.book().lockForBulkWrite();
        const BookCounts before = count(target);
        if (mode == Mode::IntoEmpty && before.recipients > 0)
            throw TargetNotEmptyError(QStringLiteral("%1 中已有 %2 位收件人，没有复制任何数据。")
                                          .arg(placeWords(target))
                                          .arg(before.recipients),
                                      before.recipients);
        bool copySenders = true;
        if (mode == Mode::Replace) {
            target.exec(QStringLiteral("DELETE FROM inrxx"));
            target.exec(QStringLiteral("DELETE FROM outrxx"));
            result.replaced = before;
        } else if (before.senders > 0) {
            copySenders = false;
            result.keptTargetSender = count(source).senders > 0;
        }
        qint64 written = 0;
        if (copySenders)
            written = copyTable(source, target, QStringLiteral("outrxx"), 0);
        result.copied.senders = int(written);
        result.copied.recipients = int(copyTable(source, target, QStringLiteral("inrxx"), written) - written);
        if (result.copied.senders > 0 || result.replaced.senders > 0)
            target.announceChange(QStringLiteral("outrxx"), '*', 0);
        target.announceChange(QStringLiteral("inrxx"), '*', 0);
        target.commit();
    } catch (...) {
        target.rollbackQuietly();
        throw;
    }
    return result;
}

BookCopy::Result BookCopy::copyToNewFile(Connection &source, const QString &path, bool replaceExisting)
{
    const QString exists = QStringLiteral("文件已存在，不会覆盖: %1").arg(QDir::toNativeSeparators(path));
    if (!replaceExisting && QFileInfo::exists(path))
        throw DbError(exists);
    files::CheckedSaveFile file(path);
    Result result;
    try {
        file.create();
        initialiseDatabaseFile(file.temporaryPath(), path);
        Connection target;
        target.setPath(file.temporaryPath());
        try {
            target.open();
            // Like the empty book it was made as, the file is nobody's until it has its name: a
            // crash leaves only the temporary file, no journal beside it.
            target.exec(QStringLiteral("PRAGMA journal_mode = MEMORY"));
            result = copy(source, target, Mode::IntoEmpty);
        } catch (const DbError &e) {
            // The temporary name means nothing to the reader.
            const QString temporary = QDir::toNativeSeparators(file.temporaryPath());
            if (!e.message().contains(temporary))
                throw;
            const QString text = QString(e.message()).replace(temporary, QDir::toNativeSeparators(path));
            if (dynamic_cast<const CopyStoppedError *>(&e))
                throw CopyStoppedError(text);
            throw DbError(text, e.code());
        }
        target.close();
        if (replaceExisting)
            file.commit();
        else if (!file.commitAsNew())
            throw DbError(exists);
    } catch (const files::FileError &e) {
        throw DbError(e.message());
    }
    return result;
}

} // namespace db
