// Waybills through a real CUPS: a private cupsd with file: queues for the sample 24-pin driver
// (18 pt hardware margins, custom sizes), the generic PostScript driver (no custom size) and a
// PostScript printer of our own with 18 pt margins and custom sizes. Checks the media CUPS logs
// for each job, where the ink lies on the PostScript queues (the spooled job rendered by
// Ghostscript against our own PDF of the same pages), the calibration offset, and the refusal
// of a printer without waybill paper.

#include "../printing/printfixture.h"
#include "badoffsets.h"
#include "inkshift.h"
#include "privatecupsd.h"

#include "printer/PrinterJob.h"
#include "printing/CalibrationPage.h"
#include "printing/Fonts.h"
#include "printwindows/PreviewWindow.h"
#include "printwindows/PrinterCalibrationDialog.h"
#include "printwindows/WaybillPrintJob.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

using namespace printing;
using printfixture::Book;

namespace {

constexpr double kDpi = 300;
// One pixel at kDpi, and CUPS rounding the custom paper to whole points (half a point when the
// page is centred on it).
constexpr double kToleranceMm = 0.35;
// The hardware margins of the sample 24-pin driver and of margins.ppd.
const QMarginsF kMargins18pt(18 * 25.4 / 72, 18 * 25.4 / 72, 18 * 25.4 / 72, 18 * 25.4 / 72);

using cupstest::Run;
using cupstest::source;

Run run(const QString &program, const QStringList &args, int timeoutMs = 120000)
{
    return cupstest::run(program, args, timeoutMs);
}

} // namespace

