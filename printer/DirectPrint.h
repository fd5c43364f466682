#pragma once

#include "printer/CupsQueue.h"
#include "printing/Page.h"
#include "printing/PrinterCalibration.h"

#include <QByteArray>
#include <QString>

#include <functional>

typedef struct _http_s http_t;

namespace printing {

// One raw job on a CUPS queue: the bytes reach the printer as they are, without a driver.
// finish() is true once CUPS has accepted the whole document; whether the printer got it all is
// known only when the job ends (JobFollower). A job left unfinished is cancelled. Errors are in
// Chinese and name the printer.
class RawPrintJob
{
public:
    RawPrintJob(const QString &printer, const QString &title);
    ~RawPrintJob();
    RawPrintJob(const RawPrintJob &) = delete;
    RawPrintJob &operator=(const RawPrintJob &) = delete;

    // Checks the queue (it exists, is not stopped, takes jobs, its device is no file) and opens the job.
    bool start();
    bool write(const QByteArray &bytes);
    // Closes the document; true when CUPS accepted it.
    bool finish();
    // Withdraws an unfinished job.
    void cancel();

    int jobId() const { return m_job; }
    // The job as sent, to follow until it ends.
    SentJob sentJob() const;
    QString error() const { return m_error; }

private:
    void fail(const QString &what);

    QByteArray m_printer;
    QByteArray m_title;
    QString m_server;
    http_t *m_http = nullptr;
    int m_job = 0;
    bool m_open = false;
    bool m_finished = false;
    bool m_cancelled = false;
    QString m_error;
};

// The print method of a printer: the stored one, or the one its driver's make and model propose.
PrintMethod printMethodOf(const QString &printer);

// Encodes pages [first, last] copies times as ESC/P and sends them to the printer as one raw job.
// progress(done, total) after each page; when it returns false the job is withdrawn. On failure
// returns false with error set (empty when cancelled). On success sent, when given, holds the job
// and the number of waybills in it: CUPS has taken it, the printer may not have it yet.
bool printEscp(const QString &printer, const QString &title, const PageList &pages, int first, int last,
               int copies, const PrintOffset &offset, const std::function<bool(int, int)> &progress,
               QString &error, SentJob *sent = nullptr);

} // namespace printing
