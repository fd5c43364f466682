// The address book's table operations, each run on both backends: the encrypted file and a
// PostgreSQL server. Whatever a window does with a Dataset must mean the same on either.

#include "data/Database.h"
#include "needs.h"
#include "serverbook.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one row for inrxx in the order db::tableColumns gives, which Book::insert binds by
// position: the name is at index 1, the address at 2, the mobile at 5, and the null QString at 6
// becomes a NULL remark, which isNull(0, 6) checks later.
QStringList recipient(const QString &name, const QString &mobile = QStringLiteral("13800000000"))
{
    return {QStringLiteral("单位"),
            name,
            QStringLiteral("北京市海淀区中关村大街88号"),
            QStringLiteral("100080"),
            QStringLiteral("010-1234"),
            mobile,
            QString()};
}

// Wraps each name in double quotes and joins them with commas, so {"a","b"} gives "a","b", usable
// as a list of SQL identifiers.
QString quotedList(const QStringList &names)
{
    QStringList quoted;
    for (const QString &n : names)
        quoted << QLatin1Char('"') + n + QLatin1Char('"');
    return quoted.join(QLatin1Char(','));
}

// A new, empty book on the backend of the current test row, and plain access to its tables
// through connections of its own.
class Book
{
public:
    // The file backend gets a fresh file inside m_dir. The server backend gets a book whose name
    // is built from the test function and the data tag, so different test functions and data rows
    // ask serverBook for different names.
    Book()
    {
        QFETCH_GLOBAL(QString, backend);
        if (backend == QLatin1String("file")) {
            m_place = m_dir.filePath(QStringLiteral("data.mdb"));
            db::createDatabase(m_place);
            return;
        }
        QString name = QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('_') +
                       QString::fromUtf8(QTest::currentDataTag());
        m_place = testsupport::serverBook(QStringLiteral("book_") + name);
    }
    QString place() const { return m_place; }

    // Writes all rows on a connection of its own inside one write transaction, committed once at
    // the end, so the Dataset under test only ever reads what this committed.
    void insert(const QString &table, const QVector<QStringList> &rows) const
    {
        db::Connection c;
        c.setPath(m_place);
        c.open();
        c.beginWrite();
        const QStringList columns = db::tableColumns(table);
        // For columns a and b this prepares INSERT INTO t ("a","b") VALUES (?,?), once for all
        // rows.
        db::Statement st(c, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(table, quotedList(columns),
                                     QStringList(columns.size(), QStringLiteral("?")).join(',')));
        for (const QStringList &row : rows) {
            // Resets the prepared statement so it can run again for the next row.
            st.reset();
            for (int i = 0; i < row.size(); ++i) {
                // A null QString is bound as NULL and an empty one as text, so tests can tell NULL
                // from empty.
                if (row.at(i).isNull())
                    st.bindNull(i + 1);
                else
                    st.bind(i + 1, row.at(i));
            }
            st.step();
        }
        c.commit();
    }

    // Every column as text, NULL as a null QString, in the order the rows were added.
    QVector<QStringList> rows(const QString &table) const
    {
        db::Connection c;
        c.setPath(m_place);
        c.open();
        const QStringList columns = db::tableColumns(table);
        db::Statement st(
            c, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(quotedList(columns), table, c.rowKey()));
        QVector<QStringList> rows;
        while (st.step()) {
            QStringList row;
            for (int i = 0; i < columns.size(); ++i)
                row << (st.isNull(i) ? QString() : st.text(i));
            rows << row;
        }
        return rows;
    }

    // The statements in turn, on one connection.
    void exec(const QStringList &statements) const
    {
        // No transaction is begun here, so each statement takes effect on its own.
        db::Connection c;
        c.setPath(m_place);
        c.open();
        for (const QString &sql : statements)
            c.exec(sql);
    }
    void exec(const QString &sql) const { exec(QStringList{sql}); }

private:
    // Used only by the file backend; the book lives as long as the Book that owns this directory.
    QTemporaryDir m_dir;
    QString m_place;
};

