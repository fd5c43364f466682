// The memory an open book takes, file against server, with the same generated recipients: each
// open runs in a process of its own (the open sequence of the program's start: sender record and
// recipient list), and prints that process's peak RSS, so nothing one open left behind counts
// for the next.
//
//   bench_openmemory fill FILE ADMIN_URL DATABASE COUNT   makes FILE and DATABASE on ADMIN_URL's server
//   bench_openmemory open PLACE                            one open: "peak_kib ms rows"
//
// bench/data/open_memory.sh runs both, alternating, and prints the medians.

#include "common/book.h"
#include "data/Database.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <cstdio>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments().mid(1);
    try {
        if (args.size() == 5 && args.at(0) == QLatin1String("fill")) {
            const QString file = args.at(1), admin = args.at(2), name = args.at(3);
            const int count = args.at(4).toInt();
            db::createDatabase(file);
            bench::fillBook(file, count);
            {
                db::Connection c;
                c.setPath(admin);
                c.setRequireBook(false);
                c.open();
                c.exec(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
            }
            QString url = admin;
            url.replace(QRegularExpression(QStringLiteral("^(postgres(?:ql)?://[^/?]*)(/[^?]*)?")),
                        QStringLiteral("\\1/") + name);
            {
                db::Connection c;
                c.setPath(url);
                c.setRequireBook(false);
                c.open();
                db::createServerTables(c);
            }
            bench::fillServerBook(url, count);
            std::printf("%s\n", qPrintable(url));
            return 0;
        }
        if (args.size() == 2 && args.at(0) == QLatin1String("open")) {
            QElapsedTimer clock;
            clock.start();
            // The program's open sequence, on the place given.
            db::Connection c;
            db::Dataset sender, recipients;
            c.setPath(args.at(1));
            sender.setConnection(&c);
            recipients.setConnection(&c);
            sender.setSql(QStringLiteral("select * from outrxx"));
            recipients.setSql(QStringLiteral("select * from inrxx"));
            sender.open();
            recipients.open();
            const double ms = clock.nsecsElapsed() / 1e6;
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("%ld %.1f %d\n", usage.ru_maxrss, ms, recipients.recordCount());
            return 0;
        }
    } catch (const db::DbError &e) {
        std::fprintf(stderr, "bench_openmemory: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_openmemory fill FILE ADMIN_URL DATABASE COUNT | open PLACE\n");
    return 2;
}
