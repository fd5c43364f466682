// What is decided before a page goes to a printer: whether the paper is the waybill form,
// the printers' calibration offsets and their storage, which addresses had to be shortened,
// and the calibration page that lies over the form's lines.

#include "badoffsets.h"
#include "printfixture.h"

#include "printing/CalibrationPage.h"
#include "printing/ExactPdfPage.h"
#include "printing/Fonts.h"
#include "printing/PagePainter.h"
#include "printing/PaperCheck.h"
#include "printing/PrinterCalibration.h"
#include "printing/WaybillReport.h"
#include "resources/FormBoxes.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QSettings>
#include <QtTest>

using namespace printing;

class TestPrintChecks : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_config;

    static QPageLayout layoutOf(const QPageSize &size, QPageLayout::Orientation o = QPageLayout::Portrait)
    {
        return QPageLayout(size, o, QMarginsF());
    }
    static QPageSize mm(double w, double h)
    {
        return QPageSize(QSizeF(w, h), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }

private slots:
    void initTestCase()
    {
        fonts::installSubstitutions();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
    }

    void paperCheck_data()
    {
        QTest::addColumn<QPageLayout>("layout");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QString>("paper");
        QTest::newRow("the waybill") << WaybillReport::pageLayout() << true
                                     << QStringLiteral("230.0 × 126.0 mm");
        QTest::newRow("whole points, as Qt keeps it")
            << layoutOf(QPageSize(QSize(652, 357), QString(), QPageSize::ExactMatch)) << true
            << QStringLiteral("230.0 × 125.9 mm");
        QTest::newRow("half a millimetre off")
            << layoutOf(mm(230.5, 125.5)) << true << QStringLiteral("230.5 × 125.5 mm");
        QTest::newRow("a millimetre off")
            << layoutOf(mm(231, 126)) << false << QStringLiteral("231.0 × 126.0 mm");
        QTest::newRow("A4") << layoutOf(QPageSize(QPageSize::A4)) << false
                            << QStringLiteral("A4（210.0 × 297.0 mm）");
        QTest::newRow("US Letter") << layoutOf(QPageSize(QPageSize::Letter)) << false
                                   << QStringLiteral("Letter / ANSI A（215.9 × 279.4 mm）");
        QTest::newRow("turned a quarter")
            << layoutOf(mm(230, 126), QPageLayout::Landscape) << false << QStringLiteral("126.0 × 230.0 mm");
    }

    void paperCheck()
    {
        QFETCH(QPageLayout, layout);
        QFETCH(bool, fits);
        QFETCH(QString, paper);
        const PaperCheck check = checkPaper(layout);
        QCOMPARE(check.fits, fits);
        QCOMPARE(check.paper, paper);
        QCOMPARE(paperMismatchText(QStringLiteral("EPSON LQ"), check),
                 QStringLiteral("打印机 EPSON LQ 的纸是 %1，不是快递单的 230 × 126 mm").arg(paper));
    }

    void driverOffersPaper_data()
    {
        QTest::addColumn<QList<QPageSize>>("sizes");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<QPageSize>("minimum");
        QTest::addColumn<QPageSize>("maximum");
        QTest::addColumn<bool>("offers");
        const QList<QPageSize> office{QPageSize(QPageSize::A4), QPageSize(QPageSize::Letter)};
        QTest::newRow("standard sizes only") << office << false << QPageSize() << QPageSize() << false;
        QTest::newRow("its own waybill size, 230 mm across")
            << (office + QList<QPageSize>{mm(230, 126)}) << false << QPageSize() << QPageSize() << true;
        // Fed 126 mm across, the waybill prints turned a quarter with half of it off the paper.
        QTest::newRow("its own size 126 mm across")
            << (office + QList<QPageSize>{mm(126, 230)}) << false << QPageSize() << QPageSize() << false;
        QTest::newRow("custom sizes, 24-pin range")
            << office << true << QPageSize(QSize(36, 36), QString(), QPageSize::ExactMatch)
            << QPageSize(QSize(1080, 86400), QString(), QPageSize::ExactMatch) << true;
        QTest::newRow("custom sizes, no range named") << office << true << QPageSize() << QPageSize() << true;
        QTest::newRow("custom sizes, too narrow a range")
            << office << true << mm(50, 50) << mm(100, 1000) << false;
        // hpcups "HP LaserJet 1320": 72..612 pt across, 288..1008 pt along.
        QTest::newRow("custom sizes up to 215.9 mm across")
            << office << true << QPageSize(QSize(72, 288), QString(), QPageSize::ExactMatch)
            << QPageSize(QSize(612, 1008), QString(), QPageSize::ExactMatch) << false;
        QTest::newRow("custom sizes up to 229 mm across")
            << office << true << mm(50, 50) << mm(229, 500) << false;
        QTest::newRow("custom sizes, 230 mm across just held")
            << office << true << mm(50, 50) << mm(230, 500) << true;
        QTest::newRow("custom sizes at least 130 mm long")
            << office << true << mm(50, 130) << mm(400, 500) << false;
        QTest::newRow("custom sizes, wide carriage")
            << office << true << QPageSize(QSize(72, 72), QString(), QPageSize::ExactMatch)
            << QPageSize(QSize(1224, 1728), QString(), QPageSize::ExactMatch) << true;
    }

    void driverOffersPaper()
    {
        QFETCH(QList<QPageSize>, sizes);
        QFETCH(bool, custom);
        QFETCH(QPageSize, minimum);
        QFETCH(QPageSize, maximum);
        QFETCH(bool, offers);
        QCOMPARE(printing::driverOffersPaper(sizes, custom, minimum, maximum), offers);
    }

    // A layout on other paper: the check compares with that paper and the message names it.
    void layoutPaper()
    {
        const QSizeF layoutPaper(241.3, 139.7);
        const PaperCheck onWaybill = checkPaper(layoutOf(mm(230, 126)), layoutPaper);
        QVERIFY(!onWaybill.fits);
        QCOMPARE(paperMismatchText(QStringLiteral("EPSON LQ"), onWaybill),
                 QStringLiteral("打印机 EPSON LQ 的纸是 230.0 × 126.0 mm，不是版式的 241.3 × 139.7 mm"));
        QVERIFY(checkPaper(layoutOf(mm(241.3, 139.7)), layoutPaper).fits);
        QCOMPARE(paperMismatchText(QStringLiteral("P"),
                                   checkPaper(layoutOf(QPageSize(QPageSize::A4)), QSizeF(210, 100))),
                 QStringLiteral("打印机 P 的纸是 A4（210.0 × 297.0 mm），不是版式的 210 × 100 mm"));
        const QList<QPageSize> sizes{QPageSize(QPageSize::A4), mm(230, 126)};
        QVERIFY(printing::driverOffersPaper(sizes, false, QPageSize(), QPageSize()));
        QVERIFY(!printing::driverOffersPaper(sizes, false, QPageSize(), QPageSize(), layoutPaper));
        QVERIFY(printing::driverOffersPaper(sizes + QList<QPageSize>{mm(241.3, 139.7)}, false, QPageSize(),
                                            QPageSize(), layoutPaper));
        QVERIFY(!printing::driverOffersPaper(sizes, true, mm(50, 50), mm(235, 500), layoutPaper));
    }

    // A layout's PDF gets that layout's exact paper, as the waybill's does.
    void exactPageBoxesOfLayoutPaper()
    {
        QByteArray pdf;
        PageList pages = calibrationPage(QStringLiteral("pdf"), {});
        pages.paperMm = QSizeF(241.3, 139.7);
        {
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            QVERIFY(WaybillReport::render(pages, writer));
        }
        QVERIFY(!exactPageBoxEdits(pdf));
        const auto edits = exactPageBoxEdits(pdf, pages.paperMm);
        QVERIFY(edits);
        QCOMPARE(edits->size(), size_t(1));
        static const QRegularExpression box(
            QStringLiteral(R"(^/MediaBox \[0 ([-\d.]+) ([\d.]+) ([\d.]+)\] *$)"));
        const QRegularExpressionMatch m = box.match(QString::fromLatin1(edits->front().bytes));
        QVERIFY2(m.hasMatch(), edits->front().bytes.constData());
        QVERIFY(qAbs(m.captured(2).toDouble() * 25.4 / 72 - 241.3) < 0.001);
        QVERIFY(qAbs((m.captured(3).toDouble() - m.captured(1).toDouble()) * 25.4 / 72 - 139.7) < 0.001);
    }

    // The page boxes of Qt's PDF become 230.00 x 126.00 mm with the top edge kept, in place (same
    // length); a file shaped otherwise is refused rather than passed on unchanged.
    void exactPageBoxes()
    {
        QByteArray pdf;
        {
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            PageList pages = calibrationPage(QStringLiteral("pdf"), {});
            pages.pages.push_back(pages.pages.front());
            pages.pages.push_back(pages.pages.front());
            QVERIFY(WaybillReport::render(pages, writer));
        }
        const auto edits = exactPageBoxEdits(pdf);
        QVERIFY(edits);
        QCOMPARE(edits->size(), size_t(3));
        static const QRegularExpression box(
            QStringLiteral(R"(^/MediaBox \[0 ([-\d.]+) ([\d.]+) ([\d.]+)\] *$)"));
        for (const PageBoxEdit &edit : *edits) {
            QCOMPARE(pdf.mid(edit.offset, edit.bytes.size()),
                     QByteArray("/MediaBox [0 0 652.000000 357.000000]"));
            const QRegularExpressionMatch m = box.match(QString::fromLatin1(edit.bytes));
            QVERIFY2(m.hasMatch(), edit.bytes.constData());
            QCOMPARE(m.captured(3).toDouble(), 357.0); // the top stays where Qt's transform puts it
            QVERIFY(qAbs(m.captured(2).toDouble() * 25.4 / 72 - 230.0) < 0.001);
            QVERIFY(qAbs((m.captured(3).toDouble() - m.captured(1).toDouble()) * 25.4 / 72 - 126.0) < 0.001);
        }
        QByteArray cropped = pdf;
        cropped.replace("/Type /Page\n", "/Type /Page\n/CropBox [0 0 10 10]\n");
        QVERIFY(!exactPageBoxEdits(cropped));
        QByteArray otherPage = pdf;
        otherPage.replace(edits->back().offset, 37, "/MediaBox [0 0 595.000000 842.000000]");
        QVERIFY(!exactPageBoxEdits(otherPage));
    }

    void offsetValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("tenths"); // when read
        QTest::addColumn<QString>("error"); // part of the message otherwise
        QTest::newRow("whole") << QStringLiteral("2") << 20.0 << QString();
        QTest::newRow("negative tenth") << QStringLiteral("-1.5") << -15.0 << QString();
        QTest::newRow("plus sign, spaces") << QStringLiteral(" +0.3 ") << 3.0 << QString();
        QTest::newRow("the limit") << QStringLiteral("-30.0") << -300.0 << QString();
        QTest::newRow("past the limit") << QStringLiteral("30.1") << 0.0 << QStringLiteral("超出范围");
        QTest::newRow("hundredths") << QStringLiteral("1.25") << 0.0 << QStringLiteral("只能精确到 0.1 毫米");
        QTest::newRow("a word") << QStringLiteral("abc") << 0.0 << QStringLiteral("不是数字");
        QTest::newRow("empty") << QString() << 0.0 << QStringLiteral("没有填写");
        QTest::newRow("exponent") << QStringLiteral("1e1") << 0.0 << QStringLiteral("不是数字");
        QTest::newRow("decimal comma") << QStringLiteral("1,5") << 0.0 << QStringLiteral("不是数字");
    }

    void offsetValues()
    {
        QFETCH(QString, text);
        QFETCH(double, tenths);
        QFETCH(QString, error);
        Length value = Length::fromTenths(999);
        const QString message = calibration::parseMm(text, QStringLiteral("横向偏移"), value);
        if (error.isEmpty()) {
            QCOMPARE(message, QString());
            QCOMPARE(value.tenths(), tenths);
        } else {
            QVERIFY2(message.startsWith(QStringLiteral("横向偏移")) && message.contains(error),
                     qPrintable(message));
            QCOMPARE(value.tenths(), 999.0); // untouched
        }
    }

    // The values the dialog and waybillctl refuse: one check reads both boxes or "DX,DY" alike,
    // names the value at fault and leaves the offset untouched.
    void badOffsets_data() { badoffsets::addRows(); }

    void badOffsets()
    {
        QFETCH(QString, dx);
        QFETCH(QString, dy);
        QFETCH(QString, message);
        PrintOffset o{Length::fromMm(1), Length::fromMm(2)};
        const QString error = calibration::parseOffset(dx, dy, o);
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(calibration::parsePair(dx + QLatin1Char(',') + dy, o), error);
        QCOMPARE(calibration::format(o), QStringLiteral("dx=1.0 dy=2.0 mm"));
    }

    void offsetPairs()
    {
        PrintOffset o;
        QCOMPARE(calibration::parsePair(QStringLiteral("2.0,-1.5"), o), QString());
        QCOMPARE(calibration::format(o), QStringLiteral("dx=2.0 dy=-1.5 mm"));
        const PrintOffset before = o;
        QVERIFY(calibration::parsePair(QStringLiteral("2.0"), o).contains(QStringLiteral("横向,纵向")));
        QVERIFY(calibration::parsePair(QStringLiteral("1,40"), o).startsWith(QStringLiteral("纵向偏移")));
        QCOMPARE(calibration::format(o), calibration::format(before));
    }

    void offsetsArekeptPerPrinter()
    {
        const QString odd = QStringLiteral("\\\\server/打印机 #2");
        QCOMPARE(calibration::store(QStringLiteral("epson24"), {Length::fromMm(2.0), Length::fromMm(-1.5)}),
                 QString());
        QCOMPARE(calibration::store(odd, {Length::fromMm(-0.1), Length::fromMm(30)}), QString());
        QCOMPARE(calibration::format(calibration::stored(QStringLiteral("epson24"))),
                 QStringLiteral("dx=2.0 dy=-1.5 mm"));
        QCOMPARE(calibration::format(calibration::stored(odd)), QStringLiteral("dx=-0.1 dy=30.0 mm"));
        QCOMPARE(calibration::format(calibration::stored(QStringLiteral("other"))),
                 QStringLiteral("dx=0.0 dy=0.0 mm"));
        // Out of range: refused, the stored value stays.
        QVERIFY(!calibration::store(QStringLiteral("epson24"), {Length::fromMm(31), Length()}).isEmpty());
        QCOMPARE(calibration::format(calibration::stored(QStringLiteral("epson24"))),
                 QStringLiteral("dx=2.0 dy=-1.5 mm"));
        // A zero offset removes the entry.
        QCOMPARE(calibration::store(QStringLiteral("epson24"), {}), QString());
        QVERIFY(calibration::stored(QStringLiteral("epson24")).isNull());
    }

    void unwritableSettingsAreReported()
    {
        // The settings file's place taken by a folder: the write cannot succeed.
        QTemporaryDir blocked;
        QVERIFY(QDir().mkpath(blocked.filePath(QStringLiteral("waybill/waybill.ini"))));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, blocked.path());
        const QString error = calibration::store(QStringLiteral("epson24"), {Length::fromMm(1), Length()});
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_config.path());
        QVERIFY2(error.startsWith(QStringLiteral("无法保存校准值")), qPrintable(error));
    }

    // Texts too long for their boxes even at the smallest size: each waybill named with its
    // recipient, the field, and how much of it prints.
    void shortenedTextsAreNamed()
    {
        printfixture::Book book(0);
        QVector<QStringList> rows;
        const QString tooLong =
            QStringLiteral("广东省深圳市南山区粤海街道科技园南区高新南一道创维大厦A座十三楼一三零一室转交"
                           "市场部王小姐收，工作日九点到十八点送达，周末请勿派送，谢谢合作")
                .repeated(3);
        const QString company =
            QStringLiteral("深圳市南山区粤海街道科技园南区高新南一道创维大厦电子科技有限公司").repeated(2);
        for (int i = 0; i < 18; ++i) {
            QStringList r = printfixture::recipient(i);
            if (i == 2 || i == 16)
                r[2] = tooLong;
            if (i == 5)
                r[0] = company;
            rows << r;
        }
        book.addRecipients(rows);
        WaybillReport report(PositionSet::Batch);
        printfixture::feed(report, book, true);
        const PageList pages = report.generate();
        QCOMPARE(pages.count(), 18);
        QCOMPARE(int(pages.shortened.size()), 3);
        // The number of lines named is the number that prints, and so is the number of characters.
        int printed = 0, characters = 0;
        for (int i = 0; i < pages.pages[2].itemCount(); ++i)
            if (tooLong.startsWith(pages.pages[2].text(i).left(10)))
                printed = int(pages.pages[2].text(i).count(QLatin1Char('\n'))) + 1;
        for (int i = 0; i < pages.pages[5].itemCount(); ++i)
            if (company.startsWith(pages.pages[5].text(i).left(10)))
                characters = int(pages.pages[5].text(i).toString().remove(QLatin1Char('\n')).size());
        QVERIFY(printed >= 2);
        QVERIFY(characters > 10 && characters < company.size());
        QCOMPARE(
            report.shortenedText(pages),
            QStringLiteral(
                "第 3、17 张快递单（收件人 李四2、李四16）的收件地址过长，只打印了前 %1 行；"
                "第 6 张快递单（收件人 李四5）的收件人单位名称过长，缩到最小字号仍放不下，只打印了前面一部分")
                .arg(printed));
        QCOMPARE(
            report.shortenedLines(pages),
            QStringList(
                {QStringLiteral("第 3 张快递单（收件人 李四2）的收件地址过长，只打印了前 %1 行").arg(printed),
                 QStringLiteral("第 6 张快递单（收件人 李四5）的收件人单位名称过长，只打印了前 %1 个字")
                     .arg(characters),
                 QStringLiteral("第 17 张快递单（收件人 李四16）的收件地址过长，只打印了前 %1 行")
                     .arg(printed)}));
        // A whole book of them: ten numbers and recipients, and the count.
        PageList many;
        for (int i = 0; i < 25; ++i)
            many.shortened.push_back({i, 11, 4, 0, QStringLiteral("张%1").arg(i)});
        QCOMPARE(
            report.shortenedText(many),
            QStringLiteral(
                "第 1、2、3、4、5、6、7、8、9、10 等 25 张快递单（收件人 张0、张1、张2、张3、张4、张5、张6、"
                "张7、张8、张9 等）的收件地址过长，只打印了前 4 行"));
        // Without a recipient's name (no recipient record), the number alone.
        PageList unnamed;
        unnamed.shortened.push_back({0, 10, 0, 0, QString()});
        QCOMPARE(report.shortenedLines(unnamed),
                 QStringList{QStringLiteral("第 1 张快递单的收件人单位名称的框放不下一行字，没有打印")});
    }

    // Postal codes of another province than the address names: each waybill named with its
    // recipient before printing; unknown codes or addresses, and a single waybill, are not.
    void postcodesOfAnotherProvinceAreNamed()
    {
        printfixture::Book book(0);
        QVector<QStringList> rows;
        for (int i = 0; i < 14; ++i)
            rows << printfixture::recipient(i);
        rows[1][3] = QStringLiteral("100022"); // 深圳 with a Beijing code
        rows[4][2] = QStringLiteral("广州市天河区体育西路1号");
        rows[4][3] = QStringLiteral("200000");
        rows[6][3] = QStringLiteral("999077");      // no domestic code: not judged
        rows[7][2] = QStringLiteral("体育西路1号"); // no province: not judged
        rows[7][3] = QStringLiteral("100022");
        book.folder.insert(QStringLiteral("inrxx"), rows);
        book.recipients.close();
        book.recipients.open();
        WaybillReport report(PositionSet::Batch);
        report.setSenderDataset(&book.senders);
        report.setRecipientDataset(&book.recipients);
        report.setRecordSource(&book.recipients);
        const QStringList expected{
            QStringLiteral("第 2 张快递单（收件人 李四1）：邮政编码 100022 属于北京市，地址写的是广东省"),
            QStringLiteral("第 5 张快递单（收件人 李四4）：邮政编码 200000 属于上海市，地址写的是广东省")};
        const PageList pages = report.generate();
        QCOMPARE(report.postcodeLines(pages), expected);
        QVERIFY(report.warningText(pages).endsWith(expected.join(QStringLiteral("；"))));
        // The preview's run in steps finds the same.
        report.startGeneration();
        report.finishGeneration();
        QCOMPARE(report.postcodeLines(report.pages()), expected);
        // The chosen rows only.
        report.setRecordRows({4});
        QCOMPARE(report.postcodeLines(report.generate()),
                 QStringList{QStringLiteral(
                     "第 1 张快递单（收件人 李四4）：邮政编码 200000 属于上海市，地址写的是广东省")});
        // Ten named, then how many more.
        PageList many;
        for (int i = 0; i < 13; ++i)
            many.postcodes.push_back({i, QStringLiteral("张%1").arg(i),
                                      QStringLiteral("邮政编码 100022 属于北京市，地址写的是广东省")});
        QVERIFY(report.postcodeText(many).endsWith(
            QStringLiteral("第 10 张快递单（收件人 张9）：邮政编码 100022 属于北京市，地址写的是广东省；"
                           "另有 3 张快递单的邮政编码也与地址不符")));
    }

    // Painted at 10 pixels per millimetre, the calibration page inks the form's frame and box
    // corners and its crosshairs, and moves with the offset.
    void calibrationPageLiesOnTheFormLines_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::addColumn<QMarginsF>("margins"); // the driver's, in mm
        const double pt18 = 18 * 25.4 / 72, pt14 = 14 * 25.4 / 72;
        QTest::newRow("as laid out") << 0.0 << 0.0 << QMarginsF();
        QTest::newRow("offset") << 2.0 << -1.5 << QMarginsF();
        QTest::newRow("24-pin driver, 18 pt margins") << 0.0 << 0.0 << QMarginsF(pt18, pt18, pt18, pt18);
        QTest::newRow("24-pin driver, offset") << 2.0 << -1.5 << QMarginsF(pt18, pt18, pt18, pt18);
        QTest::newRow("24-pin driver, offset up and left")
            << -3.0 << -2.0 << QMarginsF(pt18, pt18, pt18, pt18);
        QTest::newRow("narrow top and bottom") << 0.0 << 0.0 << QMarginsF(pt18, pt14, pt18, pt14);
    }

    // The form's lines, the crosshairs on them and the scales; through a driver with margins the
    // scales, the crosshairs and every number print inside what the driver can reach.
    void calibrationPageLiesOnTheFormLines()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        QFETCH(QMarginsF, margins);
        const PrintOffset offset{Length::fromMm(dx), Length::fromMm(dy)};
        const PageList page = calibrationPage(QStringLiteral("epson24"), offset, margins);
        QCOMPARE(page.count(), 1);
        // The page as it lands on the paper, at 10 dots per millimetre.
        auto paper = [&](const Page *p) {
            QImage image(2300, 1260, QImage::Format_Grayscale8);
            image.fill(Qt::white);
            image.setDotsPerMeterX(10000);
            image.setDotsPerMeterY(10000);
            QPainter painter(&image);
            if (p)
                paintPage(painter, *p, page.fonts, QRectF(dx * 10, dy * 10, 2300, 1260));
            return image;
        };
        const QImage image = paper(&page.pages[0]);
        auto inked = [&](double x, double y) {
            const QPoint px(int(std::floor((x + dx) * 10)), int(std::floor((y + dy) * 10)));
            return image.rect().contains(px) && qGray(image.pixel(px)) < 128;
        };
        const QRectF printable = printableArea(offset, margins); // in the page's millimetres
        auto reached = [&](double x, double y) { return margins.isNull() || printable.contains(x, y); };
        for (const formboxes::Box &b : formboxes::boxes) {
            const QByteArray box = QStringLiteral("box at %1,%2").arg(b.rect.left).arg(b.rect.top).toUtf8();
            QVERIFY2(inked(b.rect.left, b.rect.top + b.rect.height / 2), box);
            QVERIFY2(inked(b.rect.right(), b.rect.top + b.rect.height / 2), box);
            QVERIFY2(inked(b.rect.left + b.rect.width / 2, b.rect.bottom()), box);
        }
        const std::vector<QPointF> marks = calibrationMarks(offset, margins);
        QCOMPARE(marks.size(), size_t(5));
        for (const QPointF &mark : marks) {
            const QByteArray where = QStringLiteral("mark at %1,%2").arg(mark.x()).arg(mark.y()).toUtf8();
            QVERIFY2(reached(mark.x(), mark.y()), where);
            // On a corner of the form's lines.
            QVERIFY2(std::any_of(std::begin(formboxes::boxes), std::end(formboxes::boxes),
                                 [&](const formboxes::Box &b) {
                                     return (mark.x() == b.rect.left || mark.x() == b.rect.right()) &&
                                            (mark.y() == b.rect.top || mark.y() == b.rect.bottom());
                                 }) ||
                         mark == QPointF(112.0, 63.4),
                     where);
            QVERIFY2(inked(mark.x() - 1.5, mark.y()) && inked(mark.x() + 1.5, mark.y()), where);
            // One arm may run off the paper (no margins, moved up).
            QVERIFY2(inked(mark.x(), mark.y() - 1.5) || inked(mark.x(), mark.y() + 1.5), where);
        }
        if (margins.isNull())
            QCOMPARE(marks.front(), QPointF(formboxes::boxes[0].rect.left, formboxes::boxes[0].rect.top));
        // Scales: the long tick of every 10 mm that the driver reaches.
        const double top = margins.isNull() ? 0.0 : printable.top() + 0.5;
        const double left = margins.isNull() ? 0.0 : printable.left() + 0.5;
        for (int x = 10; x <= 220; x += 10)
            if (reached(x, top + 3.5))
                QVERIFY2(inked(x, top + 3.5), qPrintable(QStringLiteral("top scale at %1 mm").arg(x)));
        for (int y = 10; y <= 120; y += 10)
            if (reached(left + 3.5, y))
                QVERIFY2(inked(left + 3.5, y), qPrintable(QStringLiteral("left scale at %1 mm").arg(y)));
        // Everything but the form's own lines lies where the driver prints.
        if (!margins.isNull()) {
            Page lines;
            for (const formboxes::Box &b : formboxes::boxes) {
                const QRectF r(b.rect.left, b.rect.top, b.rect.width, b.rect.height);
                for (const QRectF &rule : {QRectF(r.left() - 0.2, r.top() - 0.2, r.width() + 0.4, 0.4),
                                           QRectF(r.left() - 0.2, r.bottom() - 0.2, r.width() + 0.4, 0.4),
                                           QRectF(r.left() - 0.2, r.top() - 0.2, 0.4, r.height() + 0.4),
                                           QRectF(r.right() - 0.2, r.top() - 0.2, 0.4, r.height() + 0.4)})
                    lines.addInk(rule);
            }
            const QImage form = paper(&lines);
            const QRect reach = QRectF(QPointF(margins.left(), margins.top()) * 10,
                                       QPointF(230 - margins.right(), 126 - margins.bottom()) * 10)
                                    .toAlignedRect();
            int outside = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 128 && qGray(form.pixel(x, y)) >= 128 &&
                        !reach.contains(x, y))
                        ++outside;
            QCOMPARE(outside, 0);
        }
        QVERIFY(!inked(100.5, 50.5)); // inside the address box: blank
        QStringList texts;
        for (int i = 0; i < page.pages[0].itemCount(); ++i)
            texts << page.pages[0].text(i).toString();
        QVERIFY(texts.join(QLatin1Char('\n')).contains(QStringLiteral("epson24")));
        QVERIFY(texts.join(QLatin1Char('\n')).contains(calibration::format(offset)));
    }
};

QTEST_MAIN(TestPrintChecks)
#include "test_printchecks.moc"
