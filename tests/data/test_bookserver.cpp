// What only a book on a PostgreSQL server has: its failures in words a clerk can act on, the
// changes other desks announce, and a connection that comes back after the server went away.

#include "data/Database.h"
#include "data/FailureText.h"
#include "needs.h"
#include "pgtest.h"
#include "serverbook.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

QString newBook(const QString &name)
{
    return testsupport::serverBook(QStringLiteral("server_") + name);
}

void openList(db::Connection &c, db::Dataset &ds, const QString &url,
              const QString &sql = QStringLiteral("select * from inrxx"), const QStringList &params = {})
{
    c.setPath(url);
    ds.setConnection(&c);
    ds.setSql(sql, params);
    ds.open();
}

void add(db::Dataset &ds, const QString &name, const QString &address = QStringLiteral("北京"))
{
    ds.append();
    ds.setFieldText(QStringLiteral("收件人姓名"), name);
    ds.setFieldText(QStringLiteral("收件地址"), address);
    ds.post();
}

QStringList names(const db::Dataset &ds)
{
    QStringList list;
    for (int r = 0; r < ds.recordCount(); ++r)
        list << ds.value(r, 1);
    return list;
}

QString backendPid(db::Connection &c)
{
    db::Statement st(c, QStringLiteral("SELECT pg_backend_pid()"));
    st.step();
    return st.text(0);
}

} // namespace

class TestBookServer : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void shownServerHasNoPassword_data();
    void shownServerHasNoPassword();
    void failuresSayWhatToDo_data();
    void failuresSayWhatToDo();
    void aRoleThatMayOnlyReadIsToldSo();
    void passwordIsAskedWhenTheServerWantsOne();
    void otherDesksChangesArriveRowByRow();
    void rowsWrittenByOtherProgramsShow();
    void rowBeingEditedKeepsWhatItRead();
    void searchShowsOnlyMatchingNewRows();
    void lostConnectionRefusesTheWriteAndComesBack();
    void rowsReadOneByOneLeaveTheConnectionUsable();
};

void TestBookServer::init()
{
    if (QByteArray(QTest::currentTestFunction()).startsWith("shownServer"))
        return;
    WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("the address book on a PostgreSQL server"));
}

void TestBookServer::shownServerHasNoPassword_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("user and password") << "postgresql://desk:s3cret@shop:5432/book"
                                       << "postgresql://desk@shop:5432/book";
    QTest::newRow("password parameter") << "postgres://desk@shop/book?password=s3cret&sslmode=require"
                                        << "postgres://desk@shop/book?sslmode=require";
    QTest::newRow("only parameter") << "postgresql:///book?password=s3cret"
                                    << "postgresql:///book";
    QTest::newRow("socket") << "postgresql://postgres@/book?host=/run/pg"
                            << "postgresql://postgres@/book?host=/run/pg";
    QTest::newRow("an @ in the password") << "postgresql://desk:s3@cret@shop/book"
                                          << "postgresql://desk@shop/book";
    QTest::newRow("%zz in the password") << "postgresql://desk:s3%zzcret@shop/book"
                                         << "postgresql://desk@shop/book";
}

void TestBookServer::shownServerHasNoPassword()
{
    QFETCH(QString, url);
    QFETCH(QString, shown);
    QCOMPARE(db::shownServer(url), shown);
}

