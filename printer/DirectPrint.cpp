/*
 * Sends bytes unchanged as one raw CUPS job and turns each failure into a text naming the printer.
 * RawPrintJob must go through start(), then write() as often as needed, then finish(). start()
 * connects to the current server, checks the queue, creates the job and opens its single document.
 * finish() closes the document and takes one look at the job. Any job left unfinished is
 * cancelled, by cancel() or by the destructor. printEscp() drives that sequence with the ESC/P
 * encoder.
 */
#include "printer/DirectPrint.h"

#include "printer/CupsQueue.h"
#include "printing/EscpEncoder.h"

#include <QPrinterInfo>

#include <cups/cups.h>

namespace printing {

RawPrintJob::RawPrintJob(const QString &printer, const QString &title)
    : m_printer(printer.toUtf8()), m_title(title.toUtf8())
{
}

RawPrintJob::~RawPrintJob()
{
    cancel();
    if (m_http)
        httpClose(m_http);
}

// Reads cupsLastError(), so callers call this before cancel() sends requests that would replace
// it.
void RawPrintJob::fail(const QString &what)
{
    m_error = QStringLiteral("打印机 %1 %2（IPP 状态 0x%3）")
                  .arg(QString::fromUtf8(m_printer), what)
                  .arg(int(cupsLastError()), 4, 16, QLatin1Char('0'));
}

bool RawPrintJob::start()
{
    m_server = cupsServerName();
    m_http = connectCups(m_server);
    if (!m_http) {
        m_error = QStringLiteral("无法连接打印服务 CUPS（%1），快递单没有送出").arg(m_server);
        return false;
    }
    // An empty refusal means every check passed.
    m_error = queueRefusal(m_http, QString::fromUtf8(m_printer), true);
    if (!m_error.isEmpty())
        return false;
    m_job = cupsCreateJob(m_http, m_printer.constData(), m_title.constData(), 0, nullptr);
    if (m_job == 0) {
        fail(QStringLiteral("没有接受打印任务，快递单没有送出"));
        return false;
    }
    // The final argument marks this as the job's only document. CONTINUE means CUPS is waiting for
    // the data.
    if (cupsStartDocument(m_http, m_printer.constData(), m_job, m_title.constData(), CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE) {
        fail(QStringLiteral("没有接受打印数据，快递单没有送出"));
        cancel();
        return false;
    }
    m_open = true;
    return true;
}

bool RawPrintJob::write(const QByteArray &bytes)
{
    if (!m_open)
        return false;
    // Returns false before start(), after finish() and after cancel(). A failed write withdraws
    // the job.
    if (cupsWriteRequestData(m_http, bytes.constData(), size_t(bytes.size())) != HTTP_STATUS_CONTINUE) {
        fail(QStringLiteral("中途停止了接收（打印任务可能已被取消），快递单没有打印完"));
        cancel();
        return false;
    }
    return true;
}

bool RawPrintJob::finish()
{
    if (!m_open)
        return false;
    // Cleared before closing, so a later cancel() does not close the document a second time.
    m_open = false;
    const ipp_status_t status = cupsFinishDocument(m_http, m_printer.constData());
    if (status >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        fail(QStringLiteral("没有收下整个打印任务（可能已被取消），快递单没有打印完"));
        cancel();
        return false;
    }
    // Keeps cancel(), and so the destructor, from withdrawing a job that CUPS has accepted.
    m_finished = true;
    // A job cancelled while it was sent still has its document accepted: ask what became of it.
    JobFollower follower(sentJob());
    // One look only: Waiting and Done both count as success, including when the lookup itself
    // cannot reach CUPS.
    const JobState state = follower.look();
    if (state.kind == JobState::Failed) {
        m_error = state.text;
        return false;
    }
    return true;
}

SentJob RawPrintJob::sentJob() const
{
    return SentJob{QString::fromUtf8(m_printer), m_server, m_job, 0};
}

void RawPrintJob::cancel()
{
    if (m_open) {
        // The document must be closed before the job can be withdrawn.
        m_open = false;
        cupsFinishDocument(m_http, m_printer.constData());
    }
    // Cancels at most once, and only a created job that was not accepted whole.
    if (m_job > 0 && !m_finished && !m_cancelled && m_http) {
        cupsCancelJob2(m_http, m_printer.constData(), m_job, 0);
        m_cancelled = true;
    }
}

PrintMethod printMethodOf(const QString &printer)
{
    return calibration::method(printer, QPrinterInfo::printerInfo(printer).makeAndModel());
}

bool printEscp(const QString &printer, const QString &title, const PageList &pages, int first, int last,
               int copies, const PrintOffset &offset, const std::function<bool(int, int)> &progress,
               QString &error, SentJob *sent)
{
    error.clear();
    RawPrintJob job(printer, title);
    if (!job.start()) {
        error = job.error();
        return false;
    }
    bool stopped = false;
    // A false from write() or from progress stops the encoder. stopped records which of the two it
    // was, so that a user's stop leaves error empty.
    const bool encoded = encodeEscp(
        pages, first, last, copies, offset, [&](const QByteArray &bytes) { return job.write(bytes); },
        [&](int done, int total) {
            if (progress && !progress(done, total)) {
                stopped = true;
                return false;
            }
            return true;
        });
    if (!encoded) {
        if (!stopped)
            error = job.error();
        job.cancel();
        return false;
    }
    if (!job.finish()) {
        error = job.error();
        return false;
    }
    if (sent) {
        *sent = job.sentJob();
        // A negative or too large last means the last page, and copies below 1 count as 1. For
        // example, 5 pages, first 1, last -1 and copies 2 give (4 - 1 + 1) * 2 = 8 waybills.
        const int end = last < 0 || last >= pages.count() ? pages.count() - 1 : last;
        sent->waybills = std::max(0, end - std::max(0, first) + 1) * std::max(1, copies);
    }
    return true;
}

} // namespace printing