// Sets the path, attaches the connection, sets the SQL, then opens the dataset; the connection is
// never opened here, since opening the dataset opens it.
void openList(db::Connection &c, db::Dataset &ds, const QString &place,
              const QString &sql = QStringLiteral("select * from inrxx"))
{
    c.setPath(place);
    ds.setConnection(&c);
    ds.setSql(sql);
    ds.open();
}

} // namespace

class TestBook : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void datasetWalksRowsInTheOrderAdded();
    void emptyDatasetHasNoCurrentRow();
    void editOnEmptyTableInsertsOneRow();
    void appendPostsAtTheEndAndIsVisibleToASecondConnection();
    void editWritesOnlyTheColumnsSetToTheRowItStartedOn();
    void deleteMovesToTheNextRow();
    void writesRefuseAValueNoCellHolds();
    void writesRefuseARowThatIsNoLongerWhatWasRead_data();
    void writesRefuseARowThatIsNoLongerWhatWasRead();
    void modifiedRowKeepsItsPlace();
    void openNamesAMissingColumn();
    void searchIsLiteral_data();
    void searchIsLiteral();
    void boundTextIsTakenLiterally();
    void twoConnectionsWriteInTurn();
    void failedTransactionLeavesNothing();
};

// Two global rows, so every test function below runs once on the file and once on the server.
void TestBook::initTestCase_data()
{
    QTest::addColumn<QString>("backend");
    QTest::newRow("file") << QStringLiteral("file");
    QTest::newRow("server") << QStringLiteral("server");
}

void TestBook::init()
{
    // Only server rows go through WAYBILL_NEED with pgtest::serverMissing(); file rows never
    // consult it.
    QFETCH_GLOBAL(QString, backend);
    if (backend == QLatin1String("server"))
        WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("the address book on a PostgreSQL server"));
}

void TestBook::datasetWalksRowsInTheOrderAdded()
{
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("张三"), recipient("李四"), recipient("王五")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place()); // opens the connection too
    // Field names match recipientColumns even on the server, whose table has an extra key column.
    QVERIFY(c.isOpen());
    // The server's key column is never a field.
    QCOMPARE(ds.fieldNames(), db::recipientColumns());
    QCOMPARE(ds.recordCount(), 3);
    // recNo counts from 1, while value(row, column) and isNull count rows and columns from 0:
    // value(1, 2) is the second row's address.
    QCOMPARE(ds.recNo(), 1);
    QStringList names;
    for (ds.first(); !ds.eof(); ds.next())
        names << ds.fieldText(QStringLiteral("收件人姓名"));
    QCOMPARE(names, QStringList({"张三", "李四", "王五"}));
    QCOMPARE(ds.recNo(), 3); // past the end it stays on the last row
    QCOMPARE(ds.fieldText(QStringLiteral("no such column")), QString());
    QCOMPARE(ds.value(1, 2), QStringLiteral("北京市海淀区中关村大街88号"));
    // Index 6 is the remark recipient() leaves null; index 5 is the mobile it fills.
    QVERIFY(ds.isNull(0, 6));
    QVERIFY(!ds.isNull(0, 5));
}

void TestBook::emptyDatasetHasNoCurrentRow()
{
    Book book;
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    QCOMPARE(ds.recordCount(), 0);
    // With no rows recNo is -1, eof holds at once, field reads give a null QString, and deleting
    // throws DbError.
    QCOMPARE(ds.recNo(), -1);
    QVERIFY(ds.eof());
    QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), QString());
    QVERIFY_THROWS_EXCEPTION(db::DbError, ds.deleteCurrent());
}