class TestCupsPrint : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    cupstest::PrivateCupsd m_cupsd;
    bool m_hpcups = false;

    QString pageLog() const
    {
        QFile f(m_cupsd.dir() + QStringLiteral("/log/page_log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int pageLogLines() const { return pageLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(); }
    // Every job the scheduler has taken, finished or not: a job is counted from its submission on,
    // so "nothing was sent" needs no waiting.
    static int jobsTaken()
    {
        return run(QStringLiteral("lpstat"),
                   {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")})
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }

    // Waits until no job is pending, then returns the page-log lines written since 'before'.
    QStringList finishedJobs(int before) const
    {
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            const Run r = run(QStringLiteral("lpstat"), {QStringLiteral("-o")});
            if (r.out.trimmed().isEmpty())
                break;
            QThread::msleep(200);
        }
        // The page log is written as the job ends.
        QStringList lines;
        while (!deadline.hasExpired()) {
            lines = pageLog().split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(before);
            if (!lines.isEmpty())
                break;
            QThread::msleep(200);
        }
        return lines;
    }

    // "margins root 3 [..] total 2 - localhost EMS快递单 Custom.230x126mm one-sided" → media
    static QString media(const QString &line)
    {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return parts.size() >= 2 ? parts.at(parts.size() - 2) : QString();
    }
    static int pagesOf(const QString &line)
    {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const int at = parts.indexOf(QStringLiteral("total"));
        return at >= 0 && at + 1 < parts.size() ? parts.at(at + 1).toInt() : -1;
    }

    QString output(const QString &queue) const
    {
        return m_cupsd.dir() + QStringLiteral("/out/%1.prn").arg(queue);
    }

    // Renders page of a PDF or PostScript file to a picture at kDpi.
    QImage picture(const QString &file, int page) const
    {
        QString pdf = file;
        if (!file.endsWith(QLatin1String(".pdf"))) {
            pdf = m_tmp.filePath(QStringLiteral("spooled.pdf"));
            QFile::remove(pdf);
            const Run r = run(QStringLiteral("ps2pdf"), {file, pdf});
            if (r.exitCode != 0)
                return QImage();
        }
        const QString stem = m_tmp.filePath(QStringLiteral("page"));
        QFile::remove(stem + QStringLiteral(".pgm"));
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"),
             QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
             QString::number(page), pdf, stem});
        return QImage(stem + QStringLiteral(".pgm"));
    }

    // Where the ink of page lies in the printed file against the same page in our PDF.
    inkshift::Shift shift(const QString &printed, const QString &referencePdf, int page) const
    {
        const QImage ref = picture(referencePdf, page);
        const QImage out = picture(printed, page);
        if (ref.isNull() || out.isNull())
            return {QPointF(999, 999), 0};
        return inkshift::findShift(ref, out, kDpi);
    }

    static void writePdf(const PageList &pages, const QString &path)
    {
        QPdfWriter writer(path);
        QVERIFY(WaybillReport::render(pages, writer));
    }

    static void compareShift(const inkshift::Shift &s, double dx, double dy)
    {
        QVERIFY2(s.match > 0.5, qPrintable(QStringLiteral("ink does not match: %1").arg(s.match)));
        QVERIFY2(qAbs(s.mm.x() - dx) <= kToleranceMm && qAbs(s.mm.y() - dy) <= kToleranceMm,
                 qPrintable(QStringLiteral("ink moved by %1, %2 mm; expected %3, %4 mm")
                                .arg(s.mm.x())
                                .arg(s.mm.y())
                                .arg(dx)
                                .arg(dy)));
    }

    // Types over a box's text with real key events, as a clerk does.
    static void typeInto(QLineEdit *box, const QString &text)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
        QCOMPARE(box->text(), text);
    }

    // The page size a PostScript job sets on the printer: the driver's custom size, in mm.
    static QSizeF postScriptPageMm(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QString ps = QString::fromLatin1(f.readAll());
        const QRegularExpressionMatch m =
            QRegularExpression(
                QStringLiteral(R"(%%BeginFeature: \*CustomPageSize True\s+([\d.]+)\s+([\d.]+)\s)"))
                .match(ps);
        if (!m.hasMatch())
            return {};
        return QSizeF(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
    }

    static void comparePostScriptPage(const QString &file)
    {
        const QSizeF mm = postScriptPageMm(file);
        QVERIFY2(qAbs(mm.width() - 230.0) < 0.01 && qAbs(mm.height() - 126.0) < 0.01,
                 qPrintable(QStringLiteral("the job's page is %1 x %2 mm").arg(mm.width()).arg(mm.height())));
    }

    static Run ctl(const QStringList &args) { return run(qEnvironmentVariable("WAYBILLCTL"), args); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        WAYBILL_NEED(cupstest::missingCupsPrograms(), QStringLiteral("printing through CUPS"));
        const Run started = m_cupsd.start(m_tmp.path());
        if (started.exitCode == testsupport::kSkipped)
            WAYBILL_NEED(started.err.trimmed(), QStringLiteral("printing through CUPS"));
        QVERIFY2(started.exitCode == 0, qPrintable(started.err));
        const QString out = m_cupsd.dir() + QStringLiteral("/out/");
        QList<QStringList> queues = {
            {QStringLiteral("epson24"), QStringLiteral("-m"),
             QStringLiteral("drv:///sample.drv/epson24.ppd")},
            {QStringLiteral("generic"), QStringLiteral("-m"),
             QStringLiteral("drv:///sample.drv/generic.ppd")},
            {QStringLiteral("margins"), QStringLiteral("-P"), source(QStringLiteral("margins.ppd"))},
        };
        // Not every machine has hpcups; the test that needs it says so.
        m_hpcups = QFileInfo::exists(QStringLiteral("/usr/share/cups/drv/hpcups.drv"));
        if (m_hpcups)
            queues.append({QStringLiteral("hp1320"), QStringLiteral("-m"),
                           QStringLiteral("drv:///hpcups.drv/hp-laserjet_1320_series-pcl3.ppd")});
        for (const QStringList &q : queues) {
            const Run r = run(QStringLiteral("lpadmin"),
                              {QStringLiteral("-p"), q[0], QStringLiteral("-E"), QStringLiteral("-v"),
                               QStringLiteral("file://%1%2.prn").arg(out, q[0]), q[1], q[2]});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
        // The calibration of this run only, for the engine and for waybillctl.
        const QString config = m_tmp.filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        // These queues are about the driver path; direct output has a test of its own.
        QVERIFY(calibration::storeMethod(QStringLiteral("epson24"), PrintMethod::Driver).isEmpty());
        fonts::installSubstitutions();
    }

    void cleanupTestCase() { m_cupsd.stop(); }

    void cleanup()
    {
        WaybillPrintJob::setPrintDialogHook({});
        messages::setConfirmRecorder({});
        messages::setErrorRecorder({});
        calibration::store(QStringLiteral("margins"), {});
        calibration::store(QStringLiteral("epson24"), {});
    }

    // The preview's 打 印 on the queues with custom sizes: the job asks for the waybill paper and
    // every field lands at its place on the paper, moved by the printer's calibration.
    void previewPrintLandsOnThePaper_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("margin PostScript") << QStringLiteral("margins") << 0.0 << 0.0;
        QTest::newRow("margin PostScript, calibrated") << QStringLiteral("margins") << 2.0 << -1.5;
        QTest::newRow("24-pin") << QStringLiteral("epson24") << 0.0 << 0.0;
    }

    void previewPrintLandsOnThePaper()
    {
        QFETCH(QString, queue);
        QFETCH(double, dx);
        QFETCH(double, dy);
        QVERIFY(calibration::store(queue, {Length::fromMm(dx), Length::fromMm(dy)}).isEmpty());
        Book book(3);
        WaybillPrintJob report(PositionSet::Batch);
        cupstest::printBookTo(report, book, queue);
        QStringList asked;
        cupstest::answerNo(asked);
        QVERIFY(report.printerSetup(nullptr));
        const int before = pageLogLines();
        QVERIFY(report.print(nullptr));
        QCOMPARE(asked, QStringList()); // the paper fits, every address fits
        const QStringList jobs = finishedJobs(before);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(media(jobs.first()), QStringLiteral("Custom.230x126mm"));
        QCOMPARE(pagesOf(jobs.first()), 3);

        const QString reference = m_tmp.filePath(QStringLiteral("reference.pdf"));
        writePdf(report.generate(), reference);
        if (queue == QLatin1String("epson24")) {
            // The driver's output is dot-matrix raster; what Qt handed to CUPS is kept in the
            // spool folder as the job's document: its fields must not be moved by the margins.
            QDir spool(m_cupsd.dir() + QStringLiteral("/spool"));
            const QStringList docs = spool.entryList({QStringLiteral("d*-001")}, QDir::Files, QDir::Time);
            QVERIFY(!docs.isEmpty());
            compareShift(shift(spool.filePath(docs.first()), reference, 1), 0, 0);
            QVERIFY(QFileInfo(output(queue)).size() > 1000);
            return;
        }
        comparePostScriptPage(output(queue));
        for (int page = 1; page <= 3; page += 2)
            compareShift(shift(output(queue), reference, page), dx, dy);
    }

    // The printer set-up shows a PDF file name only for the PDF writer: under a real printer
    // Qt's greyed file name in the home folder would read as where the waybills go.
    void setUpShowsAFileOnlyForThePdfWriter()
    {
        WaybillPrintJob report(PositionSet::Batch);
        report.printer().setPrinterName(QStringLiteral("generic"));
        QList<bool> fileShown;
        QStringList printers;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            auto *list = dialog ? dialog->findChild<QComboBox *>(QStringLiteral("printers")) : nullptr;
            auto *file = dialog ? dialog->findChild<QWidget *>(QStringLiteral("filename")) : nullptr;
            if (!list || !file)
                return;
            poll.stop();
            QCoreApplication::processEvents(); // the dialog's first round of events
            printers << list->currentText();
            fileShown << file->isVisibleTo(dialog);
            list->setCurrentIndex(list->count() - 1); // Qt lists the PDF writer last
            printers << list->currentText();
            fileShown << file->isVisibleTo(dialog);
            dialog->reject();
        });
        poll.start();
        QVERIFY(!report.printerSetup(nullptr));
        QCOMPARE(printers.size(), 2);
        QCOMPARE(printers.first(), QStringLiteral("generic"));
        QCOMPARE(fileShown, (QList<bool>{false, true}));
    }

    void waybillctlPrintLandsOnThePaper_data()
    {
        QTest::addColumn<QStringList>("stored"); // calibrate arguments, or none
        QTest::addColumn<QStringList>("extra");  // print arguments
        QTest::addColumn<double>("dx");
        QTest::addColumn<double>("dy");
        QTest::newRow("no calibration") << QStringList() << QStringList() << 0.0 << 0.0;
        QTest::newRow("stored calibration")
            << QStringList{QStringLiteral("2.0"), QStringLiteral("-1.5")} << QStringList() << 2.0 << -1.5;
        QTest::newRow("--offset over the stored one")
            << QStringList{QStringLiteral("2.0"), QStringLiteral("-1.5")}
            << QStringList{QStringLiteral("--offset"), QStringLiteral("-1.0,0.5")} << -1.0 << 0.5;
    }

    void waybillctlPrintLandsOnThePaper()
    {
        QFETCH(QStringList, stored);
        QFETCH(QStringList, extra);
        QFETCH(double, dx);
        QFETCH(double, dy);
        Book book(2);
        if (!stored.isEmpty()) {
            QCOMPARE(ctl(QStringList{QStringLiteral("calibrate"), QStringLiteral("--printer"),
                                     QStringLiteral("margins")} +
                         stored)
                         .exitCode,
                     0);
        }
        const int before = pageLogLines();
        const Run r =
            ctl(QStringList{QStringLiteral("print"), QStringLiteral("--printer"), QStringLiteral("margins")} +
                extra);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList jobs = finishedJobs(before);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(media(jobs.first()), QStringLiteral("Custom.230x126mm"));
        QCOMPARE(pagesOf(jobs.first()), 2);
        const QString reference = m_tmp.filePath(QStringLiteral("ctl.pdf"));
        QFile::remove(reference);
        QCOMPARE(ctl({QStringLiteral("print"), QStringLiteral("--pdf"), reference}).exitCode, 0);
        compareShift(shift(output(QStringLiteral("margins")), reference, 2), dx, dy);
        comparePostScriptPage(output(QStringLiteral("margins")));
    }

    // The calibration page keeps its scales and crosshairs out of the driver's margins: the
    // margins come from the driver.
    void driverMarginsAreKnown_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QMarginsF>("margins");
        QTest::newRow("PostScript") << QStringLiteral("margins") << kMargins18pt;
        QTest::newRow("24-pin") << QStringLiteral("epson24") << kMargins18pt;
    }

    void driverMarginsAreKnown()
    {
        QFETCH(QString, queue);
        QFETCH(QMarginsF, margins);
        QPrinter printer(QPrinterInfo::printerInfo(queue), QPrinter::HighResolution);
        preparePrinter(printer);
        const QMarginsF m = printableMarginsMm(printer);
        QVERIFY2(
            qAbs(m.left() - margins.left()) < 0.01 && qAbs(m.top() - margins.top()) < 0.01 &&
                qAbs(m.right() - margins.right()) < 0.01 && qAbs(m.bottom() - margins.bottom()) < 0.01,
            qPrintable(
                QStringLiteral("%1 %2 %3 %4").arg(m.left()).arg(m.top()).arg(m.right()).arg(m.bottom())));
    }

    void testPageOnTheMarginQueue()
    {
        QVERIFY(calibration::store(QStringLiteral("margins"), {Length::fromMm(1.0), Length::fromMm(0.5)})
                    .isEmpty());
        const int before = pageLogLines();
        const Run r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), QStringLiteral("margins"),
                           QStringLiteral("--test-page")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList jobs = finishedJobs(before);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(media(jobs.first()), QStringLiteral("Custom.230x126mm"));
        QCOMPARE(pagesOf(jobs.first()), 1);
        // The same page drawn by the engine without the offset: the ink lies that far away.
        const QString reference = m_tmp.filePath(QStringLiteral("testpage.pdf"));
        writePdf(calibrationPage(QStringLiteral("margins"), {Length::fromMm(1.0), Length::fromMm(0.5)},
                                 kMargins18pt),
                 reference);
        compareShift(shift(output(QStringLiteral("margins")), reference, 1), 1.0, 0.5);
    }

    // The print windows' calibration dialog: its offsets are stored for the chosen printer and
    // move its calibration page on the paper.
    void calibrationDialogPrintsAndStores()
    {
        PrinterCalibrationDialog dialog(QStringLiteral("margins"), nullptr);
        QCOMPARE(dialog.printerBox->currentText(), QStringLiteral("margins"));
        QVERIFY(dialog.printerBox->findText(QStringLiteral("epson24")) >= 0);
        typeInto(dialog.dxBox, QStringLiteral("2"));
        typeInto(dialog.dyBox, QStringLiteral("-1.5"));
        const int before = pageLogLines();
        QTest::mouseClick(dialog.testPageButton, Qt::LeftButton);
        const QStringList jobs = finishedJobs(before);
        QCOMPARE(jobs.size(), 1);
        QCOMPARE(media(jobs.first()), QStringLiteral("Custom.230x126mm"));
        const QString reference = m_tmp.filePath(QStringLiteral("dialogpage.pdf"));
        writePdf(calibrationPage(QStringLiteral("margins"), {Length::fromMm(2.0), Length::fromMm(-1.5)},
                                 kMargins18pt),
                 reference);
        compareShift(shift(output(QStringLiteral("margins")), reference, 1), 2.0, -1.5);
        QVERIFY(calibration::stored(QStringLiteral("margins")).isNull()); // printing does not store
        QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
        QCOMPARE(calibration::format(calibration::stored(QStringLiteral("margins"))),
                 QStringLiteral("dx=2.0 dy=-1.5 mm"));
        dialog.printerBox->setCurrentText(QStringLiteral("epson24"));
        QCOMPARE(dialog.dxBox->text(), QStringLiteral("0.0")); // that printer's own offset
    }

    // What the dialog cannot store it refuses with waybillctl's message, keeps the stored offset
    // and prints no calibration page with it.
    void calibrationDialogRefusesWhatItCannotStore_data() { badoffsets::addRows(); }

    void calibrationDialogRefusesWhatItCannotStore()
    {
        QFETCH(QString, dx);
        QFETCH(QString, dy);
        QFETCH(QString, message);
        QVERIFY(calibration::store(QStringLiteral("margins"), {Length::fromMm(0.5), Length::fromMm(-0.5)})
                    .isEmpty());
        PrinterCalibrationDialog dialog(QStringLiteral("margins"), nullptr);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QStringList errors;
        messages::setErrorRecorder([&](QWidget *, const QString &text) { errors << text; });
        typeInto(dialog.dxBox, dx);
        typeInto(dialog.dyBox, dy);
        PrintOffset unused;
        const QString expected = calibration::parseOffset(dx, dy, unused);
        QVERIFY2(expected.contains(message), qPrintable(expected));

        QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
        QCOMPARE(errors, QStringList{expected});
        QCOMPARE(calibration::format(calibration::stored(QStringLiteral("margins"))),
                 QStringLiteral("dx=0.5 dy=-0.5 mm"));
        // The box at fault has the focus, its text selected for typing over.
        QLineEdit *atFault = message.startsWith(QStringLiteral("横向")) ? dialog.dxBox : dialog.dyBox;
        QCOMPARE(QApplication::focusWidget(), atFault);
        QCOMPARE(atFault->selectedText(), atFault->text());

        const int before = pageLogLines();
        const int taken = jobsTaken();
        QTest::mouseClick(dialog.testPageButton, Qt::LeftButton);
        QCOMPARE(errors, (QStringList{expected, expected}));
        QCOMPARE(jobsTaken(), taken);
        QCOMPARE(pageLogLines(), before);

        // Typed over with a good value, it is stored; the up and down keys step by 0.1 mm.
        typeInto(atFault, QStringLiteral("-2.5"));
        QTest::keyClick(atFault, Qt::Key_Up);
        QTest::keyClick(atFault, Qt::Key_Up);
        QCOMPARE(atFault->text(), QStringLiteral("-2.3"));
        QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
        QCOMPARE(errors.size(), 2);
        const PrintOffset saved = calibration::stored(QStringLiteral("margins"));
        QCOMPARE((atFault == dialog.dxBox ? saved.dx : saved.dy).tenths(), -23.0);
        messages::setErrorRecorder({});
    }

    // The generic PostScript driver has no 230 x 126 mm paper; hpcups "HP LaserJet 1320" takes
    // custom sizes, but none wider than 215.9 mm: the waybill would come out turned a quarter.
    // Both are refused alike, and nothing goes out unasked.
    void printerWithoutWaybillPaper_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::newRow("no custom sizes") << QStringLiteral("generic");
        QTest::newRow("custom sizes up to 215.9 mm across") << QStringLiteral("hp1320");
    }

    void printerWithoutWaybillPaper()
    {
        QFETCH(QString, queue);
        if (queue == QLatin1String("hp1320"))
            WAYBILL_NEED(m_hpcups
                             ? QString()
                             : QStringLiteral("the hpcups driver (Debian package printer-driver-hpcups)"),
                         QStringLiteral("a driver whose custom sizes are too narrow"));
        Book book(2);
        int before = pageLogLines();
        const int taken = jobsTaken();
        Run r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), queue});
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(queue) && lines.first().contains(QStringLiteral("230 × 126 mm")) &&
                     (lines.first().contains(QStringLiteral("A4")) ||
                      lines.first().contains(QStringLiteral("Letter"))),
                 qPrintable(lines.first()));

        // The preview's 打 印 asks; stopping sends nothing.
        WaybillPrintJob report(PositionSet::Batch);
        cupstest::printBookTo(report, book, queue);
        QStringList asked;
        cupstest::answerNo(asked);
        QVERIFY(report.printerSetup(nullptr));
        QVERIFY(!report.print(nullptr));
        QCOMPARE(asked.size(), 1);
        QVERIFY2(asked.first().contains(queue) && asked.first().contains(QStringLiteral("230 × 126 mm")),
                 qPrintable(asked.first()));
        QCOMPARE(jobsTaken(), taken);
        QCOMPARE(pageLogLines(), before);

        // Allowed explicitly, it prints on the driver's own paper.
        r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), queue, QStringLiteral("--any-paper")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QStringList jobs = finishedJobs(before);
        QCOMPARE(jobs.size(), 1);
        // The paper named in the refusal is the paper that printed.
        const QString logged = media(jobs.first());
        QVERIFY2(logged == QLatin1String("A4") || logged == QLatin1String("Letter"),
                 qPrintable(jobs.first()));
        QVERIFY2(lines.first().contains(logged == QLatin1String("A4")
                                            ? QStringLiteral("A4（210.0 × 297.0 mm）")
                                            : QStringLiteral("Letter")),
                 qPrintable(lines.first() + QLatin1Char('\n') + jobs.first()));
        QVERIFY2(asked.first().contains(logged), qPrintable(asked.first()));
    }
};

WAYBILL_TEST_MAIN(TestCupsPrint, QApplication)
#include "test_cupsprint.moc"