void TestBookServer::failuresSayWhatToDo_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("secret");
    const QString book = newBook(QStringLiteral("failures"));
    const pgtest::Login login = pgtest::passwordRole();
    const QString tcp = pgtest::tcpUrl(book, login.user);
    QString wrongPassword = tcp;
    wrongPassword.replace(QStringLiteral("://%1@").arg(login.user),
                          QStringLiteral("://%1:not-%2@").arg(login.user, login.password));
    QTest::newRow("server not running")
        << QStringLiteral("postgresql://postgres@/waybill?host=/nonexistent-socket-folder")
        << "无法连接数据库服务器"
        << "";
    QTest::newRow("no such database")
        << QString(book).replace(QStringLiteral("/server_failures"), QStringLiteral("/no_such_book"))
        << "上没有这个数据库"
        << "";
    QTest::newRow("wrong password") << wrongPassword << "用户名或密码不对"
                                    << QStringLiteral("not-") + login.password;
    const QString empty = pgtest::freshDatabase(QStringLiteral("server_empty"));
    QTest::newRow("tables missing") << empty << "缺少 outrxx 或 inrxx 表"
                                    << "";
    const QString latin1 = pgtest::freshDatabase(QStringLiteral("server_latin1"));
    const QString name = latin1.section(QLatin1Char('?'), 0, 0).section(QLatin1Char('/'), -1);
    pgtest::execute(pgtest::serverUrl(), QStringLiteral("DROP DATABASE %1").arg(name));
    QCOMPARE(pgtest::execute(pgtest::serverUrl(),
                             QStringLiteral("CREATE DATABASE %1 ENCODING 'LATIN1' TEMPLATE template0 "
                                            "LC_COLLATE 'C' LC_CTYPE 'C'")
                                 .arg(name)),
             QString());
    QTest::newRow("not UTF8") << latin1 << "编码是 LATIN1，存不下中文。数据库必须是 UTF8"
                              << "";
}

void TestBookServer::failuresSayWhatToDo()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QFETCH(QString, secret);
    if (!secret.isEmpty())
        WAYBILL_NEED(pgtest::passwordRole().user.isEmpty() ? QStringLiteral("WAYBILL_TEST_POSTGRES_PWROLE")
                                                           : QString(),
                     QStringLiteral("a wrong server password"));
    db::Connection c;
    c.setPath(url);
    try {
        c.open();
        QFAIL("opened");
    } catch (const db::DbError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        QVERIFY2(e.message().contains(db::shownServer(url)), qPrintable(e.message()));
        // Chinese only: libpq's English (which may quote the URL) stays out.
        QString words = e.message();
        words.remove(db::shownServer(url));
        QVERIFY2(!words.contains(QRegularExpression(QStringLiteral("[A-Za-z]+ [A-Za-z]+ [A-Za-z]+"))),
                 qPrintable(e.message()));
        if (!secret.isEmpty())
            QVERIFY2(!e.message().contains(secret), qPrintable(e.message()));
    }
    QVERIFY(!c.isOpen());
}

void TestBookServer::aRoleThatMayOnlyReadIsToldSo()
{
    const QString book = newBook(QStringLiteral("readonly"));
    // Roles belong to the whole cluster: one of this process's own.
    const QString reader = QStringLiteral("waybill_reader_%1").arg(QCoreApplication::applicationPid());
    QCOMPARE(
        pgtest::execute(
            book, QStringLiteral("CREATE ROLE %1 LOGIN; GRANT SELECT ON outrxx, inrxx TO %1").arg(reader)),
        QString());
    auto dropRole = qScopeGuard([&] {
        pgtest::execute(book,
                        QStringLiteral("REVOKE ALL ON outrxx, inrxx FROM %1; DROP ROLE %1").arg(reader));
    });
    QString asReader = book;
    asReader.replace(QStringLiteral("://postgres@"), QStringLiteral("://%1@").arg(reader));
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, asReader);
    QVERIFY2(c.readOnlyReason().contains(QStringLiteral("没有修改通讯录的权限")),
             qPrintable(c.readOnlyReason()));
    try {
        add(ds, QStringLiteral("甲"));
        QFAIL("a reader wrote");
    } catch (const db::DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("当前用户没有权限")), qPrintable(e.message()));
    }
    QCOMPARE(ds.state(), db::Dataset::State::Insert); // what was typed stays
    QCOMPARE(ds.recordCount(), 0);
    QCOMPARE(pgtest::queryValue(book, QStringLiteral("SELECT count(*) FROM inrxx")), QStringLiteral("0"));
}

