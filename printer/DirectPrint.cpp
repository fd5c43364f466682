#include "printer/DirectPrint.h"

#include "printing/EscpEncoder.h"

#include <QPrinterInfo>

#include <cstdlib>
#include <cstring>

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

void RawPrintJob::fail(const QString &what)
{
    m_error = QStringLiteral("打印机 %1 %2（CUPS: %3）")
                  .arg(QString::fromUtf8(m_printer), what, QString::fromUtf8(cupsLastErrorString()));
}

bool RawPrintJob::start()
{
    const QString name = QString::fromUtf8(m_printer);
    m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!m_http) {
        m_error = QStringLiteral("无法连接打印服务 CUPS（%1），快递单没有送出")
                      .arg(QString::fromUtf8(cupsServer()));
        return false;
    }
    cups_dest_t *dest = cupsGetNamedDest(m_http, m_printer.constData(), nullptr);
    if (!dest) {
        m_error = QStringLiteral("找不到打印机: %1").arg(name);
        return false;
    }
    const char *state = cupsGetOption("printer-state", dest->num_options, dest->options);
    const char *accepting = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool stopped = state && atoi(state) == IPP_PSTATE_STOPPED;
    const bool refusing = accepting && strcmp(accepting, "false") == 0;
    cupsFreeDests(1, dest);
    // A stopped queue would take the job and hold it: the clerk would think the forms printed.
    if (stopped) {
        m_error =
            QStringLiteral("打印机 %1 已停止，快递单没有送出。请先在打印机管理中恢复这台打印机，再打印一次")
                .arg(name);
        return false;
    }
    if (refusing) {
        m_error = QStringLiteral("打印机 %1 现在不接受打印任务，快递单没有送出").arg(name);
        return false;
    }
    m_job = cupsCreateJob(m_http, m_printer.constData(), m_title.constData(), 0, nullptr);
    if (m_job == 0) {
        fail(QStringLiteral("没有接受打印任务，快递单没有送出"));
        return false;
    }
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
    m_open = false;
    const ipp_status_t status = cupsFinishDocument(m_http, m_printer.constData());
    if (status >= IPP_STATUS_REDIRECTION_OTHER_SITE) {
        fail(QStringLiteral("没有收下整个打印任务（可能已被取消），快递单没有打印完"));
        cancel();
        return false;
    }
    m_finished = true;
    // A job cancelled while it was sent still has its document accepted: ask what became of it.
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/jobs/%d", m_job);
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-state");
    ipp_t *response = cupsDoRequest(m_http, request, "/");
    ipp_attribute_t *state = response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
    const int jobState = state ? ippGetInteger(state, 0) : 0;
    ippDelete(response);
    if (jobState == IPP_JSTATE_CANCELED || jobState == IPP_JSTATE_ABORTED) {
        m_error = QStringLiteral("打印机 %1 的打印任务 %2 已被取消，快递单没有打印完")
                      .arg(QString::fromUtf8(m_printer))
                      .arg(m_job);
        return false;
    }
    return true;
}

void RawPrintJob::cancel()
{
    if (m_open) {
        // The document must be closed before the job can be withdrawn.
        m_open = false;
        cupsFinishDocument(m_http, m_printer.constData());
    }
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
               QString &error)
{
    error.clear();
    RawPrintJob job(printer, title);
    if (!job.start()) {
        error = job.error();
        return false;
    }
    bool stopped = false;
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
    return true;
}

} // namespace printing
