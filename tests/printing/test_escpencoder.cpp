// The ESC/P encoder without a printer: what it sends, decoded back into the paper web
// (tests/cups/escpdecoder.h), and the print method a queue's driver gets proposed.

#include "../cups/escpdecoder.h"

#include "printing/CalibrationPage.h"
#include "printing/EscpEncoder.h"
#include "printing/Fonts.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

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

// The first row with ink in [from, to), or -1.
long long firstInk(const escp::Web &web, long long from, long long to)
{
    for (long long y = from; y < to; ++y)
        if (web.rowInked(y))
            return y;
    return -1;
}

constexpr int kInch = 180;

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
        QCOMPARE(web.resets, 2); // at the start and the end
        QCOMPARE(web.carriageReturns, 0);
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
        QCOMPARE(firstInk(web, EscpEncoder::formTop(100), web.height()), -1LL);
    }

    // Whatever the printer's panel holds (a page of 11 or 12 in, skip-over-perforation, auto line
    // feed), every form of the batch carries its ink on exactly the rows a printer without those
    // settings puts it, and the job leaves the printer at the next form's top, which is its top
    // of form on a page one form long (tear-off and FF go by forms), skip off, bidirectional.
    void panelSettingsMoveNoForm_data()
    {
        QTest::addColumn<double>("lengthMm");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pageLength"); // the panel's, in dots; 0 none
        QTest::addColumn<int>("skip");
        QTest::addColumn<bool>("autoLineFeed");
        QTest::newRow("none") << 126.0 << 100 << 0 << 0 << false;
        QTest::newRow("11 in page") << 126.0 << 100 << 11 * kInch << 0 << false;
        QTest::newRow("12 in page") << 126.0 << 100 << 12 * kInch << 0 << false;
        QTest::newRow("11 in page, skip 1 in") << 126.0 << 100 << 11 * kInch << kInch << false;
        QTest::newRow("12 in page, skip 1 in") << 126.0 << 100 << 12 * kInch << kInch << false;
        QTest::newRow("auto line feed") << 126.0 << 100 << 0 << 0 << true;
        QTest::newRow("11 in page, auto line feed") << 126.0 << 100 << 11 * kInch << 0 << true;
        QTest::newRow("11 in page, skip 1 in, auto line feed") << 126.0 << 100 << 11 * kInch << kInch << true;
        QTest::newRow("12 in page, skip 1 in, auto line feed") << 126.0 << 100 << 12 * kInch << kInch << true;
        QTest::newRow("4 in page, skip 1 in") << 126.0 << 100 << 4 * kInch << kInch << false;
        QTest::newRow("5.5 in forms, 12 in page, skip 1 in") << 139.7 << 20 << 12 * kInch << kInch << true;
        QTest::newRow("600 mm forms, 11 in page, skip 1 in") << 600.0 << 3 << 11 * kInch << kInch << false;
    }

    void panelSettingsMoveNoForm()
    {
        QFETCH(double, lengthMm);
        QFETCH(int, count);
        QFETCH(int, pageLength);
        QFETCH(int, skip);
        QFETCH(bool, autoLineFeed);
        const qint64 length = std::llround(lengthMm * 100);
        PageList pages = calibrationPage(QStringLiteral("LQ"), {});
        pages.paperMm = QSizeF(230.0, lengthMm);
        // Ink down to the bottom of the form, where a page end would cut in first.
        pages.pages[0].addInk(QRectF(20, lengthMm - 1.0, 150, 0.3));
        const QByteArray bytes = encode(pages, count);
        const int width = EscpEncoder::paperWidthDots();
        const escp::Web plain = escp::decode(bytes, width);
        const escp::Web web = escp::decode(bytes, width, {pageLength, skip, autoLineFeed});
        QVERIFY2(plain.error.isEmpty() && web.error.isEmpty(), qPrintable(plain.error + web.error));
        const qint64 end = EscpEncoder::formTop(count, length);
        QCOMPARE(plain.fed, end);
        for (int k = 0; k < count; ++k) {
            const qint64 top = EscpEncoder::formTop(k, length), next = EscpEncoder::formTop(k + 1, length);
            QVERIFY2(firstInk(plain, top, next) >= 0, "a form without ink");
            for (qint64 y = top; y < next; ++y)
                if (!web.sameRow(y, plain, y))
                    QFAIL(qPrintable(QStringLiteral("form %1 differs from its row %2 on (%3 feeds jumped to "
                                                    "a page's top, %4 CR)")
                                         .arg(k + 1)
                                         .arg(y - top)
                                         .arg(web.pageJumps)
                                         .arg(web.carriageReturns)));
        }
        QCOMPARE(firstInk(web, end, web.height() + 1), -1LL);
        // Each form's top, and the next one's where the job ends, was made the top of form.
        std::vector<long long> tops;
        for (int k = 0; k <= count; ++k)
            tops.push_back(EscpEncoder::formTop(k, length));
        if (lengthMm <= 22 * 25.4)
            QCOMPARE(web.tops, tops);
        else
            QVERIFY(std::includes(web.tops.begin(), web.tops.end(), tops.begin(), tops.end()));
        QCOMPARE(web.fed, end);
        QCOMPARE(web.pageJumps, 0);
        QCOMPARE(web.carriageReturns, 0);

        const escp::Printer &printer = web.printer;
        QCOMPARE(printer.position, end);
        QCOMPARE(printer.topOfForm, end);
        QCOMPARE(printer.skip, 0);
        QCOMPARE(printer.lineSpacing, 30);
        QVERIFY(!printer.unidirectional);
        QCOMPARE(printer.pageLength, EscpEncoder::pageLength(length).dots());
        // FF from the panel: one form on, to the dot where the form is no longer than 22 in.
        if (lengthMm * kInch / 25.4 <= 22 * kInch)
            QVERIFY(qAbs(printer.pageLength - (EscpEncoder::formTop(count + 1, length) - end)) <= 1);
    }

    // ESC 3 n and ESC C lines for a form: n x lines is the longest distance between two form tops
    // or a little more where that has no such product, never more than 22 in (ESC C's limit).
    void pageLength_data()
    {
        QTest::addColumn<double>("lengthMm");
        QTest::addColumn<int>("dots");
        QTest::newRow("126 mm: 893 = 47 x 19") << 126.0 << 893;
        QTest::newRow("5.5 in: 990") << 139.7 << 990;
        QTest::newRow("997 dots, a prime: 999") << 140.68 << 999;
        QTest::newRow("a tenth of a millimetre") << 0.1 << 1;
        QTest::newRow("600 mm: 22 in") << 600.0 << 22 * kInch;
    }

    void pageLength()
    {
        QFETCH(double, lengthMm);
        QFETCH(int, dots);
        const qint64 length = std::llround(lengthMm * 100);
        const EscpEncoder::PageLength page = EscpEncoder::pageLength(length);
        QCOMPARE(page.dots(), dots);
        QVERIFY(page.spacing >= 1 && page.spacing <= 255 && page.lines >= 1 && page.lines <= 127);
        if (lengthMm < 22 * 25.4)
            for (int k = 0; k < 10; ++k)
                QVERIFY(EscpEncoder::formTop(k + 1, length) - EscpEncoder::formTop(k, length) <= page.dots());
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

    // Direct output puts the paper's left edge at the head's first column: the calibration page
    // keeps inside the head's reach at its offset (8 in on 80 columns), its scale running up to
    // that edge and its crosshairs on corners the head reaches; without a width it spans the paper.
    void calibrationPageWithinTheHead_data()
    {
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("columns"); // 0: no limit (a PDF, a driver)
        for (const double dx : {0.0, 2.5, -3.0, 30.0, -30.0}) {
            QTest::addRow("80 columns, dx %.1f", dx) << dx << 80;
            QTest::addRow("136 columns, dx %.1f", dx) << dx << 136;
        }
        QTest::newRow("no limit") << 0.0 << 0;
    }

    void calibrationPageWithinTheHead()
    {
        QFETCH(double, dx);
        QFETCH(int, columns);
        const double width = columns ? calibration::widthMm(columns) : 0;
        const PrintOffset offset{Length::fromMm(dx), Length()};
        const QByteArray bytes = encode(calibrationPage(QStringLiteral("LQ"), offset, {}, width), 1, offset);
        const escp::Web web = escp::decode(bytes, 2000);
        QVERIFY2(web.error.isEmpty(), qPrintable(web.error));
        int right = -1;
        for (long long y = 0; y < web.height(); ++y)
            for (int x = web.width - 1; x > right; --x)
                if (web.dot(x, y))
                    right = x;
        const double rightMm = right * 25.4 / 180;
        // The head's reach or the paper's right edge, whichever is nearer.
        const double reach = std::min(columns ? width : 1e9, 230.0 + std::min(dx, 0.0));
        QVERIFY2(rightMm <= reach && rightMm > reach - 3.0,
                 qPrintable(QStringLiteral("ink to %1 mm from the first column, the head reaches %2 mm")
                                .arg(rightMm)
                                .arg(reach)));
        const std::vector<QPointF> marks = calibrationMarks(offset, {}, width);
        QCOMPARE(int(marks.size()), 5);
        for (const QPointF &mark : marks)
            QVERIFY2(mark.x() + dx <= reach - 2.0,
                     qPrintable(QStringLiteral("a crosshair at %1 mm").arg(mark.x() + dx)));
    }

    // How far a span of ink runs past the head's first or last column with an offset, and the
    // clerk's warning naming it; to the tenth of a millimetre, nothing for less.
    void widthWarnings_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<double>("right");
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("pastLeft");
        QTest::addColumn<double>("pastRight");
        // The built-in layouts' fields reach 203.47 (batch) and 205.58 mm (single) across.
        QTest::newRow("batch, 80 columns") << 24.87 << 203.47 << 0.0 << 80 << 0.0 << 0.3;
        QTest::newRow("batch, 80 columns, 0.3 mm left") << 24.87 << 203.47 << -0.3 << 80 << 0.0 << 0.0;
        QTest::newRow("batch, 80 columns, 2 mm right") << 24.87 << 203.47 << 2.0 << 80 << 0.0 << 2.3;
        QTest::newRow("single, 80 columns, 5 mm right") << 24.87 << 205.58 << 5.0 << 80 << 0.0 << 7.4;
        QTest::newRow("single, 80 columns, 3 mm left") << 24.87 << 205.58 << -3.0 << 80 << 0.0 << 0.0;
        QTest::newRow("single, 136 columns, 30 mm right") << 24.87 << 205.58 << 30.0 << 136 << 0.0 << 0.0;
        QTest::newRow("single, 80 columns, 30 mm left") << 24.87 << 205.58 << -30.0 << 80 << 5.1 << 0.0;
        QTest::newRow("single, 136 columns, 30 mm left") << 24.87 << 205.58 << -30.0 << 136 << 5.1 << 0.0;
        QTest::newRow("a hair past") << 10.0 << 203.24 << 0.0 << 80 << 0.0 << 0.0;
        QTest::newRow("136 columns, wide ink") << 10.0 << 340.0 << 6.0 << 136 << 0.0 << 0.6;
    }

    void widthWarnings()
    {
        QFETCH(double, left);
        QFETCH(double, right);
        QFETCH(double, dx);
        QFETCH(int, columns);
        QFETCH(double, pastLeft);
        QFETCH(double, pastRight);
        const calibration::InkSpan span{QStringLiteral("版式“ems-single”"), left, right};
        const PrintOffset offset{Length::fromMm(dx), Length::fromMm(1.0)};
        const calibration::Overrun o = calibration::overrun(span, offset, columns);
        QCOMPARE(o.leftMm, pastLeft);
        QCOMPARE(o.rightMm, pastRight);
        const QStringList warnings = calibration::widthWarnings({span}, offset, columns);
        QCOMPARE(warnings.size(), int(pastLeft > 0) + int(pastRight > 0));
        for (const QString &w : warnings) {
            QVERIFY2(w.startsWith(QStringLiteral("横向偏移 %1 毫米时，版式“ems-single”的字").arg(dx, 0, 'f', 1)),
                     qPrintable(w));
            const double past = w.contains(QStringLiteral("左边")) ? pastLeft : pastRight;
            QVERIFY2(w.contains(QStringLiteral(" %1 毫米，").arg(past, 0, 'f', 1)), qPrintable(w));
        }
        if (pastRight > 0)
            QVERIFY(warnings.last().contains(
                QStringLiteral("比 %1 列打印机的宽度（%2 毫米）多").arg(columns).arg(columns * 2.54, 0, 'f', 1)));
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
