// The ESC/P encoder without a printer: what it sends, decoded back into the paper web
// (tests/cups/escpdecoder.h), and the print method a queue's driver gets proposed.

#include "../cups/escpdecoder.h"

#include "printing/CalibrationPage.h"
#include "printing/EscpEncoder.h"
#include "printing/Fonts.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace printing;

namespace {

QByteArray encode(const PageList &pages, int copies, const PrintOffset &offset = {})
{
    QByteArray bytes;
    if (!encodeEscp(pages, 0, -1, copies, offset, [&](const QByteArray &b) {
            bytes += b;
            return true;
        }))
        return QByteArray();
    return bytes;
}

// A page with text and rules well inside the paper.
PageList samplePage()
{
    PageList list;
    const int font = list.fonts.add(QFont(QStringLiteral("AR PL UMing CN"), 12));
    Page page;
    page.addItem(QRectF(40, 30, 90, 12), font, {QStringLiteral("收件人 张三 13800138000")});
    page.addInk(QRectF(20, 20, 150, 0.3));
    page.addInk(QRectF(20, 20, 0.3, 80));
    list.pages.push_back(page);
    return list;
}

bool inkAt(const QImage &image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.width() && y < image.height() && qGray(image.pixel(x, y)) < 128;
}

QImage form(const escp::Web &web, int k)
{
    return web.picture(EscpEncoder::formTop(k), int(EscpEncoder::formTop(k + 1) - EscpEncoder::formTop(k)));
}

} // namespace

class TestEscpEncoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { fonts::installSubstitutions(); }

    // 100 forms: the paper moves exactly 100 x 126 mm in all, rounded once; every form carries the
    // same dots at the same place; the job starts with a reset and ends at the next form's top.
    void hundredFormsLandExactly()
    {
        const PageList pages = calibrationPage(QStringLiteral("LQ"), {});
        const QByteArray bytes = encode(pages, 100);
        QVERIFY(bytes.startsWith(QByteArray("\x1b@\x1bU\x01", 5)));
        const escp::Web web = escp::decode(bytes);
        QVERIFY2(web.error.isEmpty(), qPrintable(web.error));
        QCOMPARE(web.resets, 1);
        QCOMPARE(web.fed, 89291LL); // 100 x 126 mm = 89291.3 dots at 180 dpi
        QCOMPARE(EscpEncoder::formTop(1), 893LL);
        QCOMPARE(EscpEncoder::formTop(2), 1786LL);
        QCOMPARE(EscpEncoder::formTop(7), 6250LL); // 6250.4: forms are 892 or 893 dots apart
        const QImage first = form(web, 0);
        // The scales along the top and left edges print: ink on the first row and column.
        bool top = false, left = false;
        for (int x = 0; x < first.width(); ++x)
            top = top || qGray(first.pixel(x, 0)) < 128;
        for (int y = 0; y < first.height(); ++y)
            left = left || qGray(first.pixel(0, y)) < 128;
        QVERIFY(top && left);
        for (int k : {1, 2, 7, 50, 99})
            QVERIFY2(form(web, k).copy(0, 0, first.width(), 892) == first.copy(0, 0, first.width(), 892),
                     qPrintable(QStringLiteral("form %1 differs from form 1").arg(k + 1)));
        for (long long y = EscpEncoder::formTop(100); y < (long long)web.rows.size(); ++y)
            for (int x = 0; x < web.width; ++x)
                QVERIFY2(!web.dot(x, y), "ink on the next form");
    }

    // A layout on other paper (9.5 x 5.5 inch, 139.7 mm = 990 dots long): each form is that long,
    // and text below 126 mm and right of 230 mm still prints on its own form.
    void layoutPaperSetsTheFormLength()
    {
        PageList pages;
        pages.paperMm = QSizeF(241.3, 139.7);
        const int font = pages.fonts.add(QFont(QStringLiteral("AR PL UMing CN"), 12));
        Page page;
        page.addItem(QRectF(40, 30, 90, 12), font, {QStringLiteral("收件人 张三")});
        page.addInk(QRectF(20, 132, 220, 0.5)); // below 126 mm, up to 240 mm across
        pages.pages.push_back(page);
        const escp::Web web = escp::decode(encode(pages, 100), EscpEncoder::paperWidthDots(241.3));
        QVERIFY2(web.error.isEmpty(), qPrintable(web.error));
        QCOMPARE(EscpEncoder::formTop(1, 13970), 990LL);
        QCOMPARE(web.fed, 99000LL);
        const int rule = int(std::lround(132.2 * 180 / 25.4));
        for (int k : {0, 1, 99}) {
            const long long top = EscpEncoder::formTop(k, 13970);
            QVERIFY2(web.dot(int(std::lround(235 * 180 / 25.4)), top + rule),
                     qPrintable(QStringLiteral("form %1: the rule at 132 mm is missing").arg(k + 1)));
        }
    }

    // An offset moves the dots by itself, rounded to the dot; the forms stay where they are.
    void offsetMovesOnlyTheDots_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("right and up") << 2.0 << -1.5;
        QTest::newRow("left and down") << -0.7 << 0.3;
        QTest::newRow("a tenth") << 0.1 << 0.0;
    }

    void offsetMovesOnlyTheDots()
    {
        QFETCH(double, dx);
        QFETCH(double, dy);
        const PageList pages = samplePage();
        const escp::Web plain = escp::decode(encode(pages, 3));
        const escp::Web moved = escp::decode(encode(pages, 3, {Length::fromMm(dx), Length::fromMm(dy)}));
        QVERIFY(plain.error.isEmpty() && moved.error.isEmpty());
        QCOMPARE(moved.fed, plain.fed);
        const int sx = int(std::lround(dx * 180 / 25.4)), sy = int(std::lround(dy * 180 / 25.4));
        for (int k = 0; k < 3; ++k) {
            const QImage a = form(plain, k), b = form(moved, k);
            int inked = 0;
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x) {
                    const bool ink = inkAt(a, x, y);
                    inked += ink;
                    if (ink != inkAt(b, x + sx, y + sy))
                        QFAIL(qPrintable(QStringLiteral("form %1: dot %2,%3 not moved by %4,%5 dots")
                                             .arg(k + 1)
                                             .arg(x)
                                             .arg(y)
                                             .arg(sx)
                                             .arg(sy)));
                }
            QVERIFY(inked > 1000);
        }
    }

    // Blank bands and columns cost nothing: two small marks far apart are two short bit images.
    void blankBandsAndColumnsAreLeftOut()
    {
        PageList pages;
        Page page;
        page.addInk(QRectF(10, 10, 1, 1));
        page.addInk(QRectF(200, 100, 1, 1));
        pages.pages.push_back(page);
        const QByteArray bytes = encode(pages, 1);
        QCOMPARE(bytes.count("\x1b*\x27"), 2);
        QVERIFY2(bytes.size() < 120, qPrintable(QString::number(bytes.size())));
        const escp::Web web = escp::decode(bytes);
        QVERIFY(web.error.isEmpty());
        QVERIFY(web.dot(std::lround(10.5 * 180 / 25.4), std::lround(10.5 * 180 / 25.4)));
        QVERIFY(web.dot(std::lround(200.5 * 180 / 25.4), std::lround(100.5 * 180 / 25.4)));
    }

    void proposedMethod_data()
    {
        QTest::addColumn<QString>("makeAndModel");
        QTest::addColumn<bool>("direct");
        QTest::newRow("CUPS Epson 24-pin") << QStringLiteral("Epson 24-Pin Series") << true;
        QTest::newRow("CUPS Oki 24-pin") << QStringLiteral("Oki 24-Pin Series") << true;
        QTest::newRow("Epson LQ") << QStringLiteral("EPSON LQ-1600KIVH") << true;
        QTest::newRow("Chinese name") << QStringLiteral("映美 24针打印机") << true;
        QTest::newRow("9-pin") << QStringLiteral("Epson 9-Pin Series") << false;
        QTest::newRow("laser") << QStringLiteral("HP LaserJet 1320 Series, hpcups 3.22.10") << false;
        QTest::newRow("PostScript") << QStringLiteral("Generic PostScript Printer") << false;
        QTest::newRow("unknown") << QString() << false;
    }

    void proposedMethod()
    {
        QFETCH(QString, makeAndModel);
        QFETCH(bool, direct);
        QCOMPARE(calibration::proposedMethod(makeAndModel) == PrintMethod::Escp, direct);
    }

    // A stored method wins over the proposal, per printer, as the offsets are kept.
    void methodStoredPerPrinter()
    {
        QTemporaryDir config;
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config.path());
        const QString lq = QStringLiteral("LQ/1600K"), laser = QStringLiteral("Laser");
        QVERIFY(!calibration::storedMethod(lq));
        QCOMPARE(calibration::method(lq, QStringLiteral("Epson 24-Pin Series")), PrintMethod::Escp);
        QVERIFY(calibration::storeMethod(lq, PrintMethod::Driver).isEmpty());
        QCOMPARE(calibration::method(lq, QStringLiteral("Epson 24-Pin Series")), PrintMethod::Driver);
        QVERIFY(calibration::storeMethod(laser, PrintMethod::Escp).isEmpty());
        QCOMPARE(calibration::method(laser, QStringLiteral("HP LaserJet")), PrintMethod::Escp);
        QCOMPARE(calibration::method(lq, QString()), PrintMethod::Driver);
        // The offsets beside it are untouched.
        QVERIFY(calibration::store(lq, {Length::fromMm(1), Length()}).isEmpty());
        QVERIFY(calibration::store(lq, {}).isEmpty());
        QCOMPARE(*calibration::storedMethod(lq), PrintMethod::Driver);
        PrintMethod parsed = PrintMethod::Driver;
        QVERIFY(calibration::parseMethod(QStringLiteral("escp"), parsed).isEmpty());
        QCOMPARE(parsed, PrintMethod::Escp);
        QVERIFY(calibration::parseMethod(QStringLiteral("ESC/P"), parsed).contains(QStringLiteral("driver")));
        QCOMPARE(parsed, PrintMethod::Escp);
    }
};

QTEST_MAIN(TestEscpEncoder)
#include "test_escpencoder.moc"