void TestBook::editOnEmptyTableInsertsOneRow()
{
    Book book;
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place(), QStringLiteral("select * from outrxx"));
    // On an empty dataset edit starts an insert, not an edit of a row.
    ds.edit();
    QCOMPARE(ds.state(), db::Dataset::State::Insert);
    ds.setFieldText(QStringLiteral("寄件人姓名"), QStringLiteral("赵六"));
    ds.post();
    // After the post there is a current row, so this edit changes the row just inserted rather
    // than adding a second one.
    ds.edit();
    QCOMPARE(ds.state(), db::Dataset::State::Edit);
    ds.setFieldText(QStringLiteral("寄件人姓名"), QStringLiteral("赵六六"));
    ds.post();
    const auto rows = book.rows(QStringLiteral("outrxx"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).at(1), QStringLiteral("赵六六"));
    QVERIFY(rows.at(0).at(0).isNull()); // a column never set stays NULL
}

void TestBook::appendPostsAtTheEndAndIsVisibleToASecondConnection()
{
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲"), recipient("乙")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    // Counts rowInserted emissions; exactly one must come from the single post below.
    QSignalSpy inserted(&ds, &db::Dataset::rowInserted);
    ds.last();
    ds.append();
    for (const QString &col : db::recipientColumns())
        ds.setFieldText(col, col + QStringLiteral("值"));
    ds.post();
    QCOMPARE(ds.recordCount(), 3);
    // The appended row becomes the current one, third of three, and recNo is 3.
    QCOMPARE(ds.recNo(), 3);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(ds.fieldText(QStringLiteral("备注")), QStringLiteral("备注值"));

    db::Connection other;
    db::Dataset second;
    // A separate connection and dataset see the new row, so the post has been committed.
    openList(other, second, book.place());
    QCOMPARE(second.recordCount(), 3);
    QCOMPARE(second.value(2, 1), QStringLiteral("收件人姓名值"));
}

void TestBook::editWritesOnlyTheColumnsSetToTheRowItStartedOn()
{
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲"), recipient("乙")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    // setCurrentRow counts from 0: this is the second row, 乙.
    ds.setCurrentRow(1);
    // Another desk changes the remark of the same row after our read: the write is refused and
    // leaves their change alone.
    book.exec(QStringLiteral("UPDATE inrxx SET \"备注\"='外部修改' WHERE \"收件人姓名\"='乙'"));
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("上海市"));
    try {
        ds.post();
        QFAIL("a write over another desk's change went through");
    } catch (const db::RowChangedError &e) {
        QCOMPARE(e.message(), QStringLiteral("该记录已被其他用户修改或删除，列表已刷新"));
    }
    auto rows = book.rows(QStringLiteral("inrxx"));
    // The refused post changed nothing: the address is still the original and the other desk's
    // remark stays.
    QCOMPARE(rows.at(1).at(2), QStringLiteral("北京市海淀区中关村大街88号"));
    QCOMPARE(rows.at(1).at(6), QStringLiteral("外部修改"));
    // Read again and still on the row: the same edit now goes through, to that column only.
    QCOMPARE(ds.fieldText(QStringLiteral("备注")), QStringLiteral("外部修改"));
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("上海市"));
    ds.post();
    rows = book.rows(QStringLiteral("inrxx"));
    QCOMPARE(rows.at(0).at(2), QStringLiteral("北京市海淀区中关村大街88号"));
    // Only the address was written: the first row is untouched and row 乙 keeps the outside remark.
    QCOMPARE(rows.at(1).at(2), QStringLiteral("上海市"));
    QCOMPARE(rows.at(1).at(6), QStringLiteral("外部修改"));
}

