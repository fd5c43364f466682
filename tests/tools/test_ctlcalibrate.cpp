// waybillctl calibrate: shows and stores a printer's offset in the user's settings; bad values
// store nothing, and give the same line and exit code as print --offset; a printer that is not
// installed is refused unless asked for by --any-printer.

#include "badoffsets.h"

#include "printing/PrinterCalibration.h"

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

    Result ctl(const QStringList &args) { return run(QStringList{QStringLiteral("calibrate")} + args); }

    Result run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config.path());
        // No print server: no printer is installed.
        env.insert(QStringLiteral("CUPS_SERVER"), m_config.filePath(QStringLiteral("no-cups.sock")));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("WAYBILLCTL"), args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    QString shown(const QString &printer)
    {
        return ctl({QStringLiteral("--printer"), printer, QStringLiteral("--any-printer")})
            .out.section(QLatin1Char('\n'), 0, 0);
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
                {QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("LQ"),
                 QStringLiteral("--any-printer"), QStringLiteral("2"), QStringLiteral("-1.5")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardError()), QString());
        QCOMPARE(p.exitCode(), 0);
        p.start(qEnvironmentVariable("WAYBILLCTL"), {QStringLiteral("calibrate"), QStringLiteral("--printer"),
                                                     QStringLiteral("LQ"), QStringLiteral("--any-printer")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0),
                 QStringLiteral("dx=2.0 dy=-1.5 mm"));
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
                {QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("LQ"),
                 QStringLiteral("--any-printer"), QStringLiteral("2"), QStringLiteral("1")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains(QStringLiteral("HOME 没有设置")), qPrintable(err));
        QCOMPARE(QFileInfo::exists(QStringLiteral("/.config/waybill")), hadOne);
    }

    void storesAndShowsPerPrinter()
    {
        QCOMPARE(shown(QStringLiteral("LQ-1600K")), QStringLiteral("dx=0.0 dy=0.0 mm"));
        const Result r = ctl({QStringLiteral("--printer"), QStringLiteral("LQ-1600K"),
                              QStringLiteral("--any-printer"), QStringLiteral("2"), QStringLiteral("-1.5")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(shown(QStringLiteral("LQ-1600K")), QStringLiteral("dx=2.0 dy=-1.5 mm"));
        QCOMPARE(shown(QStringLiteral("other")), QStringLiteral("dx=0.0 dy=0.0 mm"));
        QVERIFY(QFileInfo::exists(m_config.filePath(QStringLiteral("waybill/waybill.ini"))));
    }

    // The shared table of values the calibration dialog refuses too: calibrate and print --offset
    // refuse each with the dialog's message on one line and exit code 2, and nothing is stored.
    void badValuesStoreNothing_data() { badoffsets::addRows(); }

    void badValuesStoreNothing()
    {
        QFETCH(QString, dx);
        QFETCH(QString, dy);
        QFETCH(QString, message);
        const QString p = QStringLiteral("--printer"), name = QStringLiteral("LQ-1600K"),
                      any = QStringLiteral("--any-printer");
        QCOMPARE(ctl({p, name, any, QStringLiteral("0.5"), QStringLiteral("0.5")}).exitCode, 0);
        printing::PrintOffset unused;
        const QString line =
            QStringLiteral("waybillctl: %1\n").arg(printing::calibration::parseOffset(dx, dy, unused));
        QVERIFY2(line.contains(message), qPrintable(line));

        Result r = ctl({p, name, any, dx, dy});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, line);
        QCOMPARE(shown(name), QStringLiteral("dx=0.5 dy=0.5 mm"));

        const QString pdf = m_config.filePath(QStringLiteral("offset.pdf"));
        r = run({QStringLiteral("print"), QStringLiteral("--pdf"), pdf, QStringLiteral("--test-page"),
                 QStringLiteral("--offset"), dx + QLatin1Char(',') + dy});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err, line);
        QVERIFY(!QFileInfo::exists(pdf));
    }

    // With direct output, an offset that pushes a layout in use (here the two built-ins, whose
    // fields reach 215.5 mm across, the recipient's phone boxes: past 8 in already without an offset) past the
    // printer's width is stored and warned about on stderr with how far; the width is kept per
    // printer, 80 columns unless stored.
    void widthWarnings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<int>("columns");
        const QString single = QStringLiteral("版式“ems-single”的字"), batch = QStringLiteral("版式“ems-batch”的字");
        QTest::newRow("80 columns, 5 mm right")
            << QStringList{QStringLiteral("5.0"), QStringLiteral("0")}
            << QStringList{single + QStringLiteral("最远可能印到 220.5 毫米，比 80 列打印机的宽度（203.2 毫米）多 17.3 毫米"),
                           batch + QStringLiteral("最远可能印到 220.5 毫米，比 80 列打印机的宽度（203.2 毫米）多 17.3 毫米")}
            << 80;
        QTest::newRow("80 columns, 12.5 mm left") << QStringList{QStringLiteral("-12.5"), QStringLiteral("1")}
                                                  << QStringList() << 80;
        QTest::newRow("136 columns, 5 mm right")
            << QStringList{QStringLiteral("--columns"), QStringLiteral("136"), QStringLiteral("5.0"),
                           QStringLiteral("0")}
            << QStringList() << 136;
        QTest::newRow("136 columns, 30 mm left")
            << QStringList{QStringLiteral("--columns"), QStringLiteral("136"), QStringLiteral("-30"),
                           QStringLiteral("0")}
            << QStringList{single + QStringLiteral("最左可能印到打印头第一列左边 5.1 毫米"),
                           batch + QStringLiteral("最左可能印到打印头第一列左边 5.1 毫米")}
            << 136;
        QTest::newRow("through the driver")
            << QStringList{QStringLiteral("--method"), QStringLiteral("driver"), QStringLiteral("5.0"),
                           QStringLiteral("0")}
            << QStringList() << 80;
    }

    void widthWarnings()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, warnings);
        QFETCH(int, columns);
        const QString printer = QStringLiteral("LQ %1").arg(QString::fromLatin1(QTest::currentDataTag()));
        const QStringList named{QStringLiteral("--printer"), printer, QStringLiteral("--any-printer")};
        QCOMPARE(ctl(named + QStringList{QStringLiteral("--method"), QStringLiteral("escp")}).exitCode, 0);
        Result r = ctl(named + args);
        QCOMPARE(r.exitCode, 0);
        QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), warnings.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].startsWith(QStringLiteral("waybillctl: 警告: 横向偏移 ")) &&
                         lines[i].contains(warnings[i]),
                     qPrintable(lines[i]));
        // Shown again with the stored values, the same warnings.
        r = ctl(named);
        QCOMPARE(r.out.section(QLatin1Char('\n'), 2, 2), QStringLiteral("columns=%1").arg(columns));
        QCOMPARE(r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), warnings.size());
    }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString p = QStringLiteral("--printer"), name = QStringLiteral("LQ-1600K");
        QTest::newRow("one value") << QStringList{p, name, QStringLiteral("1")} << 2
                                   << QStringLiteral("用法");
        QTest::newRow("no printer") << QStringList{QStringLiteral("1"), QStringLiteral("1")} << 2
                                    << QStringLiteral("用法");
        QTest::newRow("printer not installed")
            << QStringList{p, QStringLiteral("NOSUCH"), QStringLiteral("1"), QStringLiteral("1")} << 1
            << QStringLiteral("找不到打印机: NOSUCH（校准值只对已安装的打印机有用；要照样使用这个名字请加 "
                              "--any-printer）");
        QTest::newRow("a width not 80 or 136")
            << QStringList{p, QStringLiteral("NOSUCH"), QStringLiteral("--any-printer"), QStringLiteral("--columns"),
                           QStringLiteral("100")}
            << 2 << QStringLiteral("打印机宽度“100”应为 80");
        QTest::newRow("shown for a printer not installed")
            << QStringList{p, QStringLiteral("NOSUCH")} << 1 << QStringLiteral("找不到打印机: NOSUCH");
    }

    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QCOMPARE(ctl({QStringLiteral("--printer"), QStringLiteral("NOSUCH"), QStringLiteral("--any-printer"),
                      QStringLiteral("0.5"), QStringLiteral("0.5")})
                     .exitCode,
                 0);
        const Result r = ctl(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(QStringLiteral("waybillctl: ")) && r.err.contains(message),
                 qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(shown(QStringLiteral("NOSUCH")), QStringLiteral("dx=0.5 dy=0.5 mm"));
    }
};

QTEST_GUILESS_MAIN(TestCtlCalibrate)
#include "test_ctlcalibrate.moc"