void TestBookServer::passwordIsAskedWhenTheServerWantsOne()
{
    const pgtest::Login login = pgtest::passwordRole();
    WAYBILL_NEED(login.user.isEmpty() ? QStringLiteral("WAYBILL_TEST_POSTGRES_PWROLE") : QString(),
                 QStringLiteral("a server that asks for a password"));
    const QString book = newBook(QStringLiteral("password"));
    QCOMPARE(pgtest::execute(
                 book, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON outrxx, inrxx TO %1;"
                                      "GRANT USAGE ON SEQUENCE inrxx_row_id_seq, outrxx_row_id_seq TO %1")
                           .arg(login.user)),
             QString());
    const QString url = pgtest::tcpUrl(book, login.user);
    qunsetenv("PGPASSWORD");
    QStringList asked;
    QString answer = QStringLiteral("wrong");
    db::Connection::setPasswordPrompt([&](const QString &server, const QString &user) {
        asked << server + QLatin1Char(' ') + user;
        return answer;
    });
    auto noPrompt = qScopeGuard([] { db::Connection::setPasswordPrompt({}); });
    {
        db::Connection c;
        c.setPath(url);
        QVERIFY_THROWS_EXCEPTION(db::DbError, c.open());
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.first().endsWith(QLatin1Char(' ') + login.user));
    }
    answer = login.password;
    db::Connection c;
    db::Dataset ds;
    openList(c, ds, url);
    add(ds, QStringLiteral("甲"));
    QCOMPARE(asked.size(), 2);
    // A reconnection uses the password given, without asking again.
    QCOMPARE(pgtest::execute(book, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendPid(c))),
             QString());
    QVERIFY_THROWS_EXCEPTION(db::DbError, add(ds, QStringLiteral("乙")));
    add(ds, QStringLiteral("乙"));
    QCOMPARE(asked.size(), 2);
}

void TestBookServer::otherDesksChangesArriveRowByRow()
{
    const QString book = newBook(QStringLiteral("follow"));
    db::Connection here, there;
    db::Dataset watching, writing;
    openList(here, watching, book);
    openList(there, writing, book);
    watching.setFollowChanges(true);
    QSignalSpy resets(&watching, &db::Dataset::reset);

    add(writing, QStringLiteral("甲"));
    add(writing, QStringLiteral("乙"));
    QTRY_COMPARE(names(watching), QStringList({"甲", "乙"}));
    writing.first();
    writing.edit();
    writing.setFieldText(QStringLiteral("收件人姓名"), QStringLiteral("甲改"));
    writing.post();
    QTRY_COMPARE(names(watching), QStringList({"甲改", "乙"}));
    watching.setCurrentRow(1);
    writing.first();
    writing.deleteCurrent();
    QTRY_COMPARE(names(watching), QStringList({"乙"}));
    QCOMPARE(watching.fieldText(QStringLiteral("收件人姓名")), QStringLiteral("乙")); // still on it
    QCOMPARE(resets.count(), 0); // row by row, never the whole list

    // A change of many rows (an import) reads everything again.
    there.beginWrite();
    there.exec(
        QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") SELECT 'n' || g FROM generate_series(1, 50) g"));
    there.announceChange(QStringLiteral("inrxx"), '*', 0);
    there.commit();
    QTRY_COMPARE(watching.recordCount(), 51);
    QCOMPARE(resets.count(), 1);
    // The desk's own writes are not read twice.
    QSignalSpy changed(&watching, &db::Dataset::rowChanged);
    watching.first();
    watching.edit();
    watching.setFieldText(QStringLiteral("备注"), QStringLiteral("本机"));
    watching.post();
    QTest::qWait(300);
    QCOMPARE(changed.count(), 1);
}

