// Direct output to a 24-pin printer through a real CUPS: a private cupsd whose queues send to a
// raw network port this test listens on, as a printer's port 9100 would. What arrives is decoded
// (escpdecoder.h) into the paper web and laid over the program's own PDF of the same pages.

#include "../printing/printfixture.h"
#include "escpdecoder.h"
#include "inkshift.h"
#include "privatecupsd.h"

#include "printer/CupsQueue.h"
#include "printer/DirectPrint.h"
#include "printing/CalibrationPage.h"
#include "printing/EscpEncoder.h"
#include "printing/Fonts.h"
#include "printwindows/PreviewWindow.h"
#include "printwindows/PrinterCalibrationDialog.h"
#include "printwindows/WaybillPrintJob.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QJsonObject>
#include <QLineEdit>
#include <QPdfWriter>
#include <QPrinter>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace printing;
using printfixture::Book;

namespace {

constexpr int kDpi = EscpEncoder::kDpi;
constexpr double kDotMm = 25.4 / kDpi;
constexpr double kFieldToleranceMm = 0.3;

using cupstest::Run;

Run run(const QString &program, const QStringList &args, int timeoutMs = 300000)
{
    return cupstest::run(program, args, timeoutMs);
}

Run ctl(const QStringList &args)
{
    return run(qEnvironmentVariable("WAYBILLCTL"), args);
}

// A printer's raw port on a free loopback port: every connection is one job, kept whole, or
// closed by the printer after its first closeAfter bytes.
class RawPort
{
public:
    bool listen(int closeAfter = 0)
    {
        m_closeAfter = closeAfter;
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 4) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return false;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
        return true;
    }
    ~RawPort()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }
    int port() const { return m_port; }
    int count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_jobs.size());
    }
    QByteArray job(int index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_jobs.at(size_t(index));
    }
    // Waits for the job after the first 'before' ones.
    QByteArray next(int before, int timeoutMs = 300000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (count() <= before && !deadline.hasExpired())
            QThread::msleep(50);
        return count() > before ? job(before) : QByteArray();
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int connection = ::accept(m_socket, nullptr, nullptr);
            if (connection < 0)
                continue;
            QByteArray bytes;
            char buffer[65536];
            for (;;) {
                const size_t want = m_closeAfter > 0 ? size_t(m_closeAfter - bytes.size()) : sizeof buffer;
                const ssize_t n = ::read(connection, buffer, std::min(want, sizeof buffer));
                if (n <= 0)
                    break;
                bytes.append(buffer, n);
                if (m_closeAfter > 0 && bytes.size() >= m_closeAfter)
                    break;
            }
            ::close(connection);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_jobs.push_back(bytes);
        }
    }

    int m_socket = -1;
    int m_port = 0;
    int m_closeAfter = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<QByteArray> m_jobs;
};

// Pages of a PDF rendered at 180 dpi, gray.
std::vector<QImage> pdfPages(const QString &pdf, const QString &folder)
{
    const QString stem = folder + QStringLiteral("/ref");
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(kDpi), QStringLiteral("-gray"), pdf, stem});
    std::vector<QImage> pages;
    QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("ref-*.pgm")}, QDir::Files, QDir::Name))
        pages.push_back(QImage(dir.filePath(name)));
    for (const QString &name : dir.entryList({QStringLiteral("ref-*.pgm")}, QDir::Files))
        dir.remove(name);
    return pages;
}

// The decoded form k of a web.
QImage form(const escp::Web &web, int k)
{
    return web.picture(EscpEncoder::formTop(k), int(EscpEncoder::formTop(k + 1) - EscpEncoder::formTop(k)));
}

} // namespace

