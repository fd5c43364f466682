#include "data/DataFolder.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

class TestDataFolder : public QObject
{
    Q_OBJECT
private slots:
    void followsTheCurrentFolderUntilOneIsSet();
    void userFolderIsInXdgDataHome();
    void createMakesAnEmptyDatabaseOnce();
    void createFailsClearly();
    void noUserFolderWithoutHome();
    void twoCopiesStartingTogetherShareOneNewBook();
    void startUpCleanUpNeverTakesAFileBeingWritten();
};

namespace {

QString peer()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/datafolder_peer");
}

// Runs the peers at once and returns what each printed.
QStringList runTogether(const QList<QStringList> &runs)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList &args : runs) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessChannelMode(QProcess::MergedChannels);
        processes.back()->start(peer(), args);
    }
    QStringList out;
    for (auto &p : processes) {
        p->waitForFinished(120000);
        out << QString::fromUtf8(p->readAll()).trimmed();
    }
    return out;
}

} // namespace

void TestDataFolder::followsTheCurrentFolderUntilOneIsSet()
{
    QTemporaryDir a, b;
    const QString previous = QDir::currentPath();
    const auto restore = qScopeGuard([&] {
        QDir::setCurrent(previous);
        db::setDataFolder(QString());
    });
    QVERIFY(QDir::setCurrent(a.path()));
    QCOMPARE(db::dataFolder(), QDir::currentPath());
    QCOMPARE(db::connectionPath(), QDir::currentPath() + QStringLiteral("/data.mdb"));

    // A relative name is taken from the current folder once, then stays put.
    db::setDataFolder(QStringLiteral("sub/../named"));
    const QString named = QDir::currentPath() + QStringLiteral("/named");
    QVERIFY(QDir::setCurrent(b.path()));
    QCOMPARE(db::dataFolder(), named);
    QCOMPARE(db::connectionPath(), named + QStringLiteral("/data.mdb"));

    db::setDataFolder(QString());
    QCOMPARE(db::dataFolder(), QDir::currentPath());
}

void TestDataFolder::userFolderIsInXdgDataHome()
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", previous); });
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCOMPARE(db::userDataFolder(), home.path() + QStringLiteral("/waybill"));
}

void TestDataFolder::createMakesAnEmptyDatabaseOnce()
{
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("a/b/waybill"));
    db::createDataFolder(folder);
    const QString path = folder + QStringLiteral("/data.mdb");
    {
        db::Connection c;
        c.setPath(path);
        c.open();
        db::Statement st(
            c, QStringLiteral("select (select count(*) from outrxx) + (select count(*) from inrxx)"));
        QVERIFY(st.step());
        QCOMPARE(st.int64(0), 0);
        c.exec(QStringLiteral("insert into inrxx (收件人姓名) values ('张三')"));
    }
    // The second start finds the user's data and leaves it alone.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    db::createDataFolder(folder);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("data.mdb")});
}

void TestDataFolder::createFailsClearly()
{
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("waybill")));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    try {
        db::createDataFolder(blocker.fileName());
        QFAIL("no error");
    } catch (const db::DbError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("无法创建数据文件夹")), qPrintable(e.message()));
    }
}

void TestDataFolder::noUserFolderWithoutHome()
{
    const QByteArray home = qgetenv("HOME"), xdg = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", xdg);
    });
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(db::userDataFolder(), QString());
    QVERIFY(db::userFolderProblem("XDG_DATA_HOME").contains(QStringLiteral("HOME 没有设置")));
    QVERIFY_THROWS_EXCEPTION(db::DbError, db::createDataFolder(db::userDataFolder()));
    qputenv("HOME", "relative/home");
    QCOMPARE(db::userDataFolder(), QString());
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QCOMPARE(db::userDataFolder(), data.path() + QStringLiteral("/waybill"));
    QCOMPARE(db::userFolderProblem("XDG_DATA_HOME"), QString());
}

// Two copies started at the same moment on a new user folder: both open the one new book.
void TestDataFolder::twoCopiesStartingTogetherShareOneNewBook()
{
    QVERIFY2(QFileInfo::exists(peer()), qPrintable(peer()));
    for (int trial = 0; trial < 12; ++trial) {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("share/waybill"));
        const QStringList out = runTogether({{"create", folder}, {"create", folder}});
        QCOMPARE(out, QStringList({"ok", "ok"}));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("data.mdb")});
    }
}

// A copy starting up removes the temporary files that interrupted saves left; never the one
// another copy is writing at that moment.
void TestDataFolder::startUpCleanUpNeverTakesAFileBeingWritten()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("book.xls"));
    const QStringList out = runTogether({{"clean", dir.path(), "8000"}, {"write", target, "1000"}});
    QCOMPARE(out, QStringList({"ok", "ok"}));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("book.xls")});
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "test_datafolder.moc"