// psql or a script announces nothing itself: the tables' triggers do, in the program's words, on
// a book made before them once server-init (createServerTables) has run again.
void TestBookServer::rowsWrittenByOtherProgramsShow()
{
    const QString book = newBook(QStringLiteral("triggers"));
    for (const char *event : {"insert", "update", "delete"})
        for (const char *table : {"outrxx", "inrxx"})
            QCOMPARE(
                pgtest::execute(book, QStringLiteral("DROP TRIGGER waybill_%1_%2 ON %1").arg(table, event)),
                QString());
    {
        db::Connection admin;
        admin.setPath(book);
        admin.setRequireBook(false);
        admin.open();
        db::createServerTables(admin);
    }
    db::Connection here;
    db::Dataset watching;
    openList(here, watching, book);
    watching.setFollowChanges(true);
    QSignalSpy resets(&watching, &db::Dataset::reset);
    const auto sql = [&](const QString &statement) { QCOMPARE(pgtest::execute(book, statement), QString()); };

    sql(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('甲'), ('乙')"));
    QTRY_COMPARE(names(watching), QStringList({"甲", "乙"}));
    QCOMPARE(resets.count(), 1); // many rows: read again
    sql(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('丙')"));
    QTRY_COMPARE(names(watching), QStringList({"甲", "乙", "丙"}));
    sql(QStringLiteral("UPDATE inrxx SET \"收件人姓名\" = '乙改' WHERE \"收件人姓名\" = '乙'"));
    QTRY_COMPARE(names(watching), QStringList({"甲", "乙改", "丙"}));
    sql(QStringLiteral("DELETE FROM inrxx WHERE \"收件人姓名\" = '甲'"));
    QTRY_COMPARE(names(watching), QStringList({"乙改", "丙"}));
    QCOMPARE(resets.count(), 1); // one row at a time, row by row

    // An edit in progress keeps what the clerk typed; its save is refused as after another desk's change.
    watching.setCurrentRow(1);
    watching.edit();
    watching.setFieldText(QStringLiteral("收件地址"), QStringLiteral("本机输入"));
    sql(QStringLiteral("UPDATE inrxx SET \"收件地址\" = '脚本' WHERE \"收件人姓名\" = '丙'"));
    QTest::qWait(300);
    QCOMPARE(watching.fieldText(QStringLiteral("收件地址")), QStringLiteral("本机输入"));
    QVERIFY_THROWS_EXCEPTION(db::RowChangedError, watching.post());
    QTRY_COMPARE(watching.value(1, 2), QStringLiteral("脚本"));
}

void TestBookServer::rowBeingEditedKeepsWhatItRead()
{
    const QString book = newBook(QStringLiteral("editing"));
    db::Connection here, there;
    db::Dataset watching, writing;
    openList(there, writing, book);
    add(writing, QStringLiteral("甲"), QStringLiteral("旧地址"));
    openList(here, watching, book);
    watching.setFollowChanges(true);

    watching.edit();
    watching.setFieldText(QStringLiteral("收件地址"), QStringLiteral("本机地址"));
    writing.edit();
    writing.setFieldText(QStringLiteral("收件地址"), QStringLiteral("他机地址"));
    writing.post();
    add(writing, QStringLiteral("乙"));
    QTest::qWait(300);
    // Heard, but held back: the row being edited and the list stay as read.
    QCOMPARE(watching.state(), db::Dataset::State::Edit);
    QCOMPARE(watching.fieldText(QStringLiteral("收件地址")), QStringLiteral("本机地址"));
    QCOMPARE(watching.value(0, 2), QStringLiteral("旧地址"));
    QCOMPARE(watching.recordCount(), 1);
    // So the save over the other desk's change is refused, and then everything shows.
    QVERIFY_THROWS_EXCEPTION(db::RowChangedError, watching.post());
    QTRY_COMPARE(names(watching), QStringList({"甲", "乙"}));
    QCOMPARE(watching.value(0, 2), QStringLiteral("他机地址"));
}

void TestBookServer::searchShowsOnlyMatchingNewRows()
{
    const QString book = newBook(QStringLiteral("search"));
    db::Connection here, there;
    db::Dataset found, writing;
    openList(there, writing, book);
    add(writing, QStringLiteral("张三"));
    openList(here, found, book, QStringLiteral("select * from inrxx where \"收件人姓名\" like ? escape '\\'"),
             {QStringLiteral("%张%")});
    found.setFollowChanges(true);
    add(writing, QStringLiteral("李四"));
    add(writing, QStringLiteral("张五"));
    QTRY_COMPARE(names(found), QStringList({"张三", "张五"}));
    // A row changed so that it no longer matches leaves the search.
    writing.first();
    writing.edit();
    writing.setFieldText(QStringLiteral("收件人姓名"), QStringLiteral("王三"));
    writing.post();
    QTRY_COMPARE(names(found), QStringList({"张五"}));
}

void TestBookServer::lostConnectionRefusesTheWriteAndComesBack()
{
    const QString book = newBook(QStringLiteral("lost"));
    for (const bool following : {false, true}) {
        db::Connection c;
        db::Dataset ds;
        openList(c, ds, book);
        if (following)
            ds.setFollowChanges(true);
        QSignalSpy lost(&c, &db::Connection::connectionLost);
        QSignalSpy back(&c, &db::Connection::reconnected);
        // The server ends this desk's session, as a restart of the server does.
        QCOMPARE(pgtest::execute(book, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backendPid(c))),
                 QString());
        const int before = pgtest::queryValue(book, QStringLiteral("SELECT count(*) FROM inrxx")).toInt();
        if (following) {
            // Noticed without any call, and opened again in the background.
            QTRY_COMPARE(lost.count(), 1);
            QTRY_COMPARE(back.count(), 1);
        } else {
            try {
                add(ds, QStringLiteral("断线时"));
                QFAIL("a write on a lost connection was acknowledged");
            } catch (const db::DbError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("连接已断开")), qPrintable(e.message()));
                QCOMPARE(e.code(), -1);
            }
            QCOMPARE(ds.state(), db::Dataset::State::Insert); // the typed row waits for a retry
            QCOMPARE(ds.fieldText(QStringLiteral("收件人姓名")), QStringLiteral("断线时"));
            ds.cancel();
            QCOMPARE(pgtest::queryValue(book, QStringLiteral("SELECT count(*) FROM inrxx")).toInt(), before);
        }
        // The same connection works again.
        add(ds, QStringLiteral("恢复后"));
        QCOMPARE(pgtest::queryValue(book, QStringLiteral("SELECT count(*) FROM inrxx")).toInt(), before + 1);
    }
}