// A value longer than a spreadsheet cell holds is refused before anything is written, naming whose
// it is and the field; a row holding such a value already can still be changed elsewhere.
void TestBook::writesRefuseAValueNoCellHolds()
{
    Book book;
    // One character past the limit. The expected message below reports 32768 characters against a
    // maximum of 32767.
    const QString tooLong(db::kMaxFieldLength + 1, QChar(0x5730));
    book.insert(QStringLiteral("inrxx"), {recipient("甲")});
    // Written straight through SQL, so this over-long remark never passes the Dataset's check.
    book.exec(QStringLiteral("UPDATE inrxx SET \"备注\"='%1'")
                  .arg(QString(db::kMaxFieldLength + 5, QLatin1Char('x'))));
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    const auto before = book.rows(QStringLiteral("inrxx"));

    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), tooLong);
    try {
        ds.post();
        QFAIL("a value no spreadsheet cell holds was saved");
    } catch (const db::DbError &e) {
        // The message names the recipient 甲, the field 收件地址, the length and the limit.
        QCOMPARE(e.message(), QStringLiteral("收件人“甲”的收件地址有 32768 个字符，最多 32767 个"
                                             "（表格的一格最多容纳这么多），没有保存。"));
    }
    // Cancel leaves the failed edit; the comparison shows the table exactly as before.
    ds.cancel();
    QCOMPARE(book.rows(QStringLiteral("inrxx")), before);

    // An appended row is checked the same way before anything is written.
    ds.append();
    ds.setFieldText(QStringLiteral("收件人姓名"), tooLong);
    QVERIFY_THROWS_EXCEPTION(db::DbError, ds.post());
    ds.cancel();
    QCOMPARE(book.rows(QStringLiteral("inrxx")), before);

    // The remark another program wrote is too long, but a change of the address goes through.
    ds.first();
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("上海市"));
    ds.post();
    // The post goes through although the stored remark is over the limit.
    QCOMPARE(book.rows(QStringLiteral("inrxx")).at(0).at(2), QStringLiteral("上海市"));
}

void TestBook::deleteMovesToTheNextRow()
{
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲"), recipient("乙"), recipient("丙")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    // Starting on 乙: deleting moves to the following row 丙. Deleting 丙, now last, moves back to 甲.
    // Deleting 甲 leaves recNo at -1 and an empty table.
    ds.setCurrentRow(1);
    ds.deleteCurrent();
    QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), QStringLiteral("丙"));
    ds.deleteCurrent();
    QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), QStringLiteral("甲"));
    ds.deleteCurrent();
    QCOMPARE(ds.recNo(), -1);
    QCOMPARE(book.rows(QStringLiteral("inrxx")).size(), 0);
}

void TestBook::writesRefuseARowThatIsNoLongerWhatWasRead_data()
{
    QTest::addColumn<QString>("otherWrite");
    QTest::addColumn<bool>("deleting");
    // The other desk's write happens between our read and our write.
    const QPair<const char *, const char *> cases[] = {
        {"a column changed", "UPDATE inrxx SET \"手机号码\"='13911112222' WHERE \"收件人姓名\"='乙'"},
        {"NULL became empty", "UPDATE inrxx SET \"备注\"='' WHERE \"收件人姓名\"='乙'"},
        {"deleted", "DELETE FROM inrxx WHERE \"收件人姓名\"='乙'"},
        {"deleted and another added", "DELETE FROM inrxx WHERE \"收件人姓名\"='乙'; "
                                      "INSERT INTO inrxx (\"收件人姓名\") VALUES ('B_new')"},
    };
    for (const auto &[name, sql] : cases) {
        QTest::addRow("modify, %s", name) << QString::fromUtf8(sql) << false;
        QTest::addRow("delete, %s", name) << QString::fromUtf8(sql) << true;
    }
}

void TestBook::writesRefuseARowThatIsNoLongerWhatWasRead()
{
    QFETCH(QString, otherWrite);
    QFETCH(bool, deleting);
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲"), recipient("乙")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    ds.setCurrentRow(1);
    // The "deleted and another added" case holds two statements split on "; " and run in turn.
    book.exec(otherWrite.split(QStringLiteral("; ")));
    // Taken after the other desk's write, so comparing against it shows our refused write changed
    // nothing.
    const auto before = book.rows(QStringLiteral("inrxx"));
    QSignalSpy resets(&ds, &db::Dataset::reset);
    try {
        if (deleting) {
            ds.deleteCurrent();
        } else {
            ds.edit();
            ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("写错行了"));
            ds.post();
        }
        QFAIL("the write went through");
    } catch (const db::RowChangedError &e) {
        QCOMPARE(e.message(), QStringLiteral("该记录已被其他用户修改或删除，列表已刷新"));
    }
    QCOMPARE(book.rows(QStringLiteral("inrxx")), before);
    // The list was read again: it shows what the book holds now.
    QCOMPARE(resets.count(), 1);
    QCOMPARE(ds.state(), db::Dataset::State::Browse);
    QCOMPARE(ds.recordCount(), int(before.size()));
    for (int r = 0; r < ds.recordCount(); ++r)
        QCOMPARE(ds.value(r, 1), before.at(r).at(1));
}

