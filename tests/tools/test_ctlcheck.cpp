#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using testsupport::DatabaseFolder;

namespace {
struct Run
{
    int code;
    QString err;
    QString out;
};

Run ctl(const QStringList &args)
{
    QProcess p;
    p.start(qEnvironmentVariable("WAYBILLCTL"), args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardError()), QString::fromUtf8(p.readAllStandardOutput())};
}

QStringList recipient(const char *name, const char *address, const char *code)
{
    return {QString(),
            QString::fromUtf8(name),
            QString::fromUtf8(address),
            QString::fromUtf8(code),
            QString(),
            QStringLiteral("13800138000"),
            QString()};
}
} // namespace

class TestCtlCheck : public QObject
{
    Q_OBJECT
private slots:
    void listsEachRecipientToCheck();
    void saysWhenThereIsNothingToList_data();
    void saysWhenThereIsNothingToList();
    void refusals_data();
    void refusals();
};

void TestCtlCheck::listsEachRecipientToCheck()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {
                                               recipient("甲", "深圳市南山区科技园", "518000"),
                                               recipient("乙", "广州市天河区体育西路1号", "100022"),
                                               recipient("丙", "北京市海淀区", "10008"),
                                               recipient("丁", "北京市海淀区", ""),
                                               recipient("戊", "广东省广州市", "999077"),
                                               recipient("己", "体育西路1号", "100022"),
                                               recipient("", "四川成都武侯区", "150000"),
                                           });
    const QString expected =
        QStringLiteral("第 2 个收件人 乙：邮政编码 100022 属于北京市，地址写的是广东省\n"
                       "第 3 个收件人 丙：邮政编码 10008 不是六位数字\n"
                       "第 7 个收件人 （没有姓名）：邮政编码 150000 属于黑龙江省，地址写的是四川省\n"
                       "共 3 个收件人的邮政编码需要核对（通讯录共 7 个收件人）。\n");
    // The book in the current folder, and one named with --db.
    for (const QStringList &args :
         {QStringList{QStringLiteral("check")},
          QStringList{QStringLiteral("check"), QStringLiteral("--db"), folder.databasePath()}}) {
        const Run run = ctl(args);
        QCOMPARE(run.code, 0);
        QCOMPARE(run.out, expected);
        QCOMPARE(run.err, QString());
    }
}

void TestCtlCheck::saysWhenThereIsNothingToList_data()
{
    QTest::addColumn<QVector<QStringList>>("rows");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty book") << QVector<QStringList>() << QStringLiteral("通讯录中没有收件人。\n");
    QTest::newRow("all fit") << QVector<QStringList>{recipient("甲", "深圳市南山区", "518000"),
                                                     recipient("乙", "上海市浦东新区", "200120")}
                             << QStringLiteral("2 个收件人的邮政编码都与地址相符。\n");
}

void TestCtlCheck::saysWhenThereIsNothingToList()
{
    QFETCH(QVector<QStringList>, rows);
    QFETCH(QString, said);
    DatabaseFolder folder;
    if (!rows.isEmpty())
        folder.insert(QStringLiteral("inrxx"), rows);
    const Run run = ctl({QStringLiteral("check"), QStringLiteral("--db"), folder.databasePath()});
    QCOMPARE(run.code, 0);
    QCOMPARE(run.out, said);
}

void TestCtlCheck::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err"); // the start of stderr's line
    QTest::newRow("no such file") << QStringList{"check", "--db", "missing.mdb"} << 1
                                  << "waybillctl: 找不到数据库文件: missing.mdb";
    QTest::newRow("not a database") << QStringList{"check", "--db", "junk.mdb"} << 1
                                    << "waybillctl: 数据文件 junk.mdb 密码不对，或者它不是本软件的数据文件";
    QTest::newRow("an argument too many")
        << QStringList{"check", "data.mdb"} << 2
        << "waybillctl: 未知参数: data.mdb\n用法: waybillctl check [--db PATH | --database URL]";
    // In Chinese, as every command says it (Qt's parser would say "Unknown option 'all'.").
    QTest::newRow("unknown option") << QStringList{"check", "--all"} << 2
                                    << "waybillctl: 未知参数: --all\n用法: waybillctl check [--db PATH | --database URL]";
    QTest::newRow("--db without a path")
        << QStringList{"check", "--db"} << 2
        << "waybillctl: --db 缺少值\n用法: waybillctl check [--db PATH | --database URL]";
    QTest::newRow("both places") << QStringList{"check", "--db", "data.mdb", "--database",
                                                "postgresql://u@h/b"}
                                 << 2 << "waybillctl: --db 和 --database 只能用其中一个";
}

void TestCtlCheck::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    DatabaseFolder folder;
    QFile junk(QStringLiteral("junk.mdb"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    const Run run = ctl(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.startsWith(err), qPrintable(run.err));
    QCOMPARE(run.out, QString());
}

QTEST_GUILESS_MAIN(TestCtlCheck)
#include "test_ctlcheck.moc"
