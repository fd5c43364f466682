// A private cupsd for the CUPS tests, started and stopped through cupsd.sh, and the small process
// runner they share.
#pragma once

#include "../printing/printfixture.h"
#include "printwindows/PreviewWindow.h" // the print job needs the preview window complete
#include "printwindows/WaybillPrintJob.h"
#include "widgets/Messages.h"

#include "needs.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace cupstest {

struct Run
{
    int exitCode; // -1 when the program crashed or was killed after timeoutMs
    QString out, err;
};

inline Run run(const QString &program, const QStringList &args, int timeoutMs)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        return {-1, QString(), QStringLiteral("cannot run %1: %2").arg(program, p.errorString())};
    if (!p.waitForFinished(timeoutMs))
        p.kill();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// The CUPS programs the tests run besides cupsd (which cupsd.sh looks for).
inline QString missingCupsPrograms()
{
    return testsupport::missingPrograms({QStringLiteral("lpadmin"), QStringLiteral("lpstat"),
                                         QStringLiteral("cancel"), QStringLiteral("cupsdisable"),
                                         QStringLiteral("cupsreject")});
}

// A file of the tests' own data folder.
inline QString source(const QString &name)
{
    return qEnvironmentVariable("WAYBILL_TESTDATA") + QLatin1Char('/') + name;
}

// The scheduler lives in PARENT/cups; declare it after the QTemporaryDir that holds PARENT, so that
// it stops before the folder goes.
class PrivateCupsd
{
public:
    PrivateCupsd() = default;
    PrivateCupsd(const PrivateCupsd &) = delete;
    PrivateCupsd &operator=(const PrivateCupsd &) = delete;
    // Also when a failed set-up skipped cleanupTestCase.
    ~PrivateCupsd() { stop(); }

    // Exit code 0: running, CUPS_SERVER points at it. 77 (testsupport::kSkipped): cupsd.sh names
    // what is missing in err. Anything else: it failed, err says why.
    Run start(const QString &parent)
    {
        // The lp user runs the filters: it must reach the scheduler's folder.
        QFile::setPermissions(parent, QFile::permissions(parent) | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
        m_dir = parent + QStringLiteral("/cups");
        const Run started = script(QStringLiteral("start"));
        if (started.exitCode == 0) {
            m_started = true;
            qputenv("CUPS_SERVER", started.out.trimmed().toLocal8Bit());
        }
        return started;
    }

    void stop()
    {
        if (m_started)
            script(QStringLiteral("stop"));
        m_started = false;
    }

    // The scheduler's folder (log/, spool/, and out/ for file: queues).
    const QString &dir() const { return m_dir; }

private:
    QString m_dir;
    bool m_started = false;

    Run script(const QString &command) const
    {
        return run(QStringLiteral("bash"), {source(QStringLiteral("cupsd.sh")), command, m_dir}, 300000);
    }
};

// The preview's batch over the book, as 打 印 prints it: the print dialog is answered with `queue`.
inline void printBookTo(printing::WaybillPrintJob &report, printfixture::Book &book, const QString &queue)
{
    report.setSenderDataset(&book.senders);
    report.setRecipientDataset(&book.recipients);
    report.setRecordSource(&book.recipients);
    printing::WaybillPrintJob::setPrintDialogHook([queue](QPrinter &printer, QWidget *) {
        printer.setPrinterName(queue);
        return true;
    });
}

// Every question before printing is recorded in `asked` and answered no.
inline void answerNo(QStringList &asked)
{
    messages::setConfirmRecorder([&asked](QWidget *, const QString &text) {
        asked << text;
        return false;
    });
}

} // namespace cupstest
