// The throw-away server the test command starts (tools/testpg.sh) is what the PostgreSQL tests
// expect: fresh databases on demand, the socket and 127.0.0.1 and nothing else, a role that must
// give its password.

#include "needs.h"
#include "pgtest.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

class TestPgServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshDatabaseStartsEmptyEachTime();
    void socketAndLoopbackOnly();
    void passwordRoleNeedsItsPassword_data();
    void passwordRoleNeedsItsPassword();
    void shellHelpers();
};

void TestPgServer::init()
{
    WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("the PostgreSQL test server"));
}

void TestPgServer::freshDatabaseStartsEmptyEachTime()
{
    QString error;
    const QString url = pgtest::freshDatabase(QStringLiteral("Fresh-Twice"), &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));
    const QString expectedName = QStringLiteral("fresh_twice_%1").arg(QCoreApplication::applicationPid());
    QCOMPARE(pgtest::queryValue(url, QStringLiteral("SELECT current_database()"), &error), expectedName);
    QCOMPARE(pgtest::execute(
                 url, QStringLiteral("CREATE TABLE left_behind (x int); INSERT INTO left_behind VALUES (1)")),
             QString());

    // A connection left open on the old database (a test process that hangs) must not stop the
    // second one.
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    QVERIFY2(!psql.isEmpty(), "psql is not on PATH (Debian package postgresql-client-15)");
    QProcess holder;
    holder.start(psql,
                 {url, QStringLiteral("-qAt"), QStringLiteral("-c"), QStringLiteral("SELECT pg_sleep(60)")});
    QVERIFY(holder.waitForStarted());
    const QString held =
        QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = '%1' AND query LIKE "
                       "'%pg_sleep%' AND pid <> pg_backend_pid()")
            .arg(expectedName);
    QTRY_COMPARE_WITH_TIMEOUT(pgtest::queryValue(pgtest::serverUrl(), held), QStringLiteral("1"), 10000);
    const QString again = pgtest::freshDatabase(QStringLiteral("Fresh-Twice"), &error);
    QVERIFY2(again == url, qPrintable(error));
    QCOMPARE(
        pgtest::queryValue(
            url, QStringLiteral("SELECT count(*) FROM pg_tables WHERE tablename = 'left_behind'"), &error),
        QStringLiteral("0"));
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(holder.exitCode() != 0);
}

void TestPgServer::socketAndLoopbackOnly()
{
    QString error;
    const QString url = pgtest::freshDatabase(QStringLiteral("listen"), &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));

    // Over the Unix socket the server has no address of its own.
    QCOMPARE(pgtest::queryValue(url, QStringLiteral("SELECT coalesce(host(inet_server_addr()), 'socket')"),
                                &error),
             QStringLiteral("socket"));

    const QString tcp = pgtest::tcpUrl(url);
    QVERIFY2(!tcp.isEmpty(), "WAYBILL_TEST_POSTGRES_TCP is not set");
    const QString where = QStringLiteral("SELECT host(inet_server_addr()) || ' ' || current_database()");
    QCOMPARE(pgtest::queryValue(tcp, where, &error),
             QStringLiteral("127.0.0.1 ") +
                 pgtest::queryValue(url, QStringLiteral("SELECT current_database()")));
    QCOMPARE(pgtest::queryValue(url, QStringLiteral("SHOW listen_addresses"), &error),
             QStringLiteral("127.0.0.1"));

    // Not on the IPv6 loopback either.
    const QString port = pgtest::queryValue(url, QStringLiteral("SHOW port"), &error);
    QVERIFY(!port.isEmpty());
    const QString ipv6 = QStringLiteral("host=::1 port=%1 user=postgres dbname=postgres").arg(port);
    QVERIFY(!pgtest::execute(ipv6, QStringLiteral("SELECT 1")).isEmpty());
}

