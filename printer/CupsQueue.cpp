/*
 * Checks a CUPS queue before a job is sent, finds the job afterwards and follows it until CUPS
 * reports an end. Every request goes to a server named as cupsServerName() names it and opened by
 * connectCups(), and each request's outcome is read from cupsLastError() right after the call.
 * printerAttributes(), integerOf() and hasKeyword() form a small IPP query layer, and IppResponse
 * frees each response. JobFollower keeps one connection across looks and tolerates short outages.
 * waitForJob() and JobWatch repeat its looks, blocking or on a timer, until the state is no longer
 * Waiting.
 */
#include "printer/CupsQueue.h"

#include <QThread>

#include <cups/cups.h>

#include <cstring>

namespace printing {

namespace {

// Pads the status to four hex digits, so IPP_STATUS_ERROR_NOT_FOUND (0x406) reads as "IPP 状态
// 0x0406".
QString ippCode(int status)
{
    return QStringLiteral("IPP 状态 0x%1").arg(status, 4, 16, QLatin1Char('0'));
}

// A URI of the server the connection goes to, for the resource path.
QByteArray uriOn(http_t *http, const QByteArray &resource)
{
    char host[256];
    httpGetHostname(http, host, sizeof host);
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, host,
                    httpAddrPort(httpGetAddress(http)), resource.constData());
    return QByteArray(uri);
}

// cupsDoRequest() consumes the request. The returned response belongs to the caller and is nullptr
// on failure, with the status left in cupsLastError().
ipp_t *printerAttributes(http_t *http, const QString &printer, std::initializer_list<const char *> names)
{
    ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 uriOn(http, "/printers/" + printer.toUtf8()).constData());
    std::vector<const char *> list(names);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", int(list.size()),
                  nullptr, list.data());
    return cupsDoRequest(http, request, "/");
}

// IPP_TAG_ZERO matches any value tag. Only the first value is read, and a missing attribute yields
// otherwise.
int integerOf(ipp_t *response, const char *name, int otherwise)
{
    ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    return a ? ippGetInteger(a, 0) : otherwise;
}

// True when any one of the attribute's values equals keyword; a missing attribute gives false.
bool hasKeyword(ipp_t *response, const char *name, const char *keyword)
{
    ipp_attribute_t *a = ippFindAttribute(response, name, IPP_TAG_KEYWORD);
    for (int i = 0; a && i < ippGetCount(a); ++i)
        if (const char *value = ippGetString(a, i, nullptr); value && std::strcmp(value, keyword) == 0)
            return true;
    return false;
}

// Ties a response's lifetime to a scope, so that the early returns below cannot leak it.
struct IppResponse
{
    ipp_t *p;
    ~IppResponse() { ippDelete(p); }
};

} // namespace

QString cupsServerName()
{
    const QString host = QString::fromUtf8(cupsServer());
    // A socket path has no port; a host keeps the port in force now.
    return host.startsWith(QLatin1Char('/')) ? host : QStringLiteral("%1:%2").arg(host).arg(ippPort());
}

// Splits at the last colon only when the text after it parses as a number: "printhost:8631" gives
// host "printhost" and port 8631. A socket path stays whole and keeps ippPort().
http_t *connectCups(const QString &server, int timeoutMs)
{
    QString host = server;
    int port = ippPort();
    const qsizetype colon = server.lastIndexOf(QLatin1Char(':'));
    if (!server.startsWith(QLatin1Char('/')) && colon > 0) {
        bool ok = false;
        const int given = server.mid(colon + 1).toInt(&ok);
        if (ok) {
            host = server.left(colon);
            port = given;
        }
    }
    http_t *http = httpConnect2(host.toUtf8().constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                timeoutMs, nullptr);
    // timeoutMs limits the connect; this call applies the same limit to later requests, in seconds
    // (30000 becomes 30.0).
    if (http)
        httpSetTimeout(http, timeoutMs / 1000.0, nullptr, nullptr);
    return http;
}

