// waybillctl print: one waybill per recipient into a PDF, one chosen recipient, and its errors.

#include "printfixture.h"

#include "printing/Fonts.h"
#include "printing/WaybillLayout.h"
#include "printing/WaybillReport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPdfWriter>
#include <QtTest>

using printfixture::Book;

class TestCtlPrint : public QObject
{
    Q_OBJECT

private:
    struct Result
    {
        int exitCode;
        QString err;
    };

    static Result ctl(const QStringList &args)
    {
        QProcess p;
        p.start(qEnvironmentVariable("WAYBILLCTL"), QStringList{QStringLiteral("print")} + args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardError())};
    }

    static QStringList messageLines(const QString &err)
    {
        QStringList lines;
        for (const QString &line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("waybillctl:")))
                lines << line;
        return lines;
    }

private slots:
    void initTestCase() { QVERIFY(QFileInfo(qEnvironmentVariable("WAYBILLCTL")).isExecutable()); }

    void everyRecipientOnePageInTableOrder()
    {
        Book book(3);
        const Result r = ctl({QStringLiteral("--pdf"), QStringLiteral("all.pdf")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(printfixture::pdfPageCount(QStringLiteral("all.pdf")), 3);
        const auto words = printfixture::pdfWords(QStringLiteral("all.pdf"));
        for (int i = 0; i < 3; ++i) {
            QVERIFY(printfixture::pageTexts(words, i + 1).contains(QStringLiteral("李四%1").arg(i)));
            QVERIFY(printfixture::pageTexts(words, i + 1).contains(QStringLiteral("王经理")));
        }
        // Batch places: the recipient's name field.
        const printing::FieldPlace &name = printing::waybillFields()[7].batch;
        const auto it = std::find_if(words.begin(), words.end(), [](const printfixture::Word &w) {
            return w.text == QStringLiteral("李四0");
        });
        QVERIFY(qAbs(it->top - name.top.mm()) < 0.3);
    }

    // Qt keeps page sizes in whole points (652 x 357 pt, 125.94 mm long); the file has every page
    // 230.00 x 126.00 mm, and every word where Qt's own PDF of the same pages has it.
    void pagesAreExactlyTheWaybillPaper()
    {
        Book book(100);
        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("exact.pdf")}).exitCode, 0);
        QVERIFY(printfixture::pdfPagesAreWaybills(QStringLiteral("exact.pdf"), 100));
        {
            fonts::installSubstitutions(); // as waybillctl does
            printing::WaybillReport report(printing::PositionSet::Batch);
            printfixture::feed(report, book, true);
            QPdfWriter qt(QStringLiteral("qt.pdf"));
            QVERIFY(printing::WaybillReport::render(report.generate(), qt));
        }
        QCOMPARE(printfixture::pdfPageSize(QStringLiteral("qt.pdf")), QStringLiteral("652 x 357"));
        const auto exact = printfixture::pdfWords(QStringLiteral("exact.pdf"));
        const auto qt = printfixture::pdfWords(QStringLiteral("qt.pdf"));
        QCOMPARE(exact.size(), qt.size());
        QVERIFY(exact.size() > 100);
        for (size_t i = 0; i < exact.size(); ++i) {
            QCOMPARE(exact[i].text, qt[i].text);
            QCOMPARE(exact[i].page, qt[i].page);
            QVERIFY2(qAbs(exact[i].left - qt[i].left) < 0.01 && qAbs(exact[i].top - qt[i].top) < 0.01,
                     qPrintable(QStringLiteral("%1 at %2, %3 mm; Qt's PDF: %4, %5 mm")
                                    .arg(exact[i].text)
                                    .arg(exact[i].left)
                                    .arg(exact[i].top)
                                    .arg(qt[i].left)
                                    .arg(qt[i].top)));
        }
    }

    void oneRecipientWithTheSinglePlaces()
    {
        Book book(3);
        const QString other = book.folder.path() + QStringLiteral("/copy.mdb");
        QVERIFY(QFile::copy(book.folder.databasePath(), other));
        QDir::setCurrent(QDir::tempPath()); // --db, not the current directory
        const QString pdf = book.folder.path() + QStringLiteral("/one.pdf");
        const Result r = ctl({QStringLiteral("--recipient"), QStringLiteral("2"), QStringLiteral("--pdf"),
                              pdf, QStringLiteral("--db"), other});
        QDir::setCurrent(book.folder.path());
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(printfixture::pdfPageCount(pdf), 1);
        const auto words = printfixture::pdfWords(pdf);
        QVERIFY(printfixture::pageTexts(words, 1).contains(QStringLiteral("李四1")));
        const printing::FieldPlace &name = printing::waybillFields()[7].single;
        const auto it = std::find_if(words.begin(), words.end(), [](const printfixture::Word &w) {
            return w.text == QStringLiteral("李四1");
        });
        QVERIFY(qAbs(it->top - name.top.mm()) < 0.3);
    }

    // layout export writes a built-in layout; --layout prints with that file, moved by hand.
    void exportedLayoutEditedAndPrinted()
    {
        Book book(1);
        QProcess p;
        p.start(qEnvironmentVariable("WAYBILLCTL"),
                {QStringLiteral("layout"), QStringLiteral("export"), QStringLiteral("ems-batch"),
                 QStringLiteral("mine.json")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QFile file(QStringLiteral("mine.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray json = file.readAll();
        file.close();
        // The recipient's name, as a person edits the file: 129.12 mm from the left becomes 139.12.
        const QByteArray name = R"("source": "收件人姓名", "left": 129.12)";
        QVERIFY(json.contains(name));
        json.replace(name, R"("source": "收件人姓名", "left": 139.12)");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        file.close();

        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("ems.pdf")}).exitCode, 0);
        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("mine.pdf"), QStringLiteral("--layout"),
                      QStringLiteral("mine.json")})
                     .exitCode,
                 0);
        const auto ems = printfixture::pdfWords(QStringLiteral("ems.pdf"));
        const auto mine = printfixture::pdfWords(QStringLiteral("mine.pdf"));
        QCOMPARE(mine.size(), ems.size());
        for (const printfixture::Word &was : ems) {
            const double dx = was.text == QStringLiteral("李四0") ? 10.0 : 0.0;
            const auto is = std::find_if(mine.begin(), mine.end(),
                                         [&](const printfixture::Word &w) { return w.text == was.text; });
            QVERIFY2(is != mine.end() && qAbs(is->left - was.left - dx) < 0.01 &&
                         qAbs(is->top - was.top) < 0.01,
                     qPrintable(was.text));
        }

        // The same layout on longer, wider paper: every page of the PDF is exactly that paper.
        QJsonObject root = QJsonDocument::fromJson(json).object();
        root.insert(QStringLiteral("paper"),
                    QJsonObject{{QStringLiteral("width"), 241.3}, {QStringLiteral("length"), 139.7}});
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(root).toJson());
        file.close();
        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("long.pdf"), QStringLiteral("--layout"),
                      QStringLiteral("mine.json")})
                     .exitCode,
                 0);
        const std::vector<QSizeF> sizes = printfixture::pdfPageSizesMm(QStringLiteral("long.pdf"));
        QCOMPARE(sizes.size(), size_t(1));
        QVERIFY2(qAbs(sizes[0].width() - 241.3) < 0.01 && qAbs(sizes[0].height() - 139.7) < 0.01,
                 qPrintable(QStringLiteral("%1 x %2 mm").arg(sizes[0].width()).arg(sizes[0].height())));
    }

    // --offset moves a PDF too, so a user can check an offset on screen; the stored
    // calibration of a printer never applies to a PDF.
    void offsetMovesThePdf()
    {
        Book book(1);
        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("plain.pdf")}).exitCode, 0);
        QCOMPARE(ctl({QStringLiteral("--pdf"), QStringLiteral("moved.pdf"), QStringLiteral("--offset"),
                      QStringLiteral("2.0,-1.5")})
                     .exitCode,
                 0);
        const auto plain = printfixture::pdfWords(QStringLiteral("plain.pdf"));
        const auto moved = printfixture::pdfWords(QStringLiteral("moved.pdf"));
        QCOMPARE(moved.size(), plain.size());
        QVERIFY(!plain.empty());
        for (size_t i = 0; i < plain.size(); ++i) {
            QCOMPARE(moved[i].text, plain[i].text);
            QVERIFY2(qAbs(moved[i].left - plain[i].left - 2.0) < 0.02 &&
                         qAbs(moved[i].top - plain[i].top + 1.5) < 0.02,
                     qPrintable(plain[i].text));
        }
    }

    void testPageIntoAPdf()
    {
        const Result r =
            ctl({QStringLiteral("--pdf"), QStringLiteral("test.pdf"), QStringLiteral("--test-page"),
                 QStringLiteral("--offset"), QStringLiteral("1,1")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(printfixture::pdfPageCount(QStringLiteral("test.pdf")), 1);
        QVERIFY(printfixture::pdfPagesAreWaybills(QStringLiteral("test.pdf"), 1));
        const QStringList words =
            printfixture::pageTexts(printfixture::pdfWords(QStringLiteral("test.pdf")), 1);
        QVERIFY2(words.contains(QStringLiteral("校准页")) && words.contains(QStringLiteral("dx=1.0")),
                 qPrintable(words.join(QLatin1Char(' '))));
    }

    // An address or a company too long even at 7 pt: the waybill prints what fits, and stderr
    // names the waybill, its recipient and the field.
    void shortenedTextsAreWarnedAbout()
    {
        Book book(0);
        QVector<QStringList> rows;
        for (int i = 0; i < 3; ++i) {
            QStringList r = printfixture::recipient(i);
            if (i != 1) {
                r[2] =
                    QStringLiteral(
                        "浙江省杭州市西湖区文三路一百号东方通信大厦北楼十八层一八零八室市场部转交李先生收，"
                        "请在工作日上午九点到十一点之间送达，如无人请电话联系前台代收")
                        .repeated(3);
                r[3] = QStringLiteral("310012"); // Hangzhou's code: no postal code warning here
            } else
                r[0] = QStringLiteral("浙江省杭州市西湖区文三路东方通信大厦北楼市场部电子科技有限公司")
                           .repeated(2);
            rows << r;
        }
        book.folder.insert(QStringLiteral("inrxx"), rows);
        const Result r = ctl({QStringLiteral("--pdf"), QStringLiteral("long.pdf")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(printfixture::pdfPageCount(QStringLiteral("long.pdf")), 3);
        const QStringList lines = messageLines(r.err);
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[0].contains(
                     QStringLiteral("警告: 第 1 张快递单（收件人 李四0）的收件地址过长，只打印了前")),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(
                     QStringLiteral("第 2 张快递单（收件人 李四1）的收件人单位名称过长，只打印了前")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains(QStringLiteral("第 3 张快递单（收件人 李四2）的收件地址过长")),
                 qPrintable(lines[2]));
    }

    // A character the program's fonts lack prints in an installed font that has it; one that no
    // font has is named on stderr, and the waybill prints all the same.
    void charactersTheFontsLack()
    {
        const bool fontHasIt =
            !printfixture::run(QStringLiteral("fc-list"),
                               {QStringLiteral(":charset=20000"), QStringLiteral("family")})
                 .trimmed()
                 .isEmpty();
        WAYBILL_NEED(fontHasIt ? QString()
                               : QStringLiteral("a font with U+20000 (Debian package fonts-hanazono)"),
                     QStringLiteral("rare characters from a fallback font"));
        Book book(0);
        QStringList r = printfixture::recipient(0);
        const QString rare = QString::fromUcs4(U"\U00020000", 1);
        const QString none = QString::fromUcs4(U"\U0010FFFD", 1);
        r[1] = QStringLiteral("张") + rare;
        r[2] = QStringLiteral("北京路") + none + QStringLiteral("号");
        book.folder.insert(QStringLiteral("inrxx"), {r});
        const Result res = ctl({QStringLiteral("--pdf"), QStringLiteral("rare.pdf")});
        QCOMPARE(res.exitCode, 0);
        const QStringList lines = messageLines(res.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines[0].contains(QStringLiteral("第 1 张快递单的收件地址中的字（U+10FFFD）没有字体能显示")),
            qPrintable(lines[0]));
        QVERIFY(!lines[0].contains(rare));
        // The rare character is drawn from an installed font that has it (Hanazono Mincho). Qt's
        // PDF writer maps no character beyond the BMP back to text, so pdftotext shows only 张.
        const QStringList words =
            printfixture::pageTexts(printfixture::pdfWords(QStringLiteral("rare.pdf")), 1);
        QVERIFY2(words.contains(QStringLiteral("张")), qPrintable(words.join(QLatin1Char(' '))));
        const QString fonts = printfixture::run(QStringLiteral("pdffonts"), {QStringLiteral("rare.pdf")});
        QVERIFY2(fonts.contains(QStringLiteral("HanaMin")), qPrintable(fonts));
    }

    void errorsLeaveNoOutput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        const QString pdf = QStringLiteral("out.pdf");
        QTest::newRow("layout file not JSON")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--layout"),
                           QStringLiteral("notes.txt")}
            << 1 << QStringLiteral("版式文件“notes.txt”不是有效的 JSON");
        QTest::newRow("unknown layout")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--layout"), QStringLiteral("顺丰")}
            << 1 << QStringLiteral("找不到版式“顺丰”");
        QTest::newRow("no database") << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--db"),
                                                    QStringLiteral("missing.mdb")}
                                     << 1 << QStringLiteral("找不到数据库文件");
        QTest::newRow("not a database")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--db"), QStringLiteral("notes.txt")}
            << 1 << QStringLiteral("无法读取数据库");
        QTest::newRow("recipient out of range")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--recipient"), QStringLiteral("3")}
            << 1 << QStringLiteral("没有第 3 个收件人（共 2 个）");
        QTest::newRow("unwritable output")
            << QStringList{QStringLiteral("--pdf"), QStringLiteral("nodir/out.pdf")} << 1
            << QStringLiteral("无法写入");
        QTest::newRow("unknown printer")
            << QStringList{QStringLiteral("--printer"), QStringLiteral("无此打印机")} << 1
            << QStringLiteral("找不到打印机");
        QTest::newRow("no output named") << QStringList{} << 2 << QStringLiteral("--pdf");
        QTest::newRow("both outputs")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--printer"), QStringLiteral("x")}
            << 2 << QStringLiteral("--pdf");
        QTest::newRow("recipient zero")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--recipient"), QStringLiteral("0")}
            << 2 << QStringLiteral("--recipient");
        QTest::newRow("missing value")
            << QStringList{QStringLiteral("--pdf")} << 2 << QStringLiteral("--pdf");
        QTest::newRow("offset not a number")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--offset"), QStringLiteral("x,1")}
            << 2 << QStringLiteral("横向偏移“x”不是数字");
        QTest::newRow("offset out of range")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--offset"), QStringLiteral("1,-31")}
            << 2 << QStringLiteral("纵向偏移 -31 毫米超出范围");
        QTest::newRow("offset of one value")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--offset"), QStringLiteral("1")} << 2
            << QStringLiteral("横向,纵向");
        QTest::newRow("test page with a recipient")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--test-page"),
                           QStringLiteral("--recipient"), QStringLiteral("1")}
            << 2 << QStringLiteral("--test-page");
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--pdf"), pdf, QStringLiteral("--copies"), QStringLiteral("2")} << 2
            << QStringLiteral("--copies");
    }

    void errorsLeaveNoOutput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        Book book(2);
        QFile notes(QStringLiteral("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write(QByteArray(4096, 'x'));
        notes.close();
        const QStringList before = QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        const Result r = ctl(args);
        QCOMPARE(r.exitCode, exitCode);
        const QStringList lines = messageLines(r.err);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(message), qPrintable(lines.first()));
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
};

WAYBILL_TEST_MAIN(TestCtlPrint, QApplication)
#include "test_ctlprint.moc"
