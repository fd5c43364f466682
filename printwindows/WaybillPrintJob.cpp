#include "printwindows/WaybillPrintJob.h"

#include "data/CheckedSaveFile.h"
#include "data/FailureText.h"
#include "printer/DirectPrint.h"
#include "printer/PrinterJob.h"
#include "printing/ExactPdfPage.h"
#include "printwindows/PreviewWindow.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <optional>

namespace printing {

namespace {

WaybillPrintJob::PrintDialogHook &printDialogHook()
{
    static WaybillPrintJob::PrintDialogHook hook;
    return hook;
}

// A failure goes to the error box and to the status, where it replaces what the last print said.
void showFailure(QWidget *parent, const WaybillPrintJob::StatusHook &status, const QString &text)
{
    if (status)
        status(text, true);
    messages::showError(parent, text);
}

// Tells what was sent, then follows the job until CUPS ends it; the watch outlives the windows, so
// a job that fails after the preview was closed is still reported.
void followJob(QWidget *parent, const SentJob &sent, const WaybillPrintJob::StatusHook &status)
{
    if (status)
        status(sentText(sent), false);
    auto *watch = new JobWatch(sent, qApp);
    QPointer<QWidget> owner(parent);
    QObject::connect(watch, &JobWatch::ended, watch, [watch, owner, sent, status](const JobState &end) {
        watch->deleteLater();
        if (end.kind == JobState::Done) {
            if (status)
                status(doneText(sent), false);
            return;
        }
        showFailure(owner, status, end.text);
    });
}

} // namespace

WaybillPrintJob::WaybillPrintJob(PositionSet set, QObject *parent) : WaybillReport(set, parent) {}

WaybillPrintJob::WaybillPrintJob(FormLayout form, QObject *parent) : WaybillReport(std::move(form), parent) {}

WaybillPrintJob::~WaybillPrintJob()
{
    delete m_window.data();
}

QPrinter &WaybillPrintJob::printer()
{
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        preparePrinter(*m_printer, layout().form().paperMm());
        m_printer->setCopyCount(1);
        m_printer->setDocName(QStringLiteral("EMS快递单"));
    }
    return *m_printer;
}

void WaybillPrintJob::setPrintDialogHook(PrintDialogHook hook)
{
    printDialogHook() = std::move(hook);
}

