// Writer processes add, modify and delete recipients in one book (a data.mdb, or a database on a
// PostgreSQL server) through the program's own data layer, with random pauses, for a bounded time
// and number of operations. Each logs what it was told succeeded. Afterwards the file must pass
// integrity_check, and the logs must explain the book exactly:
// - every acknowledged add is there unless an acknowledged delete removed it;
// - the acknowledged modifies of a row form one chain from the added address (each one read
//   the address the one before wrote), ending at the address the book holds: no write was lost
//   and none was made by a writer that had not read the row's current values;
// - an acknowledged delete read the row's last address;
// - every refused modify or delete is explained: an acknowledged write of another writer had
//   changed the address it read, or deleted the row; and at least one was refused, or the run
//   never tried the check it is for.
// With --searches the writers also search names as the recipient page does: every row found
// contains the text, and a text whose "-" became a LIKE wildcard finds nothing.
// On a server, every second writer follows the others' changes as a desk does.
//
// Usage: soak_two_writers [--server [URL]] [--writers N] [--ops N] [--rows N] [--searches] [SECONDS]
//   --server URL   a server the user may create databases on; the run uses a new database there
//                  and drops it afterwards. --server alone: the test server (WAYBILL_TEST_POSTGRES).
//   --ops N        at most N operations per writer (default: no limit but the time)
//   --rows N       the book starts with N recipients
// Exits 0 when the logs explain the book, 1 when not, 77 when the test server is missing (outside
// CI=true). A writer runs as: soak_two_writers --writer N PLACE LOG SECONDS OPS FLAGS

#include "addressbook/RecipientSearch.h"
#include "data/Database.h"
#include "needs.h"
#include "pgtest.h"
#include "serverbook.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kName = QStringLiteral("收件人姓名");
const QString kAddress = QStringLiteral("收件地址");

int runWriter(int id, const QString &place, const QString &logPath, int seconds, int maxOps,
              const QString &flags)
{
    QFile logFile(logPath);
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return 3;
    QTextStream log(&logFile);
    const bool searches = flags.contains(QLatin1Char('s'));
    const bool follow = flags.contains(QLatin1Char('f'));
    db::Connection connection;
    connection.setPath(place);
    db::Dataset ds;
    ds.setConnection(&connection);
    ds.setSql(QStringLiteral("select * from inrxx"));
    ds.open();
    if (follow)
        ds.setFollowChanges(true);
    db::Dataset found;
    found.setConnection(&connection);
    const int name = ds.fieldIndex(kName);
    const int address = ds.fieldIndex(kAddress);
    QRandomGenerator random(quint32(id * 7919 + 17));
    QDeadlineTimer deadline(seconds * 1000);
    int seq = 0;
    for (int op = 0; !deadline.hasExpired() && (maxOps <= 0 || op < maxOps); ++op) {
        QThread::usleep(random.bounded(20000));
        if (follow)
            QCoreApplication::processEvents(); // the other desks' changes arrive here
        if (searches && random.bounded(100) < 15) {
            // A name from the list, or that name with its "-" as LIKE's "_" (no name has one).
            const bool wildcard = op % 2;
            QString text = ds.recordCount() > 0 ? ds.value(random.bounded(ds.recordCount()), name)
                                                : QStringLiteral("w%1-").arg(id);
            if (wildcard)
                text.replace(QLatin1Char('-'), QLatin1Char('_'));
            const SearchStatement search = containsSearch(kName, text);
            found.requery(search.sql, search.params);
            for (int r = 0; r < found.recordCount(); ++r) {
                if (wildcard || !found.value(r, found.fieldIndex(kName)).contains(text)) {
                    std::fprintf(stderr, "writer %d: searching %s found %s\n", id, qPrintable(text),
                                 qPrintable(found.value(r, found.fieldIndex(kName))));
                    return 5;
                }
            }
            log << "S\t" << text << '\t' << found.recordCount() << '\n';
            log.flush();
            continue;
        }
        const int choice = random.bounded(100);
        QString attempt; // a modify or delete: kind, name and the address it read
        try {
            if (choice < 5) {
                ds.refresh(); // now and then see the others' work
            } else if (choice < 40 || ds.recordCount() == 0) {
                const QString n = QStringLiteral("w%1-%2").arg(id).arg(++seq);
                const QString a = QStringLiteral("a-w%1-%2").arg(id).arg(seq);
                ds.append();
                ds.setFieldText(kName, n);
                ds.setFieldText(kAddress, a);
                ds.setFieldText(QStringLiteral("手机号码"), QStringLiteral("13800000000"));
                ds.post();
                log << "A\t" << n << '\t' << a << '\n';
            } else {
                const int row = random.bounded(ds.recordCount());
                ds.setCurrentRow(row);
                const QString n = ds.value(row, name), read = ds.value(row, address);
                attempt = QStringLiteral("%1\t%2\t%3").arg(QLatin1String(choice < 75 ? "M" : "D"), n, read);
                if (choice < 75) {
                    const QString a = QStringLiteral("m-w%1-%2").arg(id).arg(++seq);
                    ds.edit();
                    ds.setFieldText(kAddress, a);
                    ds.post();
                    log << "M\t" << n << '\t' << read << '\t' << a << '\n';
                } else {
                    ds.deleteCurrent();
                    log << "D\t" << n << '\t' << read << '\n';
                }
            }
        } catch (const db::RowChangedError &) {
            log << "C\t" << attempt << '\n';
        }
        log.flush();
    }
    return 0;
}