// A list is read from the server a row at a time; a statement given up half way, or one the server
// fails after some rows, leaves the connection, and the transaction it ran in, as they were.
void TestBookServer::rowsReadOneByOneLeaveTheConnectionUsable()
{
    const QString book = newBook(QStringLiteral("rowbyrow"));
    db::Connection c;
    c.setPath(book);
    c.open();
    auto answer = [&c] {
        db::Statement st(c, QStringLiteral("SELECT 42"));
        st.step();
        return st.int64(0);
    };
    c.beginWrite();
    c.exec(QStringLiteral("INSERT INTO inrxx (\"收件人姓名\") VALUES ('甲')"));
    {
        db::Statement st(c, QStringLiteral("SELECT i FROM generate_series(1, 5000) AS i"));
        st.readRowByRow();
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 1);
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 2);
    }
    QCOMPARE(answer(), 42);
    c.commit();
    QCOMPARE(pgtest::queryValue(book, QStringLiteral("SELECT count(*) FROM inrxx")), QStringLiteral("1"));

    db::Statement failing(c, QStringLiteral("SELECT 10 / (3 - i) FROM generate_series(1, 5) AS i"));
    failing.readRowByRow();
    QVERIFY(failing.step());
    QCOMPARE(failing.int64(0), 5);
    QVERIFY(failing.step());
    QCOMPARE(failing.int64(0), 10);
    QVERIFY_THROWS_EXCEPTION(db::DbError, failing.step());
    QCOMPARE(answer(), 42);

    db::Connection reader;
    db::Dataset ds;
    openList(reader, ds, book);
    QCOMPARE(names(ds), QStringList{QStringLiteral("甲")});
}

WAYBILL_TEST_MAIN(TestBookServer, QCoreApplication)
#include "test_bookserver.moc"
