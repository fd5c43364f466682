#include "import/RecipientImport.h"

#include "data/Database.h"
#include "data/FailureText.h"
#include "sheets/SpreadsheetFile.h"

#include <QHash>

#include <QDataStream>
#include <QDir>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace {

// Indexes into db::recipientColumns().
enum Column { kCompany = 0, kName = 1, kAddress = 2, kPostcode = 3, kPhone = 4, kMobile = 5, kRemark = 6 };
constexpr int kColumnCount = 7;

// A header row is one of the first rows of a sheet (a title may stand above it) that names at
// least two recipient columns.
constexpr int kHeaderSearchRows = 10;

// Rows whose changed pages an import keeps in memory (some 60 MB of a book's pages).
constexpr int kRowsInMemory = 200000;
// Rows in one INSERT on a server: one round trip each instead of one a row.
constexpr int kServerBatchRows = 100;

bool isKnownHeader(const QString &text)
{
    return recipientColumnOfHeader(text) >= 0;
}

// Name and mobile of a recipient as 128 bits: two independent hashes, so that a million keys
// take a few dozen megabytes and a false match is out of reach.
struct Key
{
    quint64 a, b;
    bool operator==(const Key &o) const { return a == o.a && b == o.b; }
};
struct KeyHash
{
    size_t operator()(const Key &k) const { return size_t(k.a); }
};
Key keyOf(const QString &name, const QString &mobile)
{
    // The name's length goes in too, so that ("ab", "c") and ("a", "bc") differ.
    auto hash = [&](size_t seed) { return quint64(qHash(mobile, qHash(name, seed ^ size_t(name.size())))); };
    return {hash(size_t(0x9E3779B97F4A7C15ull)), hash(size_t(0xC2B2AE3D27D4EB4Full))};
}

// Where a key was first seen: 0 in the book, else (sheet + 1) << 32 | (row + 1).
using Origin = quint64;

QString rowPreview(const QStringList &cells)
{
    QStringList shown;
    for (const QString &cell : cells)
        shown << cell.simplified();
    QString text = shown.join(QStringLiteral("、"));
    if (text.size() > 60)
        text = text.left(60) + QStringLiteral("……");
    return text;
}

} // namespace

int recipientColumnOfHeader(const QString &header)
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> h;
        const QStringList columns = db::recipientColumns();
        for (int i = 0; i < columns.size(); ++i)
            h.insert(columns.at(i), i);
        h.insert(QStringLiteral("姓名"), kName);
        h.insert(QStringLiteral("收件人"), kName);
        h.insert(QStringLiteral("联系人"), kName);
        h.insert(QStringLiteral("地址"), kAddress);
        h.insert(QStringLiteral("手机"), kMobile);
        h.insert(QStringLiteral("电话"), kPhone);
        h.insert(QStringLiteral("邮编"), kPostcode);
        h.insert(QStringLiteral("公司"), kCompany);
        h.insert(QStringLiteral("单位"), kCompany);
        h.insert(QStringLiteral("公司/单位"), kCompany);
        h.insert(QStringLiteral("备注"), kRemark);
        return h;
    }();
    return names.value(header.trimmed(), -1);
}

// One reading of the file: finds each sheet's header row, checks every row below it and, when
// given an insert statement, adds the accepted ones.
class RecipientImport::Pass : public sheets::RowSink
{
public:
    Pass(const Progress &progress, QDataStream &spool) : m_progress(progress), m_spool(spool) {}

    void loadBook(db::Connection &connection)
    {
        db::Statement st(connection, QStringLiteral("SELECT \"收件人姓名\", \"手机号码\" FROM inrxx"));
        while (st.step())
            m_seen.emplace(keyOf(st.text(0), st.text(1)), 0);
    }

    void workbook(const std::vector<sheets::SheetInfo> &sheets) override
    {
        m_sheets = sheets;
        for (const sheets::SheetInfo &s : sheets) {
            if (s.hidden)
                hidden << s.name;
            else
                ++m_visible;
        }
    }

    bool beginSheet(int index) override
    {
        endSheet();
        m_sheet = index;
        m_headerRow = -1;
        m_sheetHasCells = false;
        m_lastRow = -1;
        return true;
    }