// Adds count recipients in one transaction and logs them as added, like a writer's adds.
void seedBook(const QString &place, int count, const QString &logPath)
{
    QFile logFile(logPath);
    if (!logFile.open(QIODevice::WriteOnly | QIODevice::Text))
        throw db::DbError(QStringLiteral("cannot write %1").arg(logPath));
    QTextStream log(&logFile);
    db::Connection c;
    c.setPath(place);
    c.open();
    c.beginWrite();
    db::Statement st(c,
                     QStringLiteral("INSERT INTO inrxx (收件人姓名, 收件地址, 手机号码) VALUES (?, ?, ?)"));
    for (int i = 1; i <= count; ++i) {
        const QString n = QStringLiteral("s-%1").arg(i);
        const QString a = QStringLiteral("a-s-%1").arg(i);
        st.reset();
        st.bind(1, n);
        st.bind(2, a);
        st.bind(3, QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')));
        st.step();
        log << "A\t" << n << '\t' << a << '\n';
    }
    c.commit();
}

struct Row
{
    QString added;
    QHash<QString, QString> modifies; // read address -> written address
    int modifyCount = 0;
    QStringList deletesRead;
    QStringList refusedRead; // the addresses refused modifies and deletes had read
};

struct Tally
{
    int adds = 0, modifies = 0, deletes = 0, conflicts = 0, searches = 0;
    qlonglong rows = 0;
};

// Whether the logs w0.log .. wN.log in dir explain the book at place.
bool logsExplainBook(const QTemporaryDir &dir, int writers, const QString &place, Tally &tally)
{
    bool ok = true;
    QHash<QString, Row> rows;
    for (int i = 0; i <= writers; ++i) {
        QFile f(dir.filePath(QStringLiteral("w%1.log").arg(i)));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue; // no seeded rows
        while (!f.atEnd()) {
            const QStringList p = QString::fromUtf8(f.readLine()).chopped(1).split(QLatin1Char('\t'));
            if (p.at(0) == QLatin1String("A")) {
                rows[p.at(1)].added = p.at(2);
                ++tally.adds;
            } else if (p.at(0) == QLatin1String("M")) {
                Row &r = rows[p.at(1)];
                if (r.modifies.contains(p.at(2))) {
                    std::fprintf(stderr, "two modifies of %s read the same address %s: one was lost\n",
                                 qPrintable(p.at(1)), qPrintable(p.at(2)));
                    ok = false;
                }
                r.modifies.insert(p.at(2), p.at(3));
                ++r.modifyCount;
                ++tally.modifies;
            } else if (p.at(0) == QLatin1String("D")) {
                rows[p.at(1)].deletesRead << p.at(2);
                ++tally.deletes;
            } else if (p.at(0) == QLatin1String("C") && p.size() == 4) {
                rows[p.at(2)].refusedRead << p.at(3);
                ++tally.conflicts;
            } else if (p.at(0) == QLatin1String("S")) {
                ++tally.searches;
            } else {
                std::fprintf(stderr, "a log line that says nothing: %s\n",
                             qPrintable(p.join(QLatin1Char(' '))));
                ok = false;
            }
        }
    }

    db::Connection c;
    c.setPath(place);
    c.open();
    if (!db::isServerUrl(c.path())) {
        db::Statement check(c, QStringLiteral("PRAGMA integrity_check"));
        check.step();
        if (check.text(0) != QLatin1String("ok")) {
            std::fprintf(stderr, "integrity_check: %s\n", qPrintable(check.text(0)));
            ok = false;
        }
    }
    QHash<QString, QString> inBook;
    qlonglong bookRows = 0;
    db::Statement all(c, QStringLiteral("SELECT 收件人姓名, 收件地址 FROM inrxx"));
    while (all.step()) {
        inBook.insert(all.text(0), all.text(1));
        ++bookRows;
    }
    tally.rows = bookRows;
    if (bookRows != inBook.size()) {
        std::fprintf(stderr, "the book holds %lld rows for %lld names: an add was written twice\n", bookRows,
                     qlonglong(inBook.size()));
        ok = false;
    }

    int deletedRows = 0;
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const Row &r = it.value();
        // Follow the chain of modifies from the added address.
        QString address = r.added;
        int used = 0;
        while (r.modifies.contains(address) && used <= r.modifyCount) {
            address = r.modifies.value(address);
            ++used;
        }
        const bool deleted = !r.deletesRead.isEmpty();
        deletedRows += deleted;
        QString problem;
        if (r.added.isEmpty())
            problem = QStringLiteral("changed but never added");
        else if (used != r.modifyCount)
            problem = QStringLiteral("a modify was made on values it had not read");
        else if (r.deletesRead.size() > 1)
            problem = QStringLiteral("deleted twice");
        else if (deleted && r.deletesRead.first() != address)
            problem = QStringLiteral("deleted by a writer that had not read its last address");
        else if (deleted && inBook.contains(it.key()))
            problem = QStringLiteral("acknowledged delete, but still in the book");
        else if (!deleted && !inBook.contains(it.key()))
            problem = QStringLiteral("acknowledged add, but missing from the book");
        else if (!deleted && inBook.value(it.key()) != address)
            problem = QStringLiteral("the book holds %1, acknowledged writes end at %2")
                          .arg(inBook.value(it.key()), address);
        for (const QString &read : r.refusedRead) {
            if (problem.isEmpty() && !deleted && !r.modifies.contains(read))
                problem = QStringLiteral("a change that read %1 was refused, but no acknowledged write had "
                                         "changed that address")
                              .arg(read);
        }
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(it.key()), qPrintable(problem));
            ok = false;
        }
    }
    if (inBook.size() != rows.size() - deletedRows) {
        std::fprintf(stderr, "the book holds %lld rows, the logs explain %lld\n", qlonglong(inBook.size()),
                     qlonglong(rows.size() - deletedRows));
        ok = false;
    }
    if (tally.conflicts == 0) {
        std::fprintf(stderr, "no change was refused: the writers never met on a row\n");
        ok = false;
    }
    return ok;
}

