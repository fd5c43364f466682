// The server stops (as in a crash: pg_ctl stop -m immediate) while a write waits at it, stays
// down for a few writes, and starts again. The write in flight and the writes while it is down are
// refused with the connection texts; none of them lands, no acknowledged write is lost, no call
// hangs, and the same connection works again afterwards: at the next call, or in the background
// when it follows changes. Runs on a cluster of its own, since it stops it.
// The same for a server that goes silent without closing anything (its machine froze, a cable was
// pulled): the call must give up instead of waiting for TCP to, many minutes later.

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

#include <atomic>
#include <map>
#include <memory>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Passes connections on 127.0.0.1:port() to a server's port. Silenced, it passes nothing on in
// either direction and leaves new connections unanswered, keeping every socket open: to the
// program the server has gone quiet, as behind a pulled cable. Or it goes quiet only towards the
// program, once a COMMIT has gone to the server.
class Relay
{
public:
    explicit Relay(quint16 target) : m_target(target)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(m_listener, 8) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread.reset(QThread::create([this] { run(); }));
        m_thread->start();
    }
    ~Relay()
    {
        m_stop = true;
        if (m_thread)
            m_thread->wait();
        for (const auto &[from, to] : m_peers)
            ::close(from);
        ::close(m_listener);
    }
    quint16 port() const { return m_port; }
    QString url() const { return QStringLiteral("postgresql://postgres@127.0.0.1:%1/postgres").arg(m_port); }
    void setSilent(bool silent) { m_silent = silent; }
    void holdRepliesAfterCommit() { m_watchCommit = true; }

private:
    void run()
    {
        while (!m_stop) {
            if (m_silent) {
                QThread::msleep(20);
                continue;
            }
            std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
            for (const auto &[from, to] : m_peers)
                if (!m_holdReplies || m_clients.count(from))
                    fds.push_back({from, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 20) <= 0 || m_silent)
                continue;
            if (fds[0].revents & POLLIN)
                accept();
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                char buffer[65536];
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                const int to = m_peers.count(fds[i].fd) ? m_peers[fds[i].fd] : -1;
                if (got > 0 && m_watchCommit && m_clients.count(fds[i].fd) &&
                    QByteArray::fromRawData(buffer, got).contains("COMMIT"))
                    m_holdReplies = true;
                if (got <= 0 || to < 0 || ::send(to, buffer, size_t(got), MSG_NOSIGNAL) != got) {
                    m_clients.erase(fds[i].fd);
                    m_clients.erase(to);
                    m_peers.erase(fds[i].fd);
                    m_peers.erase(to);
                    ::close(fds[i].fd);
                    ::close(to);
                }
            }
        }
    }
    void accept()
    {
        const int client = ::accept(m_listener, nullptr, nullptr);
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(m_target);
        if (client < 0 || ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        m_clients.insert(client);
        m_peers[client] = server;
        m_peers[server] = client;
    }

    quint16 m_target;
    quint16 m_port = 0;
    int m_listener = -1;
    std::map<int, int> m_peers; // each socket and the one its bytes go to
    std::set<int> m_clients;
    bool m_holdReplies = false;
    std::atomic<bool> m_watchCommit{false};
    std::atomic<bool> m_silent{false};
    std::atomic<bool> m_stop{false};
    std::unique_ptr<QThread> m_thread;
};

// A desk: its connection and its recipient list.
struct Desk
{
    db::Connection connection;
    db::Dataset list;
};

} // namespace

class ServerOutageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void writeWhileServerStops_data();
    void writeWhileServerStops();
    void writeWhileServerIsSilent_data();
    void writeWhileServerIsSilent();
    void commitWithoutAnswer();

private:
    // testpg.sh start|stop [mode] on this test's cluster; empty when it worked, else what it said.
    QString cluster(const QString &command, const QString &mode = QString());
    QStringList bookNames(const QString &url);
    // Empties the book and opens a desk on url.
    std::unique_ptr<Desk> openDesk(const QString &url, bool follow);

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/outage-XXXXXX")};
    QString m_script;
    QString m_socketUrl, m_tcpUrl;
    quint16 m_port = 0;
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
    if (m_started) {
        // Stops the cluster when this process ends without cleaning up (killed at a timeout).
        QProcess::startDetached(QStringLiteral("bash"),
                                {QStringLiteral("-c"),
                                 QStringLiteral("while kill -0 $1 2>/dev/null; do sleep 1; done; "
                                                "bash \"$2\" stop \"$3\" immediate; rm -rf \"$3\""),
                                 QStringLiteral("watch"), QString::number(QCoreApplication::applicationPid()),
                                 m_script, m_dir.path()});
    }
    WAYBILL_NEED(missing, QStringLiteral("a PostgreSQL cluster of its own to stop and start"));
    QFile portFile(m_dir.filePath(QStringLiteral("port")));
    QVERIFY(portFile.open(QIODevice::ReadOnly));
    const QString port = QString::fromLatin1(portFile.readAll().trimmed());
    m_port = port.toUShort();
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

