// waybillctl calibrate: shows and stores a printer's offset in the user's settings; bad values
// store nothing.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestCtlCalibrate : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

    struct Result
    {
        int exitCode;
        QString out, err;
    };

    Result ctl(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("WAYBILLCTL"), QStringList{QStringLiteral("calibrate")} + args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QString shown(const QString &printer)
    {
        return ctl({QStringLiteral("--printer"), printer}).out.trimmed();
    }

private slots:
    // A waybill.ini with lines QSettings cannot read: the value is saved, and said to be.
    void garbageSettingsFileStillSavesAndSaysSo()
    {
        QTemporaryDir config;
        QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("waybill"))));
        QFile ini(config.filePath(QStringLiteral("waybill/waybill.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("\x00\xff garbage [[[\n=== \x01\x02\n[calibration\nfoo");
        ini.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("WAYBILLCTL"),
                {QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("LQ"), QStringLiteral("2"),
                 QStringLiteral("-1.5")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        p.start(qEnvironmentVariable("WAYBILLCTL"),
                {QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("LQ")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("dx=2.0 dy=-1.5 mm"));
    }

    // No HOME (a root shell or a service): nothing is written at the top of the disk.
    void withoutHomeNothingIsSaved()
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("HOME"));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        p.setProcessEnvironment(env);
        const bool hadOne = QFileInfo::exists(QStringLiteral("/.config/waybill"));
        p.start(qEnvironmentVariable("WAYBILLCTL"),
                {QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("LQ"), QStringLiteral("2"),
                 QStringLiteral("1")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("HOME 没有设置")), qPrintable(err));
        QCOMPARE(QFileInfo::exists(QStringLiteral("/.config/waybill")), hadOne);
    }

    void storesAndShowsPerPrinter()
    {
        QCOMPARE(shown(QStringLiteral("LQ-1600K")), QStringLiteral("dx=0.0 dy=0.0 mm"));
        const Result r = ctl({QStringLiteral("--printer"), QStringLiteral("LQ-1600K"), QStringLiteral("2"),
                              QStringLiteral("-1.5")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(shown(QStringLiteral("LQ-1600K")), QStringLiteral("dx=2.0 dy=-1.5 mm"));
        QCOMPARE(shown(QStringLiteral("other")), QStringLiteral("dx=0.0 dy=0.0 mm"));
        QVERIFY(QFileInfo::exists(m_config.filePath(QStringLiteral("waybill/waybill.ini"))));
    }

    void badValuesStoreNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString p = QStringLiteral("--printer"), name = QStringLiteral("LQ-1600K");
        QTest::newRow("not a number") << QStringList{p, name, QStringLiteral("abc"), QStringLiteral("1")} << 1
                                      << QStringLiteral("横向偏移“abc”不是数字");
        QTest::newRow("out of range") << QStringList{p, name, QStringLiteral("1"), QStringLiteral("30.5")}
                                      << 1 << QStringLiteral("纵向偏移 30.5 毫米超出范围");
        QTest::newRow("hundredths") << QStringList{p, name, QStringLiteral("0.25"), QStringLiteral("1")} << 1
                                    << QStringLiteral("只能精确到 0.1 毫米");
        QTest::newRow("one value") << QStringList{p, name, QStringLiteral("1")} << 2
                                   << QStringLiteral("用法");
        QTest::newRow("no printer") << QStringList{QStringLiteral("1"), QStringLiteral("1")} << 2
                                    << QStringLiteral("用法");
    }

    void badValuesStoreNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QCOMPARE(ctl({QStringLiteral("--printer"), QStringLiteral("LQ-1600K"), QStringLiteral("0.5"),
                      QStringLiteral("0.5")})
                     .exitCode,
                 0);
        const Result r = ctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(QStringLiteral("waybillctl: ")) && r.err.contains(message),
                 qPrintable(r.err));
        QCOMPARE(shown(QStringLiteral("LQ-1600K")), QStringLiteral("dx=0.5 dy=0.5 mm"));
    }
};

QTEST_GUILESS_MAIN(TestCtlCalibrate)
#include "test_ctlcalibrate.moc"