void WaybillPrintJob::preview()
{
    if (m_window) {
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    m_window = new PreviewWindow(this);
    QEventLoop loop;
    connect(m_window, &QObject::destroyed, &loop, &QEventLoop::quit);
    m_window->showAndRefresh();
    startGeneration();
    loop.exec();
    cancelGeneration();
}

bool WaybillPrintJob::printerSetup(QWidget *parent)
{
    QPrinter &p = printer();
    if (printDialogHook())
        return printDialogHook()(p, parent);
    QPrintDialog dialog(&p, parent);
    if (isGenerated() && pages().count() > 0)
        dialog.setMinMax(1, pages().count());
    // Qt's button reads "打印(P)", but this dialog only chooses the printer and its settings.
    dialog.setWindowTitle(QStringLiteral("打印机设置"));
    if (auto *buttons = dialog.findChild<QDialogButtonBox *>())
        if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
            ok->setText(QStringLiteral("保存设置"));

    // The print method, per printer, on a tab of the dialog's options.
    auto *methodTab = new QWidget;
    methodTab->setWindowTitle(QStringLiteral("快递单"));
    auto *methodBox = new QComboBox(methodTab);
    methodBox->setObjectName(QStringLiteral("methodBox"));
    methodBox->addItem(calibration::methodText(PrintMethod::Driver));
    methodBox->addItem(calibration::methodText(PrintMethod::Escp));
    auto *methodHint = new QLabel(QStringLiteral("24 针针式打印机和连续的快递单纸用“直接输出”：每张快递单"
                                                 "都准确地落在下一张表格上；其他打印机用“通过打印机驱动”。"),
                                  methodTab);
    methodHint->setWordWrap(true);
    auto *tabLayout = new QFormLayout(methodTab);
    tabLayout->addRow(QStringLiteral("打印方式:"), methodBox);
    tabLayout->addRow(methodHint);
    dialog.setOptionTabs({methodTab});
    auto *printerList = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    auto showMethod = [&] {
        const QString name = printerList ? printerList->currentText() : p.printerName();
        methodBox->setCurrentIndex(printMethodOf(name) == PrintMethod::Escp ? 1 : 0);
    };
    showMethod();
    if (printerList)
        connect(printerList, &QComboBox::currentTextChanged, methodBox, showMethod);
    // Qt keeps a PDF file name (in the home folder) greyed out under a real printer, where it
    // reads as if the waybills went to that file: the row shows only for the PDF writer.
    QWidget *fileName = dialog.findChild<QWidget *>(QStringLiteral("filename"));
    const std::array<QWidget *, 3> fileRow = {dialog.findChild<QWidget *>(QStringLiteral("lOutput")), fileName,
                                              dialog.findChild<QWidget *>(QStringLiteral("fileBrowser"))};
    auto showFileRow = [&dialog, fileName, fileRow] {
        const bool toFile = fileName && fileName->isEnabledTo(&dialog);
        for (QWidget *w : fileRow)
            if (w)
                w->setVisible(toFile);
    };
    if (printerList)
        connect(printerList, &QComboBox::currentIndexChanged, &dialog, showFileRow);
    QTimer::singleShot(0, &dialog, showFileRow); // once Qt has set the row up for the first printer
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Kept only when the clerk changed it: an untouched proposal follows the queue's driver.
    const PrintMethod chosen = methodBox->currentIndex() == 1 ? PrintMethod::Escp : PrintMethod::Driver;
    if (p.outputFormat() == QPrinter::NativeFormat && chosen != printMethodOf(p.printerName())) {
        const QString error = calibration::storeMethod(p.printerName(), chosen);
        if (!error.isEmpty())
            messages::showError(parent, error);
    }
    return true;
}

bool WaybillPrintJob::print(QWidget *parent)
{
    // A run still feeding the preview walks the same record source: let it end first.
    finishGeneration();
    QPrinter &p = printer();
    const PageList pages = generate();
    int first = 0, last = pages.count() - 1;
    if (p.printRange() == QPrinter::PageRange && p.fromPage() > 0) {
        first = p.fromPage() - 1;
        if (p.toPage() > 0)
            last = std::min(last, p.toPage() - 1);
    }
    const bool onPrinter = p.outputFormat() == QPrinter::NativeFormat;
    const PrintMethod method = onPrinter ? printMethodOf(p.printerName()) : PrintMethod::Driver;
    // Direct output makes every copy itself; a driver may have the printer make them.
    const int copies =
        method == PrintMethod::Driver && p.supportsMultipleCopies() ? 1 : std::max(1, p.copyCount());
    // A printer's calibration moves its pages; a PDF file stays as the layout is.
    const PrintOffset offset = onPrinter ? calibration::stored(p.printerName()) : PrintOffset{};
    QPointer<WaybillPrintJob> self(this);
    return printPages(parent, p, pages, first, last, copies, offset, warningText(pages), method,
                      [self](const QString &text, bool problem) {
                          if (self)
                              emit self->printStatus(text, problem);
                      });
}

bool WaybillPrintJob::printPages(QWidget *parent, QPrinter &p, const PageList &pages, int first, int last,
                                 int copies, const PrintOffset &offset, const QString &warning,
                                 std::optional<PrintMethod> method, const StatusHook &status)
{
    if (p.outputFormat() != QPrinter::NativeFormat)
        method = PrintMethod::Driver;
    else if (!method)
        method = printMethodOf(p.printerName());
    if (*method == PrintMethod::Escp)
        return printDirect(parent, p, pages, first, last, copies, offset, warning, status);

    // A stopped queue would take the job and hold it, as it would a raw one.
    std::optional<DriverJob> job;
    if (p.outputFormat() == QPrinter::NativeFormat) {
        job.emplace(p);
        const QString refusal = job->check();
        if (!refusal.isEmpty()) {
            showFailure(parent, status, refusal);
            return false;
        }
    }

    const PaperCheck paper = preparePrinter(p, pages.paperMm);
    if (!paper.fits &&
        !messages::confirm(
            parent,
            QStringLiteral("%1。\n在这种纸上打印，快递单的内容不会落在表格的格子里。\n\n要照样打印吗？")
                .arg(paperMismatchText(p.printerName(), paper)),
            QStringLiteral("照样打印"), QStringLiteral("停止")))
        return false;
    if (!warning.isEmpty() &&
        !messages::confirm(parent, QStringLiteral("%1。\n\n要照样打印吗？").arg(warning),
                           QStringLiteral("照样打印"), QStringLiteral("停止")))
        return false;

    QProgressDialog progress(QStringLiteral("正在打印..."), QStringLiteral("取消"), 0,
                             std::max(1, (last - first + 1) * copies), parent);
    progress.setWindowTitle(QStringLiteral("打印"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    bool cancelled = false;
    // Printing to a PDF file: Qt writes the file unchecked, so it goes to a checked temporary
    // file that replaces the chosen one only when whole.
    const QString pdfTarget = p.outputFormat() == QPrinter::PdfFormat ? p.outputFileName() : QString();
    std::optional<files::CheckedSaveFile> pdf;
    if (!pdfTarget.isEmpty()) {
        try {
            pdf.emplace(pdfTarget);
            pdf->create();
        } catch (const files::FileError &e) {
            messages::showError(parent, e.message());
            return false;
        }
        p.setOutputFileName(pdf->temporaryPath());
    }
    const bool done = render(
        pages, p, first, last, copies,
        [&](int count, int) {
            progress.setValue(count);
            if (progress.wasCanceled()) {
                cancelled = true;
                p.abort();
                return false;
            }
            return true;
        },
        offset, Paper::AsSetUp);
    progress.reset();
    if (pdf) {
        p.setOutputFileName(pdfTarget);
        try {
            if (done)
                commitWaybillPdf(*pdf, done, pages.paperMm);
        } catch (const files::FileError &e) {
            messages::showError(parent, e.message());
            return false;
        }
    }
    if (!done && !cancelled) {
        if (pdfTarget.isEmpty())
            showFailure(parent, status, QStringLiteral("无法打印到打印机 %1").arg(p.printerName()));
        else
            messages::showError(parent, failures::pdfText(pdfTarget));
    }
    if (done && job) {
        if (last < 0 || last >= pages.count())
            last = pages.count() - 1;
        // Copies the driver makes itself are asked of CUPS, not painted.
        QString error;
        const SentJob sent =
            job->sent((last - std::max(0, first) + 1) * std::max(copies, p.copyCount()), error);
        if (sent.id == 0) {
            showFailure(parent, status, error);
            return false;
        }
        followJob(parent, sent, status);
    }
    return done;
}

bool WaybillPrintJob::printDirect(QWidget *parent, QPrinter &p, const PageList &pages, int first, int last,
                                  int copies, const PrintOffset &offset, const QString &warning,
                                  const StatusHook &status)
{
    // The driver's paper does not matter: the printer gets the program's own ESC/P.
    if (!warning.isEmpty() &&
        !messages::confirm(parent, QStringLiteral("%1。\n\n要照样打印吗？").arg(warning),
                           QStringLiteral("照样打印"), QStringLiteral("停止")))
        return false;
    if (last < 0 || last >= pages.count())
        last = pages.count() - 1;
    QProgressDialog progress(QStringLiteral("正在打印..."), QStringLiteral("取消"), 0,
                             std::max(1, (last - first + 1) * std::max(1, copies)), parent);
    progress.setWindowTitle(QStringLiteral("打印"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    QString error;
    SentJob sent;
    const bool done = printEscp(
        p.printerName(), p.docName(), pages, first, last, copies, offset,
        [&](int count, int) {
            progress.setValue(count);
            return !progress.wasCanceled();
        },
        error, &sent);
    progress.reset();
    if (!done && !error.isEmpty())
        showFailure(parent, status, error);
    if (done)
        followJob(parent, sent, status);
    return done;
}

} // namespace printing