    // Below the header only its columns; a sheet without one is passed over once its first
    // rows were searched.
    int columnsWanted() const override
    {
        if (m_headerRow >= 0)
            return *std::max_element(m_at, m_at + kColumnCount) + 1;
        return m_lastRow >= kHeaderSearchRows - 1 ? 0 : sheets::kMaxColumns;
    }

    bool row(const sheets::Row &row) override
    {
        m_sheetHasCells = true;
        m_lastRow = row.number;
        if (m_headerRow < 0)
            return headerSearch(row);
        QStringList texts;
        texts.reserve(kColumnCount);
        bool blank = true;
        QStringList uncalculated;
        for (int c = 0; c < kColumnCount; ++c) {
            texts << (m_at[c] >= 0 ? row.cells.value(m_at[c]) : QString());
            blank = blank && texts.constLast().isEmpty();
            if (m_at[c] >= 0 && row.uncalculated.contains(m_at[c]))
                uncalculated << db::recipientColumns().at(c);
        }
        if (blank && uncalculated.isEmpty())
            return true;
        const Origin here = (Origin(m_sheet + 1) << 32) | Origin(row.number + 1);
        // The add panel's checks, in its order and with its words.
        QString reason;
        if (!uncalculated.isEmpty())
            reason = QStringLiteral("%1是公式，但文件中没有保存公式的结果（写这个文件的程序没有计算它）。"
                                    "请在表格软件中打开文件、保存后再导入")
                         .arg(uncalculated.join(QStringLiteral("、")));
        else if (const auto tooLong =
                     std::find_if(texts.cbegin(), texts.cend(),
                                  [](const QString &t) { return t.size() > db::kMaxFieldLength; });
                 tooLong != texts.cend())
            reason =
                db::overLongValue(db::recipientColumns().at(int(tooLong - texts.cbegin())), tooLong->size());
        else if (texts.at(kName).isEmpty())
            reason = QStringLiteral("收件人姓名不能为空！");
        else if (texts.at(kAddress).isEmpty())
            reason = QStringLiteral("收件地址不能为空！");
        else if (texts.at(kMobile).isEmpty())
            reason = QStringLiteral("手机号码不能为空！");
        if (!reason.isEmpty()) {
            if (++invalidCount <= kListedRows)
                invalid.push_back({where(here), reason});
            return true;
        }
        const auto [it, added] = m_seen.emplace(keyOf(texts.at(kName), texts.at(kMobile)), here);
        if (!added) {
            if (++duplicateCount <= kListedRows)
                duplicates.push_back(
                    {where(here), it->second == 0
                                      ? QStringLiteral("通讯录中已有同名同手机号码的收件人")
                                      : QStringLiteral("与%1同名同手机号码").arg(where(it->second))});
            return true;
        }
        ++rowCount;
        for (const QString &text : std::as_const(texts))
            m_spool << text.toUtf8();
        return true;
    }

    bool progress(qint64 done, qint64 total) override
    {
        if (!m_progress || cancelled)
            return !cancelled;
        cancelled = !m_progress(total > 0 ? int(done * 1000 / total) : 0, 1000);
        return !cancelled;
    }

    // After the reading: whatever the last sheet left to say.
    void finish()
    {
        endSheet();
        if (!error.isEmpty() || cancelled || anyHeader)
            return;
        QString message =
            QStringLiteral("文件中找不到列名行：前 %1 行里应有 收件人姓名（或 姓名、收件人、联系人）、"
                           "收件地址（或 地址）、手机号码（或 手机）等列名")
                .arg(kHeaderSearchRows);
        if (m_firstRows.empty()) {
            message += QStringLiteral("，而文件中没有任何文字");
        } else {
            message +=
                QStringLiteral("。%1前 %2 行是：")
                    .arg(m_visible > 1
                             ? QStringLiteral("工作表“%1”").arg(m_sheets[size_t(m_firstRowsSheet)].name)
                             : QString())
                    .arg(kHeaderSearchRows);
            for (const auto &[number, text] : m_firstRows)
                message += QStringLiteral("\n第 %1 行：%2").arg(number + 1).arg(text);
        }
        if (!hidden.isEmpty())
            message += QStringLiteral("\n（隐藏的工作表未读取：%1）").arg(hidden.join(QStringLiteral("、")));
        error = message;
    }