// A new database for the run on the server at adminUrl (the test server when empty); empty with
// the reason in *missing when there is none.
QString serverBook(const QString &adminUrl, QString *missing)
{
    if (!adminUrl.isEmpty())
        qputenv("WAYBILL_TEST_POSTGRES", adminUrl.toUtf8());
    *missing = pgtest::serverMissing();
    if (!missing->isEmpty())
        return {};
    return testsupport::serverBook(QStringLiteral("waybill_soak"), missing);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 8 && args.at(1) == QLatin1String("--writer")) {
        try {
            return runWriter(args.at(2).toInt(), args.at(3), args.at(4), args.at(5).toInt(),
                             args.at(6).toInt(), args.at(7));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "writer %s: %s\n", qPrintable(args.at(2)), e.what());
            return 4;
        }
    }
    bool server = false, searches = false;
    QString adminUrl;
    int writerCount = 2, maxOps = 0, seedRows = 0, seconds = 15;
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--server")) {
            server = true;
            if (hasValue && db::isServerUrl(args.at(i + 1)))
                adminUrl = args.at(++i);
        } else if (a == QLatin1String("--writers") && hasValue) {
            writerCount = qMax(2, args.at(++i).toInt());
        } else if (a == QLatin1String("--ops") && hasValue) {
            maxOps = args.at(++i).toInt();
        } else if (a == QLatin1String("--rows") && hasValue) {
            seedRows = args.at(++i).toInt();
        } else if (a == QLatin1String("--searches")) {
            searches = true;
        } else if (a.toInt() > 0) {
            seconds = a.toInt();
        } else {
            std::fprintf(stderr,
                         "usage: soak_two_writers [--server [URL]] [--writers N] [--ops N] [--rows N] "
                         "[--searches] [SECONDS]\n");
            return 2;
        }
    }

    QTemporaryDir dir;
    QString place;
    if (server) {
        QString missing;
        try {
            place = serverBook(adminUrl, &missing);
        } catch (const db::DbError &e) {
            missing = e.message();
        }
        if (place.isEmpty()) {
            std::printf("%s\n", qPrintable(testsupport::unmetText(
                                    QStringLiteral("writers on a PostgreSQL server"), missing)));
            return testsupport::checksMustRun() ? 1 : testsupport::kSkipped;
        }
    } else {
        place = dir.filePath(QStringLiteral("data.mdb"));
        db::createDatabase(place);
    }
    if (seedRows > 0)
        seedBook(place, seedRows, dir.filePath(QStringLiteral("w0.log")));

    QString flags = searches ? QStringLiteral("s") : QString();
    std::vector<std::unique_ptr<QProcess>> writers;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= writerCount; ++i) {
        auto &w = writers.emplace_back(std::make_unique<QProcess>());
        w->setProcessChannelMode(QProcess::ForwardedChannels);
        w->start(app.applicationFilePath(),
                 {QStringLiteral("--writer"), QString::number(i), place,
                  dir.filePath(QStringLiteral("w%1.log").arg(i)), QString::number(seconds),
                  QString::number(maxOps), flags + (server && i % 2 == 0 ? QStringLiteral("f") : QString())});
    }
    bool ok = true;
    for (auto &w : writers) {
        if (!w->waitForFinished((seconds + 60) * 1000) || w->exitCode() != 0) {
            std::fprintf(stderr, "a writer failed\n");
            ok = false;
        }
    }
    const double ran = clock.nsecsElapsed() / 1e9;

    Tally tally;
    ok = logsExplainBook(dir, writerCount, place, tally) && ok;
    const int writes = tally.adds - seedRows + tally.modifies + tally.deletes;
    std::printf("%d s, %d writers on %s: %d adds, %d modifies, %d deletes acknowledged (%.0f writes/s); "
                "%d searches (%.0f/s); %d conflicts refused; %lld rows in the book; %s\n",
                seconds, writerCount, server ? "a server" : "a file", tally.adds - seedRows, tally.modifies,
                tally.deletes, writes / ran, tally.searches, tally.searches / ran, tally.conflicts,
                tally.rows, ok ? "consistent" : "FAILED");
    if (server && !ok)
        std::fprintf(stderr, "the book is kept for a look: %s\n", qPrintable(place));
    if (server && ok && !adminUrl.isEmpty()) {
        // A database made on someone's own server goes again; the test server's go with it.
        pgtest::execute(
            adminUrl,
            QStringLiteral("DROP DATABASE IF EXISTS \"%1\" WITH (FORCE)").arg(QUrl(place).path().mid(1)));
    }
    return ok ? 0 : 1;
}