std::unique_ptr<Desk> ServerOutageTest::openDesk(const QString &url, bool follow)
{
    {
        db::Connection admin;
        admin.setPath(m_socketUrl);
        admin.open();
        admin.exec(QStringLiteral("TRUNCATE inrxx RESTART IDENTITY"));
    }
    auto desk = std::make_unique<Desk>();
    desk->connection.setPath(url);
    desk->list.setConnection(&desk->connection);
    desk->list.setSql(QStringLiteral("select * from inrxx"));
    desk->list.open();
    if (follow)
        desk->list.setFollowChanges(true);
    return desk;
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
    const auto desk = openDesk(url, follow);
    db::Connection &connection = desk->connection;
    db::Dataset &ds = desk->list;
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

void ServerOutageTest::writeWhileServerIsSilent_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("reconnect at the next call") << false;
    QTest::newRow("reconnect in the background") << true;
}

void ServerOutageTest::writeWhileServerIsSilent()
{
    QFETCH(bool, follow);
    const QString name = QStringLiteral("收件人姓名"), address = QStringLiteral("收件地址");
    Relay relay(m_port);
    QVERIFY(relay.port() != 0);
    const auto desk = openDesk(relay.url(), follow);
    db::Connection &connection = desk->connection;
    db::Dataset &ds = desk->list;
    QSignalSpy back(&connection, &db::Connection::reconnected);
    ds.append();
    ds.setFieldText(name, QStringLiteral("张三"));
    ds.setFieldText(address, QStringLiteral("旧地址"));
    ds.post();

    relay.setSilent(true);
    ds.edit();
    ds.setFieldText(address, QStringLiteral("新地址"));
    QElapsedTimer clock;
    clock.start();
    try {
        ds.post();
        QFAIL("a write was acknowledged by a silent server");
    } catch (const db::DbError &e) {
        QCOMPARE(e.code(), -1);
        QVERIFY2(e.message().contains(QStringLiteral("的连接已断开，刚才的操作没有完成")),
                 qPrintable(e.message()));
    }
    const qint64 silentWriteMs = clock.elapsed();
    QCOMPARE(ds.fieldText(address), QStringLiteral("新地址"));
    // While it stays silent, a new connection is not answered either: given up as well.
    QTest::qWait(100);
    clock.start();
    try {
        db::Statement st(connection, QStringLiteral("SELECT 1"));
        st.step();
        QFAIL("a statement was answered by a silent server");
    } catch (const db::DbError &e) {
        QCOMPARE(e.code(), -1);
    }
    const qint64 silentCallMs = clock.elapsed();

    relay.setSilent(false);
    if (follow)
        QTRY_VERIFY_WITH_TIMEOUT(back.count() > 0, 15000);
    ds.post();
    QCOMPARE(bookNames(m_socketUrl), QStringList{QStringLiteral("张三")});
    db::Statement st(connection, QStringLiteral("SELECT 收件地址 FROM inrxx"));
    QVERIFY(st.step());
    QCOMPARE(st.text(0), QStringLiteral("新地址"));
    qInfo("write to a silent server refused after %lld ms, the next call after %lld ms", silentWriteMs,
          silentCallMs);
}

void ServerOutageTest::commitWithoutAnswer()
{
    // The server commits, and the answer never comes: the program cannot know the outcome, and
    // must not say the change was not made.
    Relay relay(m_port);
    QVERIFY(relay.port() != 0);
    const auto desk = openDesk(relay.url(), false);
    db::Dataset &ds = desk->list;
    ds.append();
    ds.setFieldText(QStringLiteral("收件人姓名"), QStringLiteral("李四"));
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("旧地址"));
    ds.post();

    relay.holdRepliesAfterCommit();
    ds.edit();
    ds.setFieldText(QStringLiteral("收件地址"), QStringLiteral("新地址"));
    try {
        ds.post();
        QFAIL("a commit without an answer was acknowledged");
    } catch (const db::DbError &e) {
        QCOMPARE(e.code(), -1);
        QVERIFY2(e.message().contains(QStringLiteral("无法确定刚才的修改是否已经保存")),
                 qPrintable(e.message()));
    }
    db::Connection check;
    check.setPath(m_socketUrl);
    check.open();
    db::Statement st(check, QStringLiteral("SELECT 收件地址 FROM inrxx"));
    QVERIFY(st.step());
    QCOMPARE(st.text(0), QStringLiteral("新地址"));
}

WAYBILL_TEST_MAIN(ServerOutageTest, QCoreApplication)

#include "test_serveroutage.moc"