void TestPgServer::passwordRoleNeedsItsPassword_data()
{
    QTest::addColumn<bool>("overTcp");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tcp, right password") << true << true << QString();
    QTest::newRow("tcp, wrong password") << true << false << QStringLiteral("password authentication failed");
    QTest::newRow("socket, wrong password")
        << false << false << QStringLiteral("password authentication failed");
}

void TestPgServer::passwordRoleNeedsItsPassword()
{
    QFETCH(bool, overTcp);
    QFETCH(bool, rightPassword);
    QFETCH(QString, expected);
    const pgtest::Login role = pgtest::passwordRole();
    QVERIFY2(!role.user.isEmpty(), "WAYBILL_TEST_POSTGRES_PWROLE is not set");
    QString error;
    const QString url = pgtest::freshDatabase(QStringLiteral("pwrole"), &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));

    QString asRole = overTcp
                         ? pgtest::tcpUrl(url, role.user)
                         : QString(url).replace(QStringLiteral("postgres@"), role.user + QLatin1Char('@'));
    asRole += overTcp ? QStringLiteral("?password=") : QStringLiteral("&password=");
    asRole += rightPassword ? role.password : QStringLiteral("wrong");
    QString failure;
    const QString user = pgtest::queryValue(asRole, QStringLiteral("SELECT current_user"), &failure);
    if (expected.isEmpty()) {
        QCOMPARE(user, role.user);
    } else {
        QVERIFY(user.isNull());
        QVERIFY2(failure.contains(expected), qPrintable(failure));
    }
}

// The programs the shell tests use: `needs CHECK postgres` and `pgtest fresh|tcp`.
void TestPgServer::shellHelpers()
{
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess needs;
    needs.start(bin + QStringLiteral("/needs"), {QStringLiteral("a shell test"), QStringLiteral("postgres")});
    QVERIFY(needs.waitForFinished());
    QCOMPARE(needs.exitCode(), 0);

    QProcessEnvironment without = QProcessEnvironment::systemEnvironment();
    without.remove(QStringLiteral("WAYBILL_TEST_POSTGRES"));
    without.insert(QStringLiteral("CI"), QStringLiteral("true"));
    needs.setProcessEnvironment(without);
    needs.start(bin + QStringLiteral("/needs"), {QStringLiteral("a shell test"), QStringLiteral("postgres")});
    QVERIFY(needs.waitForFinished());
    QCOMPARE(needs.exitCode(), 1);
    QVERIFY(
        needs.readAllStandardOutput().contains("FAILED (CI=true, where every check must run): a shell test: "
                                               "PostgreSQL test server (WAYBILL_TEST_POSTGRES not set"));

    QProcess fresh;
    fresh.start(bin + QStringLiteral("/pgtest"), {QStringLiteral("fresh"), QStringLiteral("shell")});
    QVERIFY(fresh.waitForFinished());
    QCOMPARE(fresh.exitCode(), 0);
    const QString url = QString::fromUtf8(fresh.readAllStandardOutput()).trimmed();
    QString error;
    QVERIFY2(pgtest::queryValue(url, QStringLiteral("SELECT current_database()"), &error)
                 .startsWith(QLatin1String("shell_")),
             qPrintable(error));

    QProcess tcp;
    tcp.start(bin + QStringLiteral("/pgtest"), {QStringLiteral("tcp"), url});
    QVERIFY(tcp.waitForFinished());
    QCOMPARE(tcp.exitCode(), 0);
    const QString tcpUrl = QString::fromUtf8(tcp.readAllStandardOutput()).trimmed();
    QCOMPARE(
        pgtest::queryValue(
            tcpUrl, QStringLiteral("SELECT host(inet_server_addr()) || ' ' || current_database()"), &error),
        QStringLiteral("127.0.0.1 ") +
            pgtest::queryValue(url, QStringLiteral("SELECT current_database()"), &error));
}

WAYBILL_TEST_MAIN(TestPgServer, QCoreApplication)
#include "test_pgserver.moc"
