// The shell tests' side of pgtest.h:
//   pgtest fresh NAME       makes an empty database NAME_PID and prints its URL (Unix socket)
//   pgtest tcp URL [USER]   prints the URL of the same database over 127.0.0.1
// Prints the reason to stderr and exits 1 when it cannot.

#include "pgtest.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString command = args.value(0);
    QString url, error;
    if (command == QLatin1String("fresh") && args.size() == 2) {
        url = pgtest::freshDatabase(args.at(1), &error);
    } else if (command == QLatin1String("tcp") && (args.size() == 2 || args.size() == 3)) {
        url = pgtest::tcpUrl(args.at(1), args.value(2));
        if (url.isEmpty())
            error = QStringLiteral("WAYBILL_TEST_POSTGRES_TCP not set");
    } else {
        std::fprintf(stderr, "usage: pgtest fresh NAME | pgtest tcp URL [USER]\n");
        return 2;
    }
    if (url.isEmpty()) {
        std::fprintf(stderr, "pgtest: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(url));
    return 0;
}