    // What the reading found.
    QString error;
    bool cancelled = false;
    bool anyHeader = false;
    int rowCount = 0, invalidCount = 0, duplicateCount = 0;
    std::vector<SkippedRow> invalid, duplicates;
    QStringList ignored, hidden;

private:
    QString where(Origin origin) const
    {
        const int sheet = int(origin >> 32) - 1;
        const qint64 row = qint64(origin & 0xFFFFFFFFu);
        if (m_visible > 1)
            return QStringLiteral("工作表“%1”第 %2 行").arg(m_sheets[size_t(sheet)].name).arg(row);
        return QStringLiteral("第 %1 行").arg(row);
    }

    bool headerSearch(const sheets::Row &row)
    {
        if (row.number >= kHeaderSearchRows)
            return true; // no header in this sheet: the rest is not read
        if (m_firstRows.empty() || m_firstRowsSheet == m_sheet) {
            m_firstRowsSheet = m_sheet;
            m_firstRows.emplace_back(row.number, rowPreview(row.cells));
        }
        std::fill(m_at, m_at + kColumnCount, -1);
        int found = 0;
        for (int c = 0; c < row.cells.size(); ++c) {
            const int column = recipientColumnOfHeader(row.cells.at(c));
            if (column >= 0 && m_at[column] < 0) {
                m_at[column] = c;
                ++found;
            }
        }
        if (found < 2)
            return true;
        m_headerRow = row.number;
        anyHeader = true;
        QStringList missing;
        const QStringList columnNames = db::recipientColumns();
        for (const int required : {kName, kAddress, kMobile})
            if (m_at[required] < 0)
                missing << columnNames.at(required);
        if (missing.isEmpty())
            return true;
        error = QStringLiteral(
                    "%1缺少必需的列：%2。列名行（第 %3 行）应写明 收件人姓名、收件地址、手机号码 等列名")
                    .arg(m_visible > 1 ? QStringLiteral("工作表“%1”").arg(m_sheets[size_t(m_sheet)].name)
                                       : QStringLiteral("文件"),
                         missing.join(QStringLiteral("、")))
                    .arg(row.number + 1);
        return false;
    }

    void endSheet()
    {
        if (m_sheet >= 0 && m_headerRow < 0 && m_sheetHasCells)
            ignored << m_sheets[size_t(m_sheet)].name;
        m_sheet = -1;
    }

    Progress m_progress;
    QDataStream &m_spool;
    std::unordered_map<Key, Origin, KeyHash> m_seen;
    std::vector<sheets::SheetInfo> m_sheets;
    int m_visible = 0;
    int m_sheet = -1;
    int m_headerRow = -1;
    bool m_sheetHasCells = false;
    int m_lastRow = -1;
    int m_at[kColumnCount];
    int m_firstRowsSheet = -1;
    std::vector<std::pair<int, QString>> m_firstRows;
};

void RecipientImport::prepare(const QString &path, db::Connection &connection, const Progress &progress)
{
    *this = RecipientImport();
    // The accepted rows wait in a temporary file, not in memory, until commit().
    m_spool = std::make_shared<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/waybill-import-XXXXXX"));
    if (!m_spool->open()) {
        m_error = failures::fileText(QStringLiteral("创建临时文件"), *m_spool);
        return;
    }
    QDataStream spool(m_spool.get());
    Pass pass(progress, spool);
    try {
        connection.open();
        pass.loadBook(connection);
    } catch (const db::DbError &e) {
        m_error = QStringLiteral("无法读取通讯录：%1").arg(e.message());
        return;
    }
    SpreadsheetRead read;
    try {
        read = readSpreadsheet(path, pass, isKnownHeader, failures::fileText);
    } catch (const std::bad_alloc &) {
        // The readers bound what they take by the file's size; this is the last guard, for a
        // machine that is short of memory already.
        read.error = QStringLiteral("无法读取 %1：内存不足，读不完这个文件。请关闭其他程序后再试；"
                                    "如果仍然如此，这个文件多半已损坏")
                         .arg(QDir::toNativeSeparators(path));
    }
    if (pass.cancelled) {
        m_cancelled = true;
        m_error = QStringLiteral("导入已取消");
        m_spool.reset();
        return;
    }
    if (read.error.isEmpty())
        pass.finish();
    m_note = read.note;
    m_rowCount = pass.rowCount;
    m_invalidCount = pass.invalidCount;
    m_duplicateCount = pass.duplicateCount;
    if (spool.status() != QDataStream::Ok || !m_spool->flush())
        read = {failures::fileText(QStringLiteral("写入临时文件"), *m_spool), QString()};
    m_invalid = std::move(pass.invalid);
    m_duplicates = std::move(pass.duplicates);
    m_ignoredSheets = pass.ignored;
    m_hiddenSheets = pass.hidden;
    if (!read.error.isEmpty()) {
        m_error = read.error;
    } else if (!pass.error.isEmpty()) {
        m_error = pass.error;
    } else if (m_rowCount == 0) {
        m_error = m_invalidCount == 0 && m_duplicateCount == 0
                      ? QStringLiteral("文件中列名行下面没有收件人")
                      : QStringLiteral("文件中的每一行都因重复或有错误而跳过");
    }
    if (!m_error.isEmpty()) {
        m_rowCount = 0;
        m_spool.reset();
    }
}

