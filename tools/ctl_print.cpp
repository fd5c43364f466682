#include "tools/ctl.h"

#include "data/CheckedSaveFile.h"
#include "data/Database.h"
#include "printer/DirectPrint.h"
#include "printer/PrinterJob.h"
#include "printing/CalibrationPage.h"
#include "printing/ExactPdfPage.h"
#include "printing/Fonts.h"
#include "printing/LayoutFile.h"
#include "printing/PagePainter.h"
#include "printing/RecipientSelection.h"
#include "printing/WaybillReport.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextStream>

#include <optional>

namespace {

const char *kPrintUsage =
    "用法: waybillctl print --pdf FILE|--printer NAME [--recipient N | --recipients LIST]\n"
    "                       [--db PATH | --database URL] [--layout NAME|FILE] [--test-page]\n"
    "                       [--offset DX,DY] [--any-paper] [--method driver|escp]";

// Success only once CUPS has sent the whole job to the printer; a job held, stopped, cancelled or
// aborted on the way is a failure.
int followToTheEnd(const printing::SentJob &sent)
{
    QTextStream(stdout) << printing::sentText(sent) << Qt::endl;
    const printing::JobState end = printing::waitForJob(sent);
    if (end.kind != printing::JobState::Done) {
        ctl::fail(end.text);
        return 1;
    }
    QTextStream(stdout) << printing::doneText(sent) << Qt::endl;
    return 0;
}

} // namespace

