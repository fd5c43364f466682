// The server stops (as in a crash: pg_ctl stop -m immediate) while a write waits at it, stays
// down for a few writes, and starts again. The write in flight and the writes while it is down are
// refused with the connection texts; none of them lands, no acknowledged write is lost, no call
// hangs, and the same connection works again afterwards: at the next call, or in the background
// when it follows changes. Runs on a cluster of its own, since it stops it.

#include "data/Database.h"
#include "needs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

class ServerOutageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void writeWhileServerStops_data();
    void writeWhileServerStops();

private:
    // testpg.sh start|stop [mode] on this test's cluster; empty when it worked, else what it said.
    QString cluster(const QString &command, const QString &mode = QString());
    QStringList bookNames(const QString &url);

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/outage-XXXXXX")};
    QString m_script;
    QString m_socketUrl, m_tcpUrl;
    bool m_started = false;
};

QString ServerOutageTest::cluster(const QString &command, const QString &mode)
{
    QProcess p;
    QStringList args{m_script, command, m_dir.path()};
    if (!mode.isEmpty())
        args << mode;
    p.start(QStringLiteral("bash"), args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("testpg.sh %1 did not finish").arg(command);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
               ? QString()
               : QString::fromUtf8(p.readAllStandardError()).trimmed();
}

void ServerOutageTest::initTestCase()
{
    m_script = qEnvironmentVariable("WAYBILL_TESTPG_SH");
    QString missing =
        m_script.isEmpty()
            ? QStringLiteral("WAYBILL_TESTPG_SH not set (ctest sets it to tools/testpg.sh)")
            : testsupport::missingFiles({m_script, QStringLiteral("/usr/lib/postgresql/15/bin/initdb")});
    if (missing.isEmpty()) {
        missing = cluster(QStringLiteral("start"));
        m_started = missing.isEmpty();
    }
    WAYBILL_NEED(missing, QStringLiteral("a PostgreSQL cluster of its own to stop and start"));
    QFile portFile(m_dir.filePath(QStringLiteral("port")));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    const QString port = QString::fromLatin1(portFile.readAll().trimmed());
    m_socketUrl =
        QStringLiteral("postgresql://postgres@/postgres?host=%1/sock&port=%2").arg(m_dir.path(), port);
    m_tcpUrl = QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(port);
    db::Connection c;
    c.setPath(m_socketUrl);
    c.setRequireBook(false);
    c.open();
    db::createServerTables(c);
}

void ServerOutageTest::cleanupTestCase()
{
    if (m_started)
        cluster(QStringLiteral("stop"), QStringLiteral("fast"));
}

QStringList ServerOutageTest::bookNames(const QString &url)
{
    db::Connection c;
    c.setPath(url);
    c.open();
    db::Statement st(c, QStringLiteral("SELECT 收件人姓名 FROM inrxx ORDER BY row_id"));
    QStringList names;
    while (st.step())
        names << st.text(0);
    return names;
}

void ServerOutageTest::writeWhileServerStops_data()
{
    QTest::addColumn<bool>("follow");
    QTest::addColumn<bool>("overTcp");
    QTest::newRow("reconnect at the next call, Unix socket") << false << false;
    QTest::newRow("reconnect at the next call, 127.0.0.1") << false << true;
    QTest::newRow("reconnect in the background, Unix socket") << true << false;
    QTest::newRow("reconnect in the background, 127.0.0.1") << true << true;
}

void ServerOutageTest::writeWhileServerStops()
{
    QFETCH(bool, follow);
    QFETCH(bool, overTcp);
    const QString url = overTcp ? m_tcpUrl : m_socketUrl;
    const QString name = QStringLiteral("收件人姓名"), address = QStringLiteral("收件地址");
    {
        db::Connection admin;
        admin.setPath(m_socketUrl);
        admin.open();
        admin.exec(QStringLiteral("TRUNCATE inrxx RESTART IDENTITY"));
    }

    db::Connection connection;
    connection.setPath(url);
    db::Dataset ds;
    ds.setConnection(&connection);
    ds.setSql(QStringLiteral("select * from inrxx"));
    ds.open();
    if (follow)
        ds.setFollowChanges(true);
    QSignalSpy lost(&connection, &db::Connection::connectionLost);
    QSignalSpy back(&connection, &db::Connection::reconnected);

    QStringList acknowledged;
    QElapsedTimer clock;
    qint64 longestRefusalMs = 0;
    // An add; false with the error's text when it was refused.
    auto add = [&](const QString &n, QString *error) {
        ds.append();
        ds.setFieldText(name, n);
        ds.setFieldText(address, QStringLiteral("地址-") + n);
        clock.start();
        try {
            ds.post();
            acknowledged << n;
            return true;
        } catch (const db::DbError &e) {
            longestRefusalMs = qMax(longestRefusalMs, clock.elapsed());
            *error = e.message();
            if (e.code() != -1)
                *error += QStringLiteral(" [code %1, not -1]").arg(e.code());
            ds.cancel();
            return false;
        }
    };
    QString error;
    for (int i = 0; i < 5; ++i)
        QVERIFY2(add(QStringLiteral("before-%1").arg(i), &error), qPrintable(error));

    db::Dataset adder;
    adder.setConnection(&connection);
    adder.setSql(QStringLiteral("select * from inrxx where row_id = 0"));
    adder.open();

    // The write in flight: another session holds the row, so the modify waits at the server; the
    // server is stopped as soon as the server shows it waiting.
    db::Connection holder;
    holder.setPath(m_socketUrl);
    holder.open();
    holder.exec(QStringLiteral("BEGIN"));
    holder.exec(QStringLiteral("SELECT 1 FROM inrxx WHERE row_id = 1 FOR UPDATE"));
    QString stopError;
    std::unique_ptr<QThread> stopper(QThread::create([this, &stopError] {
        db::Connection watcher;
        watcher.setPath(m_socketUrl);
        watcher.open();
        for (int i = 0; i < 100; ++i) {
            db::Statement waiting(watcher, QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted"));
            waiting.step();
            if (waiting.int64(0) > 0)
                break;
            QThread::msleep(20);
        }
        stopError = cluster(QStringLiteral("stop"), QStringLiteral("immediate"));
    }));
    stopper->start();
    ds.setCurrentRow(0);
    ds.edit();
    ds.setFieldText(address, QStringLiteral("在途的修改"));
    clock.start();
    QString inFlight;
    int inFlightCode = 0;
    try {
        ds.post();
    } catch (const db::DbError &e) {
        inFlight = e.message();
        inFlightCode = e.code();
    }
    const qint64 inFlightMs = clock.elapsed();
    stopper->wait();
    QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    QVERIFY2(inFlight.contains(QStringLiteral("的连接已断开，刚才的操作没有完成")), qPrintable(inFlight));
    QVERIFY(inFlight.contains(connection.shownPath()));
    QCOMPARE(inFlightCode, -1);
    // What was typed stays for a retry.
    QCOMPARE(ds.state(), db::Dataset::State::Edit);
    QCOMPARE(ds.fieldText(address), QStringLiteral("在途的修改"));
    const QString editedName = ds.fieldText(name);

    // Down: every call is refused at once, as lost or as unreachable, and nothing lands. The
    // edit stays as typed; the adds go through a second dataset on the same connection.
    for (int i = 0; i < 4; ++i) {
        QTest::qWait(100); // a following connection notices the loss in its event loop
        const QString n = QStringLiteral("down-%1").arg(i);
        clock.start();
        try {
            adder.append();
            adder.setFieldText(name, n);
            adder.post();
            acknowledged << n;
            QFAIL("a write was acknowledged while the server was down");
        } catch (const db::DbError &e) {
            longestRefusalMs = qMax(longestRefusalMs, clock.elapsed());
            QCOMPARE(e.code(), -1);
            QVERIFY2(e.message().contains(QStringLiteral("的连接已断开")) ||
                         e.message().contains(QStringLiteral("服务器没有运行")),
                     qPrintable(e.message()));
            adder.cancel();
        }
    }
    if (follow)
        QCOMPARE(lost.count(), 1);

    QString startError = cluster(QStringLiteral("start"));
    QVERIFY2(startError.isEmpty(), qPrintable(startError));
    clock.start();
    qint64 reconnectMs = -1;
    if (follow) {
        // No call needed: the connection comes back by itself, and the list is read again.
        QTRY_VERIFY_WITH_TIMEOUT(back.count() > 0, 15000);
        reconnectMs = clock.elapsed();
    }
    // The retry of the refused edit: the row still holds what was read, so it is written.
    QCOMPARE(ds.state(), db::Dataset::State::Edit);
    clock.start();
    ds.post();
    const qint64 retryMs = clock.elapsed();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(add(QStringLiteral("after-%1").arg(i), &error), qPrintable(error));
    if (follow)
        QTRY_COMPARE(ds.recordCount(), acknowledged.size());
    QCOMPARE(ds.recordCount(), acknowledged.size());

    QCOMPARE(bookNames(url), acknowledged);
    db::Connection check;
    check.setPath(m_socketUrl);
    check.open();
    db::Statement edited(check, QStringLiteral("SELECT 收件地址 FROM inrxx WHERE 收件人姓名 = ?"));
    edited.bind(1, editedName);
    QVERIFY(edited.step());
    QCOMPARE(edited.text(0), QStringLiteral("在途的修改"));
    qInfo("write in flight refused after %lld ms; longest refused call %lld ms; %s; retry %lld ms",
          inFlightMs, longestRefusalMs,
          follow ? qPrintable(QStringLiteral("reconnected %1 ms after the server was up").arg(reconnectMs))
                 : "reconnected at the next call",
          retryMs);
}

WAYBILL_TEST_MAIN(ServerOutageTest, QCoreApplication)

#include "test_serveroutage.moc"