void TestBook::modifiedRowKeepsItsPlace()
{
    // A server stores a changed row anew, often behind the others; the list must not reorder.
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲"), recipient("乙"), recipient("丙")});
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    ds.first();
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("改过的地址"));
    ds.post();
    // After a refresh the rows keep their order 甲, 乙, 丙 on both backends, and the current row
    // still shows the new address.
    ds.refresh();
    QStringList names;
    for (int r = 0; r < ds.recordCount(); ++r)
        names << ds.value(r, 1);
    QCOMPARE(names, QStringList({"甲", "乙", "丙"}));
    QCOMPARE(ds.fieldText(QStringLiteral("收件地址")), QStringLiteral("改过的地址"));
}

void TestBook::openNamesAMissingColumn()
{
    Book book;
    QFETCH_GLOBAL(QString, backend);
    // Recreates outrxx without 手机号码; on the server the row_id key column is added so the missing
    // column is the only difference.
    book.exec(
        {QStringLiteral("DROP TABLE outrxx"),
         QStringLiteral("CREATE TABLE outrxx (%1\"单位名称\" text, \"寄件人姓名\" text, \"寄件地址\" text, "
                        "\"邮政编码\" text, \"联系电话\" text, \"签名\" text)")
             .arg(backend == QLatin1String("server") ? QStringLiteral("row_id bigserial PRIMARY KEY, ")
                                                     : QString())});
    db::Connection c;
    c.setPath(book.place());
    try {
        // Opening must throw a DbError naming the missing column and the table, and the connection
        // must stay closed.
        c.open();
        QFAIL("a book without 手机号码 opened");
    } catch (const db::DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("缺少列“手机号码”")), qPrintable(e.message()));
        QVERIFY(e.message().contains(QStringLiteral("outrxx")));
    }
    QVERIFY(!c.isOpen());
}

void TestBook::searchIsLiteral_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("plain") << QStringLiteral("李") << QStringList{"李四", "老李"};
    // Each row expects only the literal match: 100% finds 100%公司 but not 1000公司, and a_b finds a_b
    // but not axb.
    QTest::newRow("percent") << QStringLiteral("100%") << QStringList{"100%公司"};
    QTest::newRow("underscore") << QStringLiteral("a_b") << QStringList{"a_b"};
    QTest::newRow("backslash") << QStringLiteral("c\\d") << QStringList{"c\\d"};
    QTest::newRow("quote") << QStringLiteral("O'B") << QStringList{"O'Brien"};
    // Lowercase abc must find ABC公司 on both backends.
    QTest::newRow("latin letters of either case") << QStringLiteral("abc") << QStringList{"ABC公司"};
    QTest::newRow("nothing") << QStringLiteral("无此人") << QStringList{};
}

void TestBook::searchIsLiteral()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Book book;
    QVector<QStringList> rows;
    for (const char *name :
         {"李四", "老李", "100%公司", "1000公司", "a_b", "axb", "c\\d", "cd", "O'Brien", "ABC公司"})
        rows << recipient(QString::fromUtf8(name));
    book.insert(QStringLiteral("inrxx"), rows);
    // The search's own statement: a LIKE with every wildcard of the typed text escaped.
    QString pattern;
    // Puts a backslash before each backslash, % and _, so "100%" becomes 100\% and is bound as
    // %100\%%, matching those characters literally under escape '\'.
    for (const QChar ch : typed) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('%') || ch == QLatin1Char('_'))
            pattern += QLatin1Char('\\');
        pattern += ch;
    }
    db::Connection c;
    c.setPath(book.place());
    db::Dataset ds;
    ds.setConnection(&c);
    // The pattern is bound as a parameter, so a quote such as in O'B needs no escaping of its own.
    ds.setSql(QStringLiteral("select * from inrxx where \"收件人姓名\" like ? escape '\\'"),
              {QLatin1Char('%') + pattern + QLatin1Char('%')});
    ds.open();
    QStringList names;
    for (int r = 0; r < ds.recordCount(); ++r)
        names << ds.value(r, 1);
    QCOMPARE(names, found);
}

