#include "shell/StartOptions.h"

#include "data/ServerChoice.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

class TestStartOptions : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void databaseOption_data();
    void databaseOption();
    void usageNamesEveryOption();
    void userDataWithoutHomeIsRefused();
};

void TestStartOptions::parse_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("userData");
    QTest::addColumn<QString>("dataFolder");
    QTest::addColumn<QString>("error");
    QTest::newRow("none: the current folder") << QStringList{} << false << QString() << QString();
    QTest::newRow("menu") << QStringList{"--user-data"} << true << QString() << QString();
    QTest::newRow("folder") << QStringList{"--data-dir", "/srv/shop"} << false << "/srv/shop" << QString();
    QTest::newRow("folder with =") << QStringList{"--data-dir=/srv/shop"} << false << "/srv/shop"
                                   << QString();
    QTest::newRow("folder with a blank")
        << QStringList{"--data-dir", "我的 数据"} << false << "我的 数据" << QString();
    QTest::newRow("folder missing") << QStringList{"--data-dir"} << false << QString()
                                    << "--data-dir 后面缺少文件夹";
    QTest::newRow("folder empty") << QStringList{"--data-dir="} << false << QString()
                                  << "--data-dir 后面缺少文件夹";
    QTest::newRow("both") << QStringList{"--user-data", "--data-dir", "x"} << true << "x"
                          << "--user-data 与 --data-dir 只能用一个";
    QTest::newRow("unknown") << QStringList{"--userdata"} << false << QString() << "未知参数: --userdata";
    QTest::newRow("a file name") << QStringList{"data.mdb"} << false << QString() << "未知参数: data.mdb";
}

void TestStartOptions::parse()
{
    QFETCH(QStringList, args);
    QFETCH(bool, userData);
    QFETCH(QString, dataFolder);
    QFETCH(QString, error);
    const StartOptions o = StartOptions::parse(args);
    QCOMPARE(o.error, error);
    QCOMPARE(o.userData, userData);
    QCOMPARE(o.dataFolder, dataFolder);
}

void TestStartOptions::databaseOption_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("error");
    QTest::newRow("server") << QStringList{"--database", "postgresql://clerk@shop:5432/book"}
                            << "postgresql://clerk@shop:5432/book" << QString();
    QTest::newRow("with = and sslmode")
        << QStringList{"--database=postgres://clerk@shop/book?sslmode=require"}
        << "postgres://clerk@shop/book?sslmode=require" << QString();
    QTest::newRow("beside a data folder")
        << QStringList{"--data-dir", "/srv/shop", "--database", "postgresql://clerk@shop/book"}
        << "postgresql://clerk@shop/book" << QString();
    QTest::newRow("missing") << QStringList{"--database"} << QString() << "--database 后面缺少服务器地址";
    QTest::newRow("a file")
        << QStringList{"--database", "data.mdb"} << "data.mdb"
        << "--database：“data.mdb”不是服务器地址，应写成 postgresql://用户@主机:端口/数据库";
    // It would sit in `ps` for the whole run: refused as the 数据位置 dialog refuses it.
    QTest::newRow("a password")
        << QStringList{"--database", "postgresql://clerk:secret@shop/book"} << "postgresql://clerk:secret@shop/book"
        << QStringLiteral("--database：") + db::serverPasswordRefusal();
}

void TestStartOptions::databaseOption()
{
    QFETCH(QStringList, args);
    QFETCH(QString, database);
    QFETCH(QString, error);
    const StartOptions o = StartOptions::parse(args);
    QCOMPARE(o.error, error);
    QCOMPARE(o.database, database);
}

void TestStartOptions::usageNamesEveryOption()
{
    const QString usage = StartOptions::usage();
    for (const char *option :
         {"--user-data", "--data-dir DIR", "--database URL", "--help", "--version", "~/.local/share/waybill"})
        QVERIFY2(usage.contains(QLatin1String(option)), option);
    QVERIFY(StartOptions::parse({"--help"}).help);
    QVERIFY(StartOptions::parse({"--version"}).version);
}

// Run as root from a service or `sudo -i` without HOME: no data folder at the top of the disk.
void TestStartOptions::userDataWithoutHomeIsRefused()
{
    const QString waybill = QCoreApplication::applicationDirPath() + QStringLiteral("/waybill");
    QVERIFY2(QFileInfo::exists(waybill), qPrintable(waybill));
    const bool rootHadOne = QFileInfo::exists(QStringLiteral("/.local/share/waybill"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("HOME"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    program.setProcessEnvironment(env);
    program.start(waybill, {QStringLiteral("--user-data")});
    QVERIFY(program.waitForStarted());
    // The message goes to the terminal first; the box after it waits for a click.
    QString said;
    for (int i = 0; i < 300 && !said.contains(QLatin1Char('\n')); ++i) {
        program.waitForReadyRead(100);
        said += QString::fromUtf8(program.readAllStandardError());
    }
    program.kill();
    program.waitForFinished();
    QVERIFY2(said.contains(QStringLiteral("HOME 没有设置")), qPrintable(said));
    QCOMPARE(QFileInfo::exists(QStringLiteral("/.local/share/waybill")), rootHadOne);
}

QTEST_GUILESS_MAIN(TestStartOptions)
#include "test_startoptions.moc"