QString queueRefusal(http_t *http, const QString &printer, bool raw)
{
    const IppResponse response{
        printerAttributes(http, printer, {"printer-state", "printer-is-accepting-jobs", "device-uri"})};
    // Read at once, before another CUPS call replaces it.
    const ipp_status_t status = cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return QStringLiteral("找不到打印机: %1").arg(printer);
    // Anything above IPP_STATUS_OK_EVENTS_COMPLETE, the last successful code, counts as a failed
    // query.
    if (!response.p || status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return QStringLiteral("无法向打印服务 CUPS 查询打印机 %1，快递单没有送出（%2）")
            .arg(printer, ippCode(status));
    // A stopped queue would take the job and hold it: the clerk would think the forms printed.
    if (integerOf(response.p, "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED)
        return QStringLiteral(
                   "打印机 %1 已停止，快递单没有送出。请先在打印机管理中恢复这台打印机，再打印一次")
            .arg(printer);
    // A missing attribute does not block the job; only an explicit false does.
    ipp_attribute_t *accepting = ippFindAttribute(response.p, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    if (accepting && !ippGetBoolean(accepting, 0))
        return QStringLiteral("打印机 %1 现在不接受打印任务，快递单没有送出").arg(printer);
    ipp_attribute_t *device = ippFindAttribute(response.p, "device-uri", IPP_TAG_URI);
    const QString deviceUri = device ? QString::fromUtf8(ippGetString(device, 0, nullptr)) : QString();
    if (raw && deviceUri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QStringLiteral("打印机 %1 的设备是文件 %2，CUPS 不会把直接输出写进文件，快递单没有送出。"
                              "请把这台打印机的打印方式改为“通过打印机驱动”，或者选一台真正的打印机")
            .arg(printer, deviceUri);
    return QString();
}

// Opens a connection of its own to the current server and closes it before returning.
QString queueRefusal(const QString &printer, bool raw)
{
    const QString server = cupsServerName();
    http_t *http = connectCups(server);
    if (!http)
        return QStringLiteral("无法连接打印服务 CUPS（%1），快递单没有送出").arg(server);
    const QString refusal = queueRefusal(http, printer, raw);
    httpClose(http);
    return refusal;
}

QString sentText(const SentJob &job)
{
    return QStringLiteral("已把 %1 张快递单送到打印机 %2，打印任务 %3")
        .arg(job.waybills)
        .arg(job.printer)
        .arg(job.id);
}

QString doneText(const SentJob &job)
{
    return QStringLiteral("打印机 %1 的打印任务 %2 已全部送出：%3 张快递单")
        .arg(job.printer)
        .arg(job.id)
        .arg(job.waybills);
}

JobFollower::JobFollower(SentJob job) : m_job(std::move(job)) {}

// Closes the connection that look() keeps open between calls.
JobFollower::~JobFollower()
{
    if (m_http)
        httpClose(m_http);
}

JobState JobFollower::look()
{
    const QString printer = m_job.printer;
    const int id = m_job.id;
    // Drops the broken connection, so the next look reconnects. Only consecutive failures count:
    // the first nine give Waiting, and the tenth gives Failed.
    auto lost = [&] {
        if (m_http)
            httpClose(m_http);
        m_http = nullptr;
        // A scheduler that restarts is back within seconds; one that stays away leaves the job unknown.
        if (++m_failedLooks < 10)
            return JobState{};
        return JobState{
            JobState::Failed,
            QStringLiteral("无法向打印服务 CUPS（%1）查询打印机 %2 的打印任务 %3，不知道快递单是否打印完。"
                           "请在打印机管理中查看这个任务")
                .arg(m_job.server, printer)
                .arg(id)};
    };
    // Reuses the open connection and connects only when there is none. The 5-second limit keeps
    // one look short.
    if (!m_http && !(m_http = connectCups(m_job.server, 5000)))
        return lost();

    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 uriOn(m_http, "/jobs/" + QByteArray::number(id)).constData());
    const char *names[] = {"job-state", "job-state-reasons"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, names);
    const IppResponse response{cupsDoRequest(m_http, request, "/")};
    const ipp_status_t status = cupsLastError();
    // A job the server no longer knows is failed at once and never retried.
    if (status == IPP_STATUS_ERROR_NOT_FOUND)
        return {JobState::Failed,
                QStringLiteral("打印服务 CUPS 中查不到打印机 %1 的打印任务 %2，不知道快递单是否打印完。"
                               "请看一看打印出来的快递单（%3）")
                    .arg(printer)
                    .arg(id)
                    .arg(ippCode(status))};
    // Any other failed query counts as lost. A successful answer on the next line resets the count
    // of failed looks.
    if (!response.p || status > IPP_STATUS_OK_EVENTS_COMPLETE)
        return lost();
    m_failedLooks = 0;

    // A missing job-state becomes 0, which matches no case below, so the job stays Waiting.
    const int state = integerOf(response.p, "job-state", 0);
    const QString code = QStringLiteral("IPP 任务状态 %1").arg(state);
    switch (state) {
    case IPP_JSTATE_COMPLETED:
        return {JobState::Done, QString()};
    case IPP_JSTATE_CANCELED:
        return {JobState::Failed, QStringLiteral("打印机 %1 的打印任务 %2 已被取消，快递单没有打印完（%3）")
                                      .arg(printer)
                                      .arg(id)
                                      .arg(code)};
    case IPP_JSTATE_ABORTED:
        return {JobState::Failed,
                QStringLiteral(
                    "打印机 %1 的打印任务 %2 被打印服务中止，快递单没有打印完。请检查打印机后重新打印（%3）")
                    .arg(printer)
                    .arg(id)
                    .arg(code)};
    case IPP_JSTATE_STOPPED:
        return {JobState::Failed,
                QStringLiteral(
                    "打印机 %1 的打印任务 %2 停止了，快递单没有打印完。请在打印机管理中查看这台打印机（%3）")
                    .arg(printer)
                    .arg(id)
                    .arg(code)};
    case IPP_JSTATE_HELD:
        // This reason means the job waits for a release by hand. Every other hold falls through to
        // the resend text.
        if (hasKeyword(response.p, "job-state-reasons", "job-hold-until-specified"))
            return {JobState::Failed,
                    QStringLiteral("打印机 %1 的打印任务 %2 被挂起，等待放行，快递单还没有打印。"
                                   "请在打印机管理中放行或取消这个任务（%3）")
                        .arg(printer)
                        .arg(id)
                        .arg(code)};
        // cupsd holds a job whose data did not all reach the printer and sends it whole again later.
        return {
            JobState::Failed,
            QStringLiteral("打印机 %1 没有收下打印任务 %2 的全部数据，快递单没有打印完。打印服务 CUPS "
                           "把任务挂起了，过几分钟会从头再送一次：请检查打印机和纸；不想重印的话，请在打印机"
                           "管理中取消这个任务（%3）")
                .arg(printer)
                .arg(id)
                .arg(code)};
    default:
        break;
    }
    // Pending or processing: a job waiting on a stopped queue waits for someone to resume it.
    const IppResponse queue{printerAttributes(m_http, printer, {"printer-state"})};
    if (queue.p && integerOf(queue.p, "printer-state", IPP_PSTATE_IDLE) == IPP_PSTATE_STOPPED)
        return {
            JobState::Failed,
            QStringLiteral("打印机 %1 已停止，打印任务 %2 停在队列里，快递单没有打印完。请先在打印机管理中"
                           "恢复这台打印机（IPP 打印机状态 %3）")
                .arg(printer)
                .arg(id)
                .arg(int(IPP_PSTATE_STOPPED))};
    return {};
}

// Blocks the calling thread. Only an end of the job, or the follower giving up after ten failed
// looks, leaves the loop.
JobState waitForJob(const SentJob &job)
{
    JobFollower follower(job);
    for (;;) {
        const JobState state = follower.look();
        if (state.kind != JobState::Waiting)
            return state;
        QThread::msleep(500);
    }
}

JobWatch::JobWatch(const SentJob &job, QObject *parent)
    : QObject(parent), m_follower(std::make_unique<JobFollower>(job))
{
    m_timer.setInterval(1000);
    // Each look blocks the thread the watch lives in for as long as its requests take. The timer
    // stops before the emit, so ended fires once.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        const JobState state = m_follower->look();
        if (state.kind == JobState::Waiting)
            return;
        m_timer.stop();
        emit ended(state);
    });
    m_timer.start();
}

JobWatch::~JobWatch() = default;

// Asks for every user's jobs on every queue, completed ones included. A failed connection, or a
// count of zero or less, gives 0.
int newestJobId(const QString &server)
{
    http_t *http = connectCups(server);
    if (!http)
        return 0;
    cups_job_t *jobs = nullptr;
    const int count = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int newest = 0;
    for (int i = 0; i < count; ++i)
        newest = std::max(newest, jobs[i].id);
    cupsFreeJobs(count, jobs);
    httpClose(http);
    return newest;
}

SentJob submittedJob(const QString &server, const QString &printer, const QString &title, int after,
                     QString &error)
{
    SentJob sent{printer, server, 0, 0};
    // Qt's cupsPrintFile() leaves its result here, on this thread.
    const ipp_status_t status = cupsLastError();
    // Checked before connectCups(), whose calls would replace this status.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE) {
        error =
            QStringLiteral("打印机 %1 没有接受打印任务，快递单没有送出（%2）").arg(printer, ippCode(status));
        return sent;
    }
    http_t *http = connectCups(server);
    if (!http) {
        error = QStringLiteral("无法连接打印服务 CUPS（%1），不知道快递单是否送出").arg(server);
        return sent;
    }
    cups_job_t *jobs = nullptr;
    // Only the current user's jobs on this printer, of every state.
    const int count = cupsGetJobs2(http, &jobs, printer.toUtf8().constData(), 1, CUPS_WHICHJOBS_ALL);
    const QByteArray name = title.toUtf8();
    // The highest id above after with exactly this title wins. With after 41 and jobs 40 "A", 42
    // "A" and 43 "B", title "A" gives 42.
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > after && jobs[i].id > sent.id && jobs[i].title && name == jobs[i].title)
            sent.id = jobs[i].id;
    cupsFreeJobs(count, jobs);
    httpClose(http);
    if (sent.id == 0)
        error = QStringLiteral("打印服务 CUPS 中找不到刚送到打印机 %1 的打印任务，不知道快递单是否送出。"
                               "请在打印机管理中查看")
                    .arg(printer);
    return sent;
}

} // namespace printing