void TestBook::boundTextIsTakenLiterally()
{
    Book book;
    // Quotes, wildcards, placeholders, SQL text and a character outside the BMP, all of which must
    // be stored and found unchanged.
    const QString tricky = QStringLiteral("O'Brien \"x\" 100% _a_ \\ ? $1 '); DROP TABLE inrxx; -- 😀");
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, book.place());
    ds.append();
    ds.setFieldText(QStringLiteral("收件人姓名"), tricky);
    // A non-null empty string, unlike QString(), so the remark is stored as empty text, not NULL.
    ds.setFieldText(QStringLiteral("备注"), QString(QLatin1String("")));
    ds.post();
    // The same dataset is reopened with a new statement and a bound value.
    ds.setSql(QStringLiteral("select * from inrxx where \"收件人姓名\" = ?"), {tricky});
    ds.open();
    QCOMPARE(ds.recordCount(), 1);
    QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), tricky);
    // Empty and NULL stay apart.
    QVERIFY(!ds.isNull(0, 6));
    // Index 0 was never set, so it stays NULL, while the empty remark at index 6 does not.
    QVERIFY(ds.isNull(0, 0));
}

void TestBook::twoConnectionsWriteInTurn()
{
    Book book;
    db::Connection a, b;
    db::Dataset da, dbs;
    // Two connections on the same book, each with its own dataset over inrxx.
    for (auto [conn, ds] : {std::pair{&a, &da}, std::pair{&b, &dbs}}) {
        conn->setPath(book.place());
        ds->setConnection(conn);
        ds->setSql(QStringLiteral("select * from inrxx"));
        ds->open();
    }
    // The two datasets append in alternation, five rows each, each post writing while the other
    // connection stays open.
    for (int i = 0; i < 5; ++i) {
        for (db::Dataset *ds : {&da, &dbs}) {
            ds->append();
            ds->setFieldText(QStringLiteral("收件人姓名"), QString::number(i));
            ds->post();
        }
    }
    QCOMPARE(book.rows(QStringLiteral("inrxx")).size(), 10);
    // Each dataset holds only what it read and wrote until refreshed; after the refresh it sees
    // all ten rows.
    QCOMPARE(da.recordCount(), 5); // each holds what it read and wrote until read again
    da.refresh();
    QCOMPARE(da.recordCount(), 10);
}

void TestBook::failedTransactionLeavesNothing()
{
    Book book;
    book.insert(QStringLiteral("inrxx"), {recipient("甲")});
    db::Connection c;
    c.setPath(book.place());
    c.open();
    c.beginWrite();
    c.exec(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('乙')"));
    // The failing statement throws inside the open transaction.
    QVERIFY_THROWS_EXCEPTION(db::DbError, c.exec(QStringLiteral("INSERT INTO no_such_table VALUES (1)")));
    // Rolling back discards the earlier insert of 乙 too, so only the row added beforehand, 甲, is
    // left.
    c.rollbackQuietly();
    QCOMPARE(book.rows(QStringLiteral("inrxx")).size(), 1);
    // The connection is usable afterwards.
    c.beginWrite();
    c.exec(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('丙')"));
    c.commit();
    QCOMPARE(book.rows(QStringLiteral("inrxx")).size(), 2);
}

WAYBILL_TEST_MAIN(TestBook, QCoreApplication)
#include "test_book.moc"