class TestEscpPrint : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    cupstest::PrivateCupsd m_cupsd;
    RawPort m_port;

    RawPort m_shortPort; // closes after 4 KB

    void addQueue(const QString &name, const QString &device = QString(), const QStringList &options = {})
    {
        const Run r =
            run(QStringLiteral("lpadmin"),
                QStringList{QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
                            device.isEmpty() ? QStringLiteral("socket://127.0.0.1:%1").arg(m_port.port())
                                             : device,
                            QStringLiteral("-m"), QStringLiteral("drv:///sample.drv/epson24.ppd")} +
                    options);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    }

    // Every job the scheduler has taken, finished or not.
    static int jobsTaken()
    {
        return run(QStringLiteral("lpstat"),
                   {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")})
            .out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size();
    }

    // The web decoded from the next job, checked to hold only what the program sends.
    escp::Web decodeNext(int before)
    {
        const QByteArray bytes = m_port.next(before);
        escp::Web web = escp::decode(bytes);
        if (bytes.isEmpty())
            web.error = QStringLiteral("no job reached the printer's port");
        return web;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        WAYBILL_NEED(testsupport::missingPrograms({QStringLiteral("pdftoppm")}),
                     QStringLiteral("direct output laid over the PDF"));
        WAYBILL_NEED(cupstest::missingCupsPrograms(),
                     QStringLiteral("direct output through a private CUPS scheduler"));
        const Run started = m_cupsd.start(m_tmp.path());
        if (started.exitCode == 77)
            WAYBILL_NEED(started.err.trimmed(),
                         QStringLiteral("direct output through a private CUPS scheduler"));
        QVERIFY2(started.exitCode == 0, qPrintable(started.err));
        QVERIFY(m_port.listen());
        QVERIFY(m_shortPort.listen(4096));
        addQueue(QStringLiteral("lq"));
        const QString config = m_tmp.filePath(QStringLiteral("config"));
        QDir().mkpath(config);
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
        fonts::installSubstitutions();
    }

    void cleanupTestCase() { m_cupsd.stop(); }

    void cleanup()
    {
        WaybillPrintJob::setPrintDialogHook({});
        messages::setConfirmRecorder({});
        calibration::store(QStringLiteral("lq"), {});
        calibration::storeColumns(QStringLiteral("lq"), calibration::kNarrowColumns);
    }

    // A batch of 100 waybills from waybillctl on a queue with the 24-pin driver: direct output
    // is what the program proposes for it. Every form starts k x 126 mm down the web to the dot,
    // every field lies where the PDF has it, and the job ends at the top of the next form.
    void batchOf100OnEveryForm()
    {
        QCOMPARE(ctl({QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("lq")})
                     .out.section(QLatin1Char('\n'), 1, 1),
                 QStringLiteral("method=escp"));
        constexpr int count = 100;
        Book book(count);
        const int before = m_port.count();
        const Run r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), QStringLiteral("lq")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QVERIFY2(r.out.startsWith(QStringLiteral("已把 100 张快递单送到打印机 lq，打印任务 ")),
                 qPrintable(r.out));
        const QByteArray bytes = m_port.next(before);
        const escp::Web web = escp::decode(bytes);
        QVERIFY2(!bytes.isEmpty() && web.error.isEmpty(), qPrintable(web.error));
        QCOMPARE(web.resets, 2);
        QCOMPARE(web.fed, EscpEncoder::formTop(count));
        QCOMPARE(EscpEncoder::formTop(count), 89291LL); // 100 x 126 mm at 180 dpi, rounded once
        // No dot on the next form.
        for (long long y = EscpEncoder::formTop(count); y < web.height(); ++y)
            QVERIFY2(!web.rowInked(y), qPrintable(QStringLiteral("dot on the next form at row %1").arg(y)));
        // The same job on printers whose panels hold a page length, skip-over-perforation or auto
        // line feed: every dot on the same row, the paper left at the next form's top.
        for (const escp::Panel &panel : {escp::Panel{11 * kDpi, 0, false}, escp::Panel{12 * kDpi, kDpi, false},
                                         escp::Panel{0, 0, true}, escp::Panel{11 * kDpi, kDpi, true}}) {
            const escp::Web set = escp::decode(bytes, web.width, panel);
            const QString which = QStringLiteral("page %1 in, skip %2 in, auto line feed %3")
                                      .arg(panel.pageLength / double(kDpi))
                                      .arg(panel.skip / double(kDpi))
                                      .arg(panel.autoLineFeed);
            QVERIFY2(set.error.isEmpty() && set.fed == web.fed && set.printer.position == web.fed,
                     qPrintable(which));
            for (long long y = 0; y < web.height(); ++y)
                if (!set.sameRow(y, web, y))
                    QFAIL(qPrintable(QStringLiteral("%1: waybill %2 differs")
                                         .arg(which)
                                         .arg(y * 100 / EscpEncoder::formTop(100) + 1)));
        }

        const QString pdf = m_tmp.filePath(QStringLiteral("batch.pdf"));
        QVERIFY(ctl({QStringLiteral("print"), QStringLiteral("--pdf"), pdf}).exitCode == 0);
        const std::vector<QImage> reference = pdfPages(pdf, m_tmp.path());
        QCOMPARE(int(reference.size()), count);
        QPointF first;
        double spread = 0;
        for (int k = 0; k < count; ++k) {
            const inkshift::Shift s = inkshift::findShift(reference[size_t(k)], form(web, k), kDpi, 5);
            QVERIFY2(
                s.match > 0.6,
                qPrintable(QStringLiteral("waybill %1: ink does not match (%2)").arg(k + 1).arg(s.match)));
            if (k == 0) {
                first = s.mm;
                QVERIFY2(qAbs(first.x()) <= kFieldToleranceMm && qAbs(first.y()) <= kFieldToleranceMm,
                         qPrintable(QStringLiteral("waybill 1 lies %1, %2 mm off the PDF")
                                        .arg(first.x())
                                        .arg(first.y())));
            }
            QVERIFY2(qAbs(s.mm.x() - first.x()) <= kDotMm + 1e-9 &&
                         qAbs(s.mm.y() - first.y()) <= kDotMm + 1e-9,
                     qPrintable(QStringLiteral("waybill %1 lies %2, %3 mm off the PDF; waybill 1 %4, %5 mm")
                                    .arg(k + 1)
                                    .arg(s.mm.x())
                                    .arg(s.mm.y())
                                    .arg(first.x())
                                    .arg(first.y())));
            spread = std::max({spread, qAbs(s.mm.x() - first.x()), qAbs(s.mm.y() - first.y())});
        }
        qInfo("waybill 1 lies %.2f, %.2f mm from the PDF; waybills 2-%d within %.2f mm of waybill 1",
              first.x(), first.y(), count, spread);
    }

    // A layout on other paper (241.3 x 139.7 mm) printed direct: every form is that long, and
    // each carries the ink of the same layout's PDF page.
    void layoutOnOtherPaper()
    {
        constexpr int count = 5;
        Book book(count);
        const QString file = m_tmp.filePath(QStringLiteral("long.json"));
        QVERIFY(ctl({QStringLiteral("layout"), QStringLiteral("export"), QStringLiteral("ems-batch"), file})
                    .exitCode == 0);
        QFile json(file);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
        json.close();
        root.insert(QStringLiteral("paper"),
                    QJsonObject{{QStringLiteral("width"), 241.3}, {QStringLiteral("length"), 139.7}});
        QVERIFY(json.open(QIODevice::WriteOnly | QIODevice::Truncate));
        json.write(QJsonDocument(root).toJson());
        json.close();

        const int before = m_port.count();
        const Run r =
            ctl({QStringLiteral("print"), QStringLiteral("--printer"), QStringLiteral("lq"),
                 QStringLiteral("--method"), QStringLiteral("escp"), QStringLiteral("--layout"), file});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray bytes = m_port.next(before);
        const escp::Web web = escp::decode(bytes, EscpEncoder::paperWidthDots(241.3));
        QVERIFY2(!bytes.isEmpty() && web.error.isEmpty(), qPrintable(web.error));
        QCOMPARE(web.fed, EscpEncoder::formTop(count, 13970));
        QCOMPARE(web.fed, 4950LL); // 5 x 5.5 inch at 180 dpi

        const QString pdf = m_tmp.filePath(QStringLiteral("long.pdf"));
        QVERIFY(ctl({QStringLiteral("print"), QStringLiteral("--pdf"), pdf, QStringLiteral("--layout"), file})
                    .exitCode == 0);
        const std::vector<QImage> reference = pdfPages(pdf, m_tmp.path());
        QCOMPARE(int(reference.size()), count);
        for (int k = 0; k < count; ++k) {
            const long long top = EscpEncoder::formTop(k, 13970);
            const QImage onForm = web.picture(top, int(EscpEncoder::formTop(k + 1, 13970) - top));
            const inkshift::Shift s = inkshift::findShift(reference[size_t(k)], onForm, kDpi, 5);
            QVERIFY2(s.match > 0.6 && qAbs(s.mm.x()) <= kFieldToleranceMm &&
                         qAbs(s.mm.y()) <= kFieldToleranceMm,
                     qPrintable(QStringLiteral("waybill %1 lies %2, %3 mm off the PDF (match %4)")
                                    .arg(k + 1)
                                    .arg(s.mm.x())
                                    .arg(s.mm.y())
                                    .arg(s.match)));
        }
    }

    // The stored calibration moves the ink and nothing else: the same pages, the same form tops.
    void offsetMovesOnlyTheInk()
    {
        Book book(3);
        const QStringList print = {QStringLiteral("print"), QStringLiteral("--printer"),
                                   QStringLiteral("lq")};
        int before = m_port.count();
        QVERIFY(ctl(print).exitCode == 0);
        const escp::Web plain = decodeNext(before);
        QVERIFY2(plain.error.isEmpty(), qPrintable(plain.error));
        QCOMPARE(ctl({QStringLiteral("calibrate"), QStringLiteral("--printer"), QStringLiteral("lq"),
                      QStringLiteral("2.0"), QStringLiteral("-1.5")})
                     .exitCode,
                 0);
        before = m_port.count();
        QVERIFY(ctl(print).exitCode == 0);
        const escp::Web moved = decodeNext(before);
        QVERIFY2(moved.error.isEmpty(), qPrintable(moved.error));
        QCOMPARE(moved.fed, plain.fed);
        for (int k = 0; k < 3; ++k) {
            const inkshift::Shift s = inkshift::findShift(form(plain, k), form(moved, k), kDpi, 5);
            QVERIFY2(s.match > 0.97, qPrintable(QStringLiteral("match %1").arg(s.match)));
            QVERIFY2(qAbs(s.mm.x() - 2.0) <= kDotMm && qAbs(s.mm.y() + 1.5) <= kDotMm,
                     qPrintable(QStringLiteral("moved by %1, %2 mm").arg(s.mm.x()).arg(s.mm.y())));
        }
        // --method driver still takes the driver path, which sends driver raster, not ours.
        before = m_port.count();
        QVERIFY(ctl(print + QStringList{QStringLiteral("--method"), QStringLiteral("driver")}).exitCode == 0);
        const escp::Web driver = decodeNext(before);
        QVERIFY2(!driver.error.isEmpty(), "the driver's output decoded as the program's own");
    }

    // The preview's 打 印 and the calibration dialog in direct mode: the preview sends the same
    // bytes as waybillctl; the calibration page prints whole.
    void windowsPrintDirect()
    {
        Book book(3);
        int before = m_port.count();
        QVERIFY(ctl({QStringLiteral("print"), QStringLiteral("--printer"), QStringLiteral("lq")}).exitCode ==
                0);
        const QByteArray fromCtl = m_port.next(before);
        QVERIFY(!fromCtl.isEmpty());

        WaybillPrintJob report(PositionSet::Batch);
        cupstest::printBookTo(report, book, QStringLiteral("lq"));
        QStringList asked;
        cupstest::answerNo(asked);
        QVERIFY(report.printerSetup(nullptr));
        QStringList statuses;
        connect(&report, &WaybillPrintJob::printStatus, this,
                [&statuses](const QString &text, bool problem) { statuses << text + (problem ? "!" : ""); });
        before = m_port.count();
        QVERIFY(report.print(nullptr));
        QCOMPARE(asked, QStringList());
        QVERIFY(m_port.next(before) == fromCtl);
        // What went where, as which job; then that CUPS sent all of it.
        QCOMPARE(statuses.size(), 1);
        const QRegularExpressionMatch sent =
            QRegularExpression(QStringLiteral("^已把 3 张快递单送到打印机 lq，打印任务 (\\d+)$"))
                .match(statuses.first());
        QVERIFY2(sent.hasMatch(), qPrintable(statuses.first()));
        QTRY_COMPARE_WITH_TIMEOUT(statuses.size(), 2, 120000);
        QCOMPARE(statuses.last(),
                 QStringLiteral("打印机 lq 的打印任务 %1 已全部送出：3 张快递单").arg(sent.captured(1)));

        PrinterCalibrationDialog dialog(QStringLiteral("lq"), nullptr);
        QCOMPARE(dialog.methodBox->currentIndex(), 1); // proposed for the 24-pin driver
        dialog.dxBox->setText(QStringLiteral("1.0"));
        before = m_port.count();
        QTest::mouseClick(dialog.testPageButton, Qt::LeftButton);
        const escp::Web page = decodeNext(before);
        QVERIFY2(page.error.isEmpty(), qPrintable(page.error));
        QCOMPARE(page.fed, EscpEncoder::formTop(1));
        // The page as the PDF has it, without the offset: all of its ink arrives, 1 mm right.
        const QString pdf = m_tmp.filePath(QStringLiteral("calibration.pdf"));
        {
            QPdfWriter writer(pdf);
            QVERIFY(WaybillReport::render(calibrationPage(QStringLiteral("lq"), {Length::fromMm(1.0), Length()}, {},
                                                          calibration::widthMm(calibration::kNarrowColumns)),
                                          writer));
        }
        const std::vector<QImage> reference = pdfPages(pdf, m_tmp.path());
        QCOMPARE(int(reference.size()), 1);
        const inkshift::Shift s = inkshift::findShift(reference[0], form(page, 0), kDpi, 5);
        QVERIFY2(s.match > 0.9, qPrintable(QStringLiteral("match %1").arg(s.match)));
        QVERIFY2(qAbs(s.mm.x() - 1.0) <= kFieldToleranceMm && qAbs(s.mm.y()) <= kFieldToleranceMm,
                 qPrintable(QStringLiteral("moved by %1, %2 mm").arg(s.mm.x()).arg(s.mm.y())));
        // Scales and crosses reach the paper's edges: ink within 3 mm of the top and the left edge.
        const QImage decoded = form(page, 0);
        int top = decoded.height(), left = decoded.width();
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = 0; x < decoded.width(); ++x)
                if (qGray(decoded.pixel(x, y)) < 128) {
                    top = std::min(top, y);
                    left = std::min(left, x);
                }
        QVERIFY2(top * kDotMm < 3.0 && left * kDotMm < 3.0 + 1.0,
                 qPrintable(QStringLiteral("first ink %1 mm from the top, %2 mm from the left")
                                .arg(top * kDotMm)
                                .arg(left * kDotMm)));
        // An 80-column printer (the default) prints 8 in from its first column: the page ends there.
        int right = 0;
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = decoded.width() - 1; x > right; --x)
                if (qGray(decoded.pixel(x, y)) < 128)
                    right = x;
        QVERIFY2(right <= 8 * kDpi && right > 8 * kDpi - 3.0 / kDotMm,
                 qPrintable(QStringLiteral("the page's ink reaches %1 mm").arg(right * kDotMm)));

        // The built-in layouts' phone boxes reach 215.5 mm, past 8 in: 1 mm to the right is warned
        // about; 12.5 mm to the left, 136 columns or the driver's path say nothing.
        QVERIFY(dialog.widthWarning->isVisibleTo(&dialog));
        QVERIFY2(dialog.widthWarning->text().contains(
                     QStringLiteral("横向偏移 1.0 毫米时，版式“ems-single”的字最远可能印到 216.5 毫米，比 80 "
                                    "列打印机的宽度（203.2 毫米）多 13.3 毫米")),
                 qPrintable(dialog.widthWarning->text()));
        dialog.dxBox->setText(QStringLiteral("-12.5"));
        QVERIFY(!dialog.widthWarning->isVisibleTo(&dialog));
        dialog.dxBox->setText(QStringLiteral("5.0"));
        QVERIFY(dialog.widthWarning->isVisibleTo(&dialog));
        dialog.columnsBox->setCurrentIndex(1);
        QVERIFY(!dialog.widthWarning->isVisibleTo(&dialog));
        dialog.columnsBox->setCurrentIndex(0);
        dialog.methodBox->setCurrentIndex(0);
        QVERIFY(!dialog.widthWarning->isVisibleTo(&dialog));
        dialog.methodBox->setCurrentIndex(1);
        dialog.columnsBox->setCurrentIndex(1);
        QVERIFY(dialog.saveOffset());
        QCOMPARE(calibration::storedColumns(QStringLiteral("lq")), 136);
        dialog.loadOffset();
        QCOMPARE(dialog.columnsBox->currentIndex(), 1);
    }

    // A job that cannot go out says so in Chinese, exits non-zero and sends nothing.
    void jobFailures_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("prepare"); // a CUPS command run on the queue first
        QTest::addColumn<QString>("message");
        QTest::newRow("stopped queue") << QStringLiteral("stopped") << QStringLiteral("cupsdisable")
                                       << QStringLiteral("打印机 stopped 已停止，快递单没有送出");
        QTest::newRow("queue refusing jobs") << QStringLiteral("refusing") << QStringLiteral("cupsreject")
                                             << QStringLiteral("打印机 refusing 现在不接受打印任务");
        QTest::newRow("missing queue")
            << QStringLiteral("NOSUCH") << QString() << QStringLiteral("找不到打印机: NOSUCH");
    }

    void jobFailures()
    {
        QFETCH(QString, queue);
        QFETCH(QString, prepare);
        QFETCH(QString, message);
        if (!prepare.isEmpty()) {
            addQueue(queue);
            const Run r = run(prepare, {queue});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
        Book book(2);
        const int before = m_port.count();
        const Run r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), queue,
                           QStringLiteral("--method"), QStringLiteral("escp")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(QStringLiteral("waybillctl: ")) && r.err.contains(message),
                 qPrintable(r.err));

        // The preview's 打 印 shows the same words and reports no success.
        if (!prepare.isEmpty()) {
            calibration::storeMethod(queue, PrintMethod::Escp);
            WaybillPrintJob report(PositionSet::Batch);
            cupstest::printBookTo(report, book, queue);
            testsupport::MessageLog log;
            QVERIFY(report.printerSetup(nullptr));
            QVERIFY(!report.print(nullptr));
            QCOMPARE(log.errors.size(), 1);
            QVERIFY2(log.errors.first().contains(message), qPrintable(log.errors.first()));
        }
        QThread::msleep(1000);
        QCOMPARE(m_port.count(), before);
    }

    // A print that does not reach the paper is never reported as printed: waybillctl exits 1 with
    // the reason in one Chinese line, and the preview's 打 印 shows the same words in the error box.
    // A queue that is stopped, refuses jobs or writes raw jobs to a file gets nothing; a job CUPS
    // holds is reported once CUPS holds it.
    void notPrintedIsNeverReportedAsPrinted_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("device");      // empty: the raw port
        QTest::addColumn<QStringList>("options"); // for lpadmin
        QTest::addColumn<QString>("command");     // run on the queue once it is set up
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("taken"); // whether CUPS takes a job
        QTest::addColumn<QString>("message");
        const QStringList holdAll{QStringLiteral("-o"), QStringLiteral("job-hold-until-default=indefinite")};
        const QString file = QStringLiteral("file");
        QTest::newRow("driver, stopped queue")
            << QStringLiteral("drvstopped") << QString() << QStringList() << QStringLiteral("cupsdisable")
            << QStringLiteral("driver") << false
            << QStringLiteral("打印机 drvstopped 已停止，快递单没有送出");
        QTest::newRow("driver, queue refusing jobs")
            << QStringLiteral("drvrefusing") << QString() << QStringList() << QStringLiteral("cupsreject")
            << QStringLiteral("driver") << false << QStringLiteral("打印机 drvrefusing 现在不接受打印任务");
        QTest::newRow("driver, job held")
            << QStringLiteral("held") << QString() << holdAll << QString() << QStringLiteral("driver") << true
            << QStringLiteral("被挂起，等待放行，快递单还没有打印");
        QTest::newRow("direct, job held")
            << QStringLiteral("held") << QString() << holdAll << QString() << QStringLiteral("escp") << true
            << QStringLiteral("被挂起，等待放行，快递单还没有打印");
        QTest::newRow("direct, file: device")
            << QStringLiteral("onfile") << file << QStringList() << QString() << QStringLiteral("escp")
            << false << QStringLiteral("打印机 onfile 的设备是文件 file://");
    }

    void notPrintedIsNeverReportedAsPrinted()
    {
        QFETCH(QString, queue);
        QFETCH(QString, device);
        QFETCH(QStringList, options);
        QFETCH(QString, command);
        QFETCH(QString, method);
        QFETCH(bool, taken);
        QFETCH(QString, message);
        addQueue(queue,
                 device.isEmpty() ? QString()
                                  : QStringLiteral("file://%1/out/%2.prn").arg(m_cupsd.dir(), queue),
                 options);
        if (!command.isEmpty()) {
            const Run r = run(command, {queue});
            QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        }
        Book book(2);
        const int before = m_port.count();
        int jobs = jobsTaken();
        const Run r = ctl({QStringLiteral("print"), QStringLiteral("--printer"), queue,
                           QStringLiteral("--method"), method});
        QCOMPARE(r.exitCode, 1);
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("waybillctl: ")) && lines.first().contains(message),
                 qPrintable(r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("已全部送出")), qPrintable(r.out));
        QCOMPARE(jobsTaken(), jobs + (taken ? 1 : 0));

        // The preview's 打 印: a job CUPS took is first reported as sent, then as not printed; the
        // status says why in red.
        jobs = jobsTaken();
        calibration::storeMethod(queue,
                                 method == QLatin1String("escp") ? PrintMethod::Escp : PrintMethod::Driver);
        WaybillPrintJob report(PositionSet::Batch);
        cupstest::printBookTo(report, book, queue);
        QStringList statuses;
        connect(&report, &WaybillPrintJob::printStatus, this,
                [&statuses](const QString &text, bool) { statuses << text; });
        testsupport::MessageLog log;
        QVERIFY(report.printerSetup(nullptr));
        report.print(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!log.errors.isEmpty(), 120000);
        QCOMPARE(log.errors.size(), 1);
        QVERIFY2(log.errors.first().contains(message), qPrintable(log.errors.first()));
        QCOMPARE(jobsTaken(), jobs + (taken ? 1 : 0));
        if (method == QLatin1String("driver") && taken) {
            QCOMPARE(statuses.size(), 2);
            QVERIFY2(statuses.first().startsWith(QStringLiteral("已把 2 张快递单送到打印机 held，打印任务 ")),
                     qPrintable(statuses.first()));
            QCOMPARE(statuses.last(), log.errors.first());
        } else {
            QCOMPARE(statuses, log.errors); // in place of what the last print said
        }
        QCOMPARE(m_port.count(), before);
        run(QStringLiteral("cancel"), {QStringLiteral("-a"), queue});
    }

    // A printer that closes its port after 4 KB while CUPS is still sending: CUPS holds the job
    // (or stops the queue, by its error policy), and the job is not reported as printed. Sent in
    // one piece, the job is larger than the connection can buffer (tcp_wmem's largest, 4 MB on
    // Debian), so the port closes while CUPS is still writing. A smaller job that sits whole in
    // the buffers when the port closes is one CUPS itself reports completed (see the README).
    void printerClosingItsPortEarly()
    {
        addQueue(QStringLiteral("short"), QStringLiteral("socket://127.0.0.1:%1").arg(m_shortPort.port()));
        qint64 buffered = 4 << 20;
        QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
        if (wmem.open(QIODevice::ReadOnly))
            buffered = std::max(buffered, QString::fromLatin1(wmem.readAll())
                                              .simplified()
                                              .section(QLatin1Char(' '), 2, 2)
                                              .toLongLong());
        RawPrintJob job(QStringLiteral("short"), QStringLiteral("EMS快递单"));
        QVERIFY2(job.start(), qPrintable(job.error()));
        const QByteArray block(1 << 20, '\r');
        for (qint64 sent = 0; sent < 2 * buffered + (4 << 20); sent += block.size())
            QVERIFY2(job.write(block), qPrintable(job.error()));
        QVERIFY2(job.finish(), qPrintable(job.error())); // CUPS has the whole document
        const JobState end = waitForJob(job.sentJob());
        QCOMPARE(int(end.kind), int(JobState::Failed));
        QVERIFY2(end.text.contains(QStringLiteral("快递单没有打印完")), qPrintable(end.text));
        QVERIFY2(end.text.contains(QStringLiteral("打印机 short ")), qPrintable(end.text));
        QCOMPARE(m_shortPort.count(), 1);
        QCOMPARE(m_shortPort.job(0).size(), 4096);
        run(QStringLiteral("cancel"), {QStringLiteral("-a"), QStringLiteral("short")});
        run(QStringLiteral("cupsenable"), {QStringLiteral("short")});
    }

    // A job is followed on the server it was sent to, whatever the client's server is by then.
    void jobFollowedOnItsOwnServer()
    {
        RawPrintJob job(QStringLiteral("lq"), QStringLiteral("EMS快递单"));
        QVERIFY2(job.start(), qPrintable(job.error()));
        QVERIFY(job.write(QByteArray("\x1b@", 2)));
        QVERIFY2(job.finish(), qPrintable(job.error()));
        const SentJob sent = job.sentJob();
        QCOMPARE(sent.server, qEnvironmentVariable("CUPS_SERVER"));
        cupsSetServer("127.0.0.1:9"); // nothing listens there
        const JobState end = waitForJob(sent);
        cupsSetServer(nullptr);
        QVERIFY2(end.kind == JobState::Done, qPrintable(end.text));
    }

    // A job cancelled while its bytes are still being sent is not reported as printed.
    void jobCancelledWhileSending()
    {
        RawPrintJob job(QStringLiteral("lq"), QStringLiteral("EMS快递单"));
        QVERIFY2(job.start(), qPrintable(job.error()));
        QVERIFY(job.write(QByteArray("\x1b@", 2)));
        const Run r = run(QStringLiteral("cancel"), {QStringLiteral("lq-%1").arg(job.jobId())});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        bool written = true;
        for (int i = 0; i < 50 && written; ++i)
            written = job.write(QByteArray(64 * 1024, '\r'));
        QVERIFY(!written || !job.finish());
        QVERIFY2(job.error().contains(QStringLiteral("快递单没有打印完")), qPrintable(job.error()));
    }
};

WAYBILL_TEST_MAIN(TestEscpPrint, QApplication)
#include "test_escpprint.moc"