QString RecipientImport::summary() const
{
    QString text = QStringLiteral("将导入 %1 个收件人；跳过重复 %2 行，有错误 %3 行。")
                       .arg(m_rowCount)
                       .arg(m_duplicateCount)
                       .arg(m_invalidCount);
    if (!m_hiddenSheets.isEmpty())
        text += QStringLiteral("\n隐藏的工作表未导入：%1。").arg(m_hiddenSheets.join(QStringLiteral("、")));
    if (!m_note.isEmpty())
        text += QLatin1Char('\n') + m_note;
    return text;
}

QString RecipientImport::skippedList(int limit) const
{
    QStringList lines;
    int left = 0;
    auto add = [&](const std::vector<SkippedRow> &rows, int count, const QString &kind) {
        for (const SkippedRow &row : rows) {
            if (lines.size() < limit)
                lines << QStringLiteral("%1（%2）：%3").arg(row.where, kind, row.reason);
            else
                ++left;
        }
        left += count - int(rows.size());
    };
    add(m_invalid, m_invalidCount, QStringLiteral("有错误"));
    add(m_duplicates, m_duplicateCount, QStringLiteral("重复"));
    if (left > 0)
        lines << QStringLiteral("…… 另有 %1 行未列出").arg(left);
    return lines.join(QLatin1Char('\n'));
}