int ctl::runPrint(const QStringList &args)
{
    CommandLine line(QString::fromUtf8(kPrintUsage));
    line.addBookOptions();
    for (const char *name : {"pdf", "printer", "recipient", "recipients", "offset", "method", "layout"})
        line.addValue(QString::fromLatin1(name));
    line.addFlag(QStringLiteral("test-page"));
    line.addFlag(QStringLiteral("any-paper"));
    if (const std::optional<int> code = line.parse(args, 0, 0))
        return *code;
    const QString pdf = line.value(QStringLiteral("pdf"));
    const QString printerName = line.value(QStringLiteral("printer"));
    const QString dbPath = line.value(QStringLiteral("db"));
    const QString layoutName = line.value(QStringLiteral("layout"));
    const bool testPage = line.isSet(QStringLiteral("test-page"));
    const bool anyPaper = line.isSet(QStringLiteral("any-paper"));
    // --recipients: positions such as 2,5-9, printed at the batch places
    const QString recipientList = line.value(QStringLiteral("recipients"));
    std::optional<printing::PrintOffset> offset;
    if (line.isSet(QStringLiteral("offset"))) {
        printing::PrintOffset o;
        const QString error = printing::calibration::parsePair(line.value(QStringLiteral("offset")), o);
        // The same one line and exit code as waybillctl calibrate gives for the value.
        if (!error.isEmpty()) {
            fail(error);
            return kUsage;
        }
        offset = o;
    }
    std::optional<printing::PrintMethod> method;
    if (line.isSet(QStringLiteral("method"))) {
        printing::PrintMethod m;
        const QString error = printing::calibration::parseMethod(line.value(QStringLiteral("method")), m);
        if (!error.isEmpty())
            return line.usageError(error);
        method = m;
    }
    int recipient = 0;
    if (line.isSet(QStringLiteral("recipient"))) {
        const QString value = line.value(QStringLiteral("recipient"));
        bool ok = false;
        recipient = value.toInt(&ok);
        if (!ok || recipient < 1)
            return line.usageError(QStringLiteral("--recipient 需要从 1 开始的序号: %1").arg(value));
    }
    if (pdf.isEmpty() == printerName.isEmpty())
        return line.usageError(QStringLiteral("请给出 --pdf FILE 或 --printer NAME 之一"));
    if (method && printerName.isEmpty())
        return line.usageError(QStringLiteral("--method 只用于打印机（--printer NAME）"));
    if (recipient > 0 && !recipientList.isEmpty())
        return line.usageError(QStringLiteral("--recipient 和 --recipients 只能用其中一个"));
    if (testPage &&
        (recipient > 0 || !recipientList.isEmpty() || !dbPath.isEmpty() || !db::serverUrl().isEmpty()))
        return line.usageError(QStringLiteral(
            "--test-page 不读数据库，不能和 --recipient、--recipients、--db 或 --database 一起用"));
    if (testPage && !layoutName.isEmpty())
        return line.usageError(QStringLiteral("--test-page 打印校准页，不用版式，不能和 --layout 一起用"));
    fonts::installSubstitutions();

    // A layout is read first: a file that cannot be used stops the run before any paper moves.
    // Without one, a single recipient prints at the single window's places, a batch at the batch's.
    const printing::layoutfile::Loaded layout = printing::layoutfile::find(
        !layoutName.isEmpty() ? layoutName
                              : printing::builtInLayoutName(recipient > 0 ? printing::PositionSet::Single
                                                                          : printing::PositionSet::Batch));
    if (!layout.ok()) {
        fail(layout.error);
        return 1;
    }
    const QSizeF paperMm = layout.layout.paperMm();

    // The printer comes first: a missing printer or the wrong paper is found before anything is read.
    std::optional<QPrinter> printer;
    std::optional<printing::DriverJob> driverJob;
    bool direct = false;
    if (!printerName.isEmpty()) {
        const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
        if (info.isNull()) {
            fail(QStringLiteral("找不到打印机: %1").arg(printerName));
            return 1;
        }
        direct = method.value_or(printing::printMethodOf(printerName)) == printing::PrintMethod::Escp;
        if (!offset)
            offset = printing::calibration::stored(printerName);
    }
    // Direct output does not go through the driver: its paper does not matter.
    if (!printerName.isEmpty() && !direct) {
        printer.emplace(QPrinterInfo::printerInfo(printerName), QPrinter::HighResolution);
        printer->setDocName(testPage ? QStringLiteral("EMS快递单校准页") : QStringLiteral("EMS快递单"));
        const printing::PaperCheck paper =
            printing::preparePrinter(*printer, testPage ? printing::kWaybillPaperMm : paperMm);
        if (!paper.fits && !anyPaper) {
            fail(QStringLiteral("%1；要照样打印请加 --any-paper")
                     .arg(printing::paperMismatchText(printerName, paper)));
            return 1;
        }
        driverJob.emplace(*printer);
        const QString refusal = driverJob->check();
        if (!refusal.isEmpty()) {
            fail(refusal);
            return 1;
        }
    }
    const printing::PrintOffset shift = offset.value_or(printing::PrintOffset{});

    printing::PageList pages;
    db::Connection connection;
    db::Dataset senders, recipients;
    if (testPage) {
        // Direct output ends at the head's last column.
        pages = printing::calibrationPage(
            printerName.isEmpty() ? QFileInfo(pdf).fileName() : printerName, shift,
            printer ? printing::printableMarginsMm(*printer) : QMarginsF(),
            direct ? printing::calibration::widthMm(printing::calibration::storedColumns(printerName)) : 0);
    } else {
        const QString path = dbPath.isEmpty() ? db::connectionPath() : dbPath;
        if (!db::isServerUrl(path) && !QFileInfo(path).isFile()) {
            fail(QStringLiteral("找不到数据库文件: %1").arg(QDir::toNativeSeparators(path)));
            return 1;
        }
        try {
            connection.setPath(path);
            connection.open();
            senders.setConnection(&connection);
            senders.setSql(QStringLiteral("select * from outrxx"));
            senders.open();
            recipients.setConnection(&connection);
            recipients.setSql(QStringLiteral("select * from inrxx"));
            recipients.open();
        } catch (const db::DbError &e) {
            fail(QStringLiteral("无法读取数据库 %1: %2").arg(connection.shownPath(), e.message()));
            return 1;
        }
        printing::WaybillReport report(layout.layout);
        report.setSenderDataset(&senders);
        report.setRecipientDataset(&recipients);
        if (recipient > 0) {
            if (recipient > recipients.recordCount()) {
                fail(QStringLiteral("没有第 %1 个收件人（共 %2 个）")
                         .arg(recipient)
                         .arg(recipients.recordCount()));
                return 1;
            }
            recipients.setCurrentRow(recipient - 1);
        } else {
            report.setRecordSource(&recipients);
        }
        if (!recipientList.isEmpty()) {
            const printing::RowChoice choice =
                printing::parsePositionList(recipientList, recipients.recordCount());
            if (!choice.error.isEmpty()) {
                fail(choice.error);
                return 1;
            }
            report.setRecordRows(choice.rows);
        }
        pages = report.generate();
        // The waybills still print; the clerk learns which ones to write by hand.
        for (const QString &line : report.shortenedLines(pages) + report.missingLines(pages) + report.postcodeLines(pages))
            QTextStream(stderr) << "waybillctl: 警告: " << line << '\n';
    }

    if (direct) {
        QString error;
        printing::SentJob sent;
        if (!printing::printEscp(printerName,
                                 testPage ? QStringLiteral("EMS快递单校准页") : QStringLiteral("EMS快递单"),
                                 pages, 0, -1, 1, shift, {}, error, &sent)) {
            fail(error);
            return 1;
        }
        return followToTheEnd(sent);
    }
    if (printer) {
        if (!printing::WaybillReport::render(pages, *printer, 0, -1, 1, {}, shift,
                                             printing::WaybillReport::Paper::AsSetUp)) {
            fail(QStringLiteral("打印失败: %1").arg(printerName));
            return 1;
        }
        QString error;
        const printing::SentJob sent = driverJob->sent(pages.count(), error);
        if (sent.id == 0) {
            fail(error);
            return 1;
        }
        return followToTheEnd(sent);
    }

    // Written beside the target and renamed into place only when whole and on disk.
    try {
        files::CheckedSaveFile file(pdf);
        file.create();
        bool rendered;
        {
            QPdfWriter writer(&file);
            writer.setCreator(QStringLiteral("waybill"));
            writer.setTitle(testPage ? QStringLiteral("EMS快递单校准页") : QStringLiteral("EMS快递单"));
            rendered = printing::WaybillReport::render(pages, writer, 0, -1, 1, {}, shift);
        }
        printing::commitWaybillPdf(file, rendered, pages.paperMm);
    } catch (const files::FileError &e) {
        fail(e.message());
        return 1;
    }
    return 0;
}
