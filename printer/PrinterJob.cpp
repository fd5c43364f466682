#include "printer/PrinterJob.h"

#include "printing/WaybillReport.h"

#include <QPrintEngine>
#include <QPrinter>
#include <QPrinterInfo>

namespace printing {

namespace {

// The options a CUPS job gets beside Qt's own, as pairs of name and value (Qt's PPK_CupsOptions).
constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);

// Qt asks CUPS for the paper as media=Custom.230x126mm, which CUPS hands a PostScript driver in
// whole points (651 x 357 pt, 125.94 mm long). Named as the driver's PageSize as well, the same
// size reaches the driver exact (651.97 x 357.17 pt).
void askExactPageSize(QPrinter &printer, bool waybillPaper)
{
    QPrintEngine *engine = printer.printEngine();
    QStringList options = engine->property(kCupsOptions).toStringList();
    for (int i = 0; i + 1 < options.size();) {
        if (options.at(i) == QLatin1String("PageSize"))
            options.remove(i, 2);
        else
            i += 2;
    }
    const QString key = printer.pageLayout().pageSize().key();
    if (waybillPaper && key.startsWith(QLatin1String("Custom.")))
        options << QStringLiteral("PageSize") << key;
    engine->setProperty(kCupsOptions, options);
}

} // namespace

PaperCheck preparePrinter(QPrinter &printer, const QSizeF &paperMm)
{
    PaperCheck check = WaybillReport::applyPageLayout(printer, paperMm);
    if (printer.outputFormat() == QPrinter::NativeFormat) {
        const QPrinterInfo info(printer);
        if (!info.isNull() &&
            !driverOffersPaper(info.supportedPageSizes(), info.supportsCustomPageSizes(),
                               info.minimumPhysicalPageSize(), info.maximumPhysicalPageSize(), paperMm)) {
            // Qt may keep the waybill size for such a driver, which then prints on whatever paper
            // it falls back to. Ask for the driver's own paper instead, so that the paper named
            // to the user is the paper that prints.
            printer.setPageSize(info.defaultPageSize());
            check = checkPaper(printer.pageLayout(), paperMm);
            check.fits = false;
        }
        askExactPageSize(printer, check.fits);
    }
    if (!printer.fullPage())
        printer.setFullPage(true);
    // Should a driver refuse full-page mode, render() still counts from the paper's corner.
    return check;
}

DriverJob::DriverJob(const QPrinter &printer)
    : m_printer(printer.printerName()), m_title(printer.docName()), m_server(cupsServerName())
{
}

QString DriverJob::check()
{
    const QString refusal = queueRefusal(m_printer, false);
    if (refusal.isEmpty())
        m_newestBefore = newestJobId(m_server);
    return refusal;
}

SentJob DriverJob::sent(int waybills, QString &error) const
{
    SentJob job = submittedJob(m_server, m_printer, m_title, m_newestBefore, error);
    job.waybills = waybills;
    return job;
}

QMarginsF printableMarginsMm(const QPrinter &printer)
{
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return {};
    QPageLayout layout = printer.pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    return layout.minimumMargins();
}

} // namespace printing
