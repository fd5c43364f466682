#include "data/Database.h"
#include "printing/Fonts.h"

#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
struct Run
{
    int code;
    QString err;
    QString out;
};

Run ctl(const QStringList &args, const QString &workingDir = QString())
{
    QProcess p;
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(qEnvironmentVariable("WAYBILLCTL"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(p.readAllStandardOutput())};
}
} // namespace

class TestCtlInit : public QObject
{
    Q_OBJECT
private slots:
    void initCreatesAKeyedEmptyDatabase();
    void initRefusesToTouchAnExistingFile();
    void usage_data();
    void usage();
    void fontsRenderChinese();
};

void TestCtlInit::initCreatesAKeyedEmptyDatabase()
{
    QTemporaryDir dir;
    QCOMPARE(ctl({QStringLiteral("init")}, dir.path()).code, 0); // the current directory by default
    QTemporaryDir other;
    QCOMPARE(ctl({QStringLiteral("init"), other.path()}).code, 0);
    for (const QString &path :
         {dir.filePath(QStringLiteral("data.mdb")), other.filePath(QStringLiteral("data.mdb"))}) {
        db::Connection c;
        c.setPath(path);
        c.open(); // keyed with the program's password, both tables present
        for (const auto &[table, columns] :
             {std::pair{"outrxx", db::senderColumns()}, std::pair{"inrxx", db::recipientColumns()}}) {
            db::Dataset ds;
            ds.setConnection(&c);
            ds.setSql(QStringLiteral("select * from %1").arg(QLatin1String(table)));
            ds.open();
            QCOMPARE(ds.fieldNames(), columns);
            QCOMPARE(ds.recordCount(), 0);
        }
        db::Connection wrong;
        wrong.setPath(path);
        wrong.setPassword(QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(db::DbError, wrong.open());
    }
}

void TestCtlInit::initRefusesToTouchAnExistingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.mdb"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("precious");
    f.close();
    const Run run = ctl({QStringLiteral("init"), dir.path()});
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(QStringLiteral("已存在")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("precious"));
}

void TestCtlInit::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says"); // a part of stderr, when an error
    QTest::newRow("help") << QStringList{"--help"} << 0 << QString();
    // Each command's own help, however its other arguments stand.
    for (const char *command :
         {"init", "print", "calibrate", "export", "import", "layout", "server-init", "copy"})
        QTest::newRow(qPrintable(QStringLiteral("%1 --help").arg(QLatin1String(command))))
            << QStringList{QLatin1String(command), QStringLiteral("--help")} << 0 << QString();
    QTest::newRow("import FILE -h") << QStringList{"import", "some.xlsx", "-h"} << 0 << QString();
    QTest::newRow("version") << QStringList{"--version"} << 0 << QString();
    QTest::newRow("nothing") << QStringList{} << 2 << QString();
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "未知命令: frobnicate";
    QTest::newRow("init, two folders") << QStringList{"init", "a", "b"} << 2 << "用法: waybillctl init";
    QTest::newRow("init, unknown option") << QStringList{"init", "--force"} << 2 << "未知参数: --force";
    QTest::newRow("init, no such folder") << QStringList{"init", "/no/such/folder"} << 1 << "目录不存在";
    // Every command says an unknown option, a missing value and a stray argument the same way,
    // with its usage after it.
    QTest::newRow("export, unknown option")
        << QStringList{"export", "--fast", "x.xls"} << 2 << "未知参数: --fast\n用法: waybillctl export";
    QTest::newRow("import, a flag with a value")
        << QStringList{"import", "x.csv", "--dry-run=yes"} << 2 << "未知参数: --dry-run=yes";
    QTest::newRow("import, two files") << QStringList{"import", "a.csv", "b.csv"} << 2
                                       << "用法: waybillctl import";
    QTest::newRow("export, --db without a value")
        << QStringList{"export", "x.xls", "--db"} << 2 << "--db 缺少值\n用法: waybillctl export";
    QTest::newRow("print, an empty value") << QStringList{"print", "--pdf", ""} << 2 << "--pdf 缺少值";
    QTest::newRow("print, a stray argument")
        << QStringList{"print", "--pdf", "x.pdf", "extra"} << 2 << "未知参数: extra\n用法: waybillctl print";
    QTest::newRow("copy, a short option") << QStringList{"copy", "-x"} << 2 << "未知参数: -x";
    QTest::newRow("layout, too many words")
        << QStringList{"layout", "export", "a", "b", "c"} << 2 << "layout export 需要版式名称";
    QTest::newRow("--database without a server")
        << QStringList{"export", "x.xls", "--database"} << 2 << "--database 缺少服务器地址";
}

void TestCtlInit::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, says);
    const Run run = ctl(args);
    QCOMPARE(run.code, code);
    if (code != 0)
        QVERIFY(!run.err.trimmed().isEmpty());
    else if (args.size() > 1)
        QVERIFY2(run.out.contains(QStringLiteral("用法: waybillctl %1").arg(args.first())),
                 qPrintable(run.out));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
}

void TestCtlInit::fontsRenderChinese()
{
    fonts::installSubstitutions();
    const QFontInfo song(fonts::songPoints(10));
    QVERIFY2(song.family().contains(QStringLiteral("UMing")), qPrintable(song.family()));
    QVERIFY(QFontMetrics(fonts::songPoints(10)).inFont(QChar(0x5B8B))); // 宋
    const QFontInfo sans(fonts::msSansSerifPixels(11));
    QVERIFY2(!sans.family().contains(QStringLiteral("UMing")), qPrintable(sans.family()));
}

QTEST_MAIN(TestCtlInit)
#include "test_ctlinit.moc"
