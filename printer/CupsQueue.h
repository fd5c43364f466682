#pragma once

// What CUPS says about a queue before a job goes out, and about the job afterwards, asked of the
// server the job is sent to. A job counts as printed only when CUPS reports it completed; held,
// stopped, cancelled and aborted jobs are failures. Texts are Chinese; CUPS's own reasons are kept
// as IPP codes.

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

typedef struct _http_s http_t;

namespace printing {

// The CUPS server clients use now: CUPS_SERVER, client.conf or the local scheduler, as HOST:PORT
// or a socket path.
QString cupsServerName();

// Connects to a server named as cupsServerName() names it; nullptr when it cannot be reached.
// Requests give up after timeoutMs.
http_t *connectCups(const QString &server, int timeoutMs = 30000);

// Why printer must not get a job now, empty when it may: it is missing, stopped or refuses jobs,
// or (raw jobs only) its device is a file, which cupsd leaves empty for raw jobs.
QString queueRefusal(http_t *http, const QString &printer, bool raw);
QString queueRefusal(const QString &printer, bool raw);

// A job CUPS has taken.
struct SentJob
{
    QString printer;
    QString server; // the CUPS server it was sent to
    int id = 0;
    int waybills = 0;
};

// For the status bar and waybillctl: what went where, and that CUPS has sent all of it.
QString sentText(const SentJob &job);
QString doneText(const SentJob &job);

// One look at a job: still waiting (pending, processing), done (completed), or failed with the
// reason in Chinese.
struct JobState
{
    enum Kind { Waiting, Done, Failed } kind = Waiting;
    QString text;
};

class JobFollower
{
public:
    explicit JobFollower(SentJob job);
    ~JobFollower();
    JobFollower(const JobFollower &) = delete;
    JobFollower &operator=(const JobFollower &) = delete;

    JobState look();
    const SentJob &job() const { return m_job; }

private:
    SentJob m_job;
    http_t *m_http = nullptr;
    int m_failedLooks = 0;
};

// Looks at the job every half second until it ends (waybillctl waits for the printer this way).
JobState waitForJob(const SentJob &job);

// Follows a job in the background, one look a second, and reports its end once.
class JobWatch : public QObject
{
    Q_OBJECT
public:
    explicit JobWatch(const SentJob &job, QObject *parent = nullptr);
    ~JobWatch() override;

signals:
    void ended(const printing::JobState &state);

private:
    std::unique_ptr<JobFollower> m_follower;
    QTimer m_timer;
};

// Jobs that Qt sends through a driver give no id back. newestJobId() is the highest job id the
// server holds before sending; submittedJob() then finds the job Qt sent: this user's newest job
// on printer with that title and a higher id. On failure returns a job with id 0 and error set.
int newestJobId(const QString &server);
SentJob submittedJob(const QString &server, const QString &printer, const QString &title, int after,
                     QString &error);

} // namespace printing