RecipientImport::Outcome RecipientImport::commit(db::Connection &connection, const Progress &progress)
{
    m_failure.clear();
    if (!m_error.isEmpty()) {
        m_failure = m_error;
        return Outcome::Failed;
    }
    const int total = m_rowCount;
    bool inTransaction = false;
    auto rollBack = [&] {
        try {
            if (inTransaction)
                connection.rollbackQuietly();
        } catch (const db::DbError &) {
            // SQLite has rolled back on its own after some errors.
        }
    };
    struct SpillAgain
    {
        db::Connection &connection;
        ~SpillAgain()
        {
            try {
                if (connection.isOpen())
                    connection.book().keepWritesInMemory(false);
            } catch (const db::DbError &) {
            }
        }
    } spillAgain{connection};
    try {
        connection.open();
        // Changed pages stay in memory until the commit: a cancelled import has then not touched
        // the file at all (a rollback would restore the pages' content, but SQLCipher encrypts
        // them anew, so the bytes would differ). Longer lists may spill pages into the file,
        // journalled, so that memory stays bounded however long the list.
        if (total <= kRowsInMemory)
            connection.book().keepWritesInMemory(true);
        // On the file the write lock is taken now, so no other writer can slip in between. On a
        // server no table lock: the other desks go on adding, saving and reading while the rows
        // go in, and see them all at the commit. A recipient another desk adds meanwhile is
        // caught by a second look at the book just before the commit.
        const bool server = connection.book().othersWriteDuringWrites();
        connection.beginWrite();
        inTransaction = true;
        QStringList names;
        for (const QString &c : db::recipientColumns())
            names << QLatin1Char('"') + c + QLatin1Char('"');
        const QString insertSql =
            QStringLiteral("INSERT INTO inrxx (%1) VALUES ").arg(names.join(QLatin1Char(',')));
        const QString rowMarks = QStringLiteral("(?,?,?,?,?,?,?)");
        auto batchSql = [&](int rows) {
            QStringList marks;
            for (int r = 0; r < rows; ++r)
                marks << rowMarks;
            return insertSql + marks.join(QLatin1Char(','));
        };
        db::Statement insert(connection, batchSql(server ? kServerBatchRows : 1));
        std::vector<QString> batch;
        auto writeBatch = [&] {
            if (batch.empty())
                return;
            const int rows = int(batch.size()) / kColumnCount;
            std::optional<db::Statement> tail;
            if (rows != kServerBatchRows)
                tail.emplace(connection, batchSql(rows));
            db::Statement &st = tail ? *tail : insert;
            st.reset();
            for (size_t i = 0; i < batch.size(); ++i)
                st.bind(int(i) + 1, batch[i]);
            st.step();
            batch.clear();
        };
        std::unordered_set<Key, KeyHash> ours;
        // The book may have changed since the check: a row that is now in it stops the import.
        std::unordered_set<Key, KeyHash> book;
        {
            db::Statement st(connection, QStringLiteral("SELECT \"收件人姓名\", \"手机号码\" FROM inrxx"));
            while (st.step())
                book.insert(keyOf(st.text(0), st.text(1)));
        }
        if (!m_spool || !m_spool->seek(0)) {
            rollBack();
            m_failure = QStringLiteral("检查过的收件人已不在临时文件中，请重新导入");
            return Outcome::Failed;
        }
        QDataStream spool(m_spool.get());
        QByteArray field;
        QString texts[kColumnCount];
        for (int i = 0; i < total; ++i) {
            if (progress && i % 512 == 0 && !progress(i, total)) {
                rollBack();
                return Outcome::Cancelled;
            }
            for (QString &text : texts) {
                spool >> field;
                text = QString::fromUtf8(field);
            }
            if (spool.status() != QDataStream::Ok) {
                rollBack();
                m_failure = failures::fileText(QStringLiteral("读取临时文件"), *m_spool);
                return Outcome::Failed;
            }
            if (book.count(keyOf(texts[kName], texts[kMobile]))) {
                rollBack();
                m_failure = QStringLiteral("通讯录在检查之后有了改动（已有“%1”%2），请重新导入")
                                .arg(texts[kName], texts[kMobile]);
                return Outcome::Failed;
            }
            if (server) {
                ours.insert(keyOf(texts[kName], texts[kMobile]));
                batch.insert(batch.end(), std::begin(texts), std::end(texts));
                if (int(batch.size()) == kServerBatchRows * kColumnCount)
                    writeBatch();
                continue;
            }
            insert.reset();
            for (int c = 0; c < kColumnCount; ++c)
                insert.bind(c + 1, texts[c]);
            insert.step();
        }
        writeBatch();
        if (server) {
            // Rows committed by other desks since the first look (all but this transaction's own).
            db::Statement st(connection,
                             QStringLiteral("SELECT \"收件人姓名\", \"手机号码\" FROM inrxx WHERE ") +
                                 connection.book().rowsNotOwnCondition());
            while (st.step()) {
                const Key key = keyOf(st.text(0), st.text(1));
                if (!book.count(key) && ours.count(key)) {
                    rollBack();
                    m_failure = QStringLiteral("通讯录在检查之后有了改动（已有“%1”%2），请重新导入")
                                    .arg(st.text(0), st.text(1));
                    return Outcome::Failed;
                }
            }
        }
        if (progress && !progress(total, total)) {
            rollBack();
            return Outcome::Cancelled;
        }
        connection.announceChange(QStringLiteral("inrxx"), '*', 0);
        connection.commit();
        return Outcome::Added;
    } catch (const db::DbError &e) {
        rollBack();
        m_failure = e.message();
        return Outcome::Failed;
    } catch (const std::bad_alloc &) {
        rollBack();
        m_failure = QStringLiteral("内存不足，导入没有完成，通讯录未改动。请关闭其他程序后再试");
        return Outcome::Failed;
    }
}
