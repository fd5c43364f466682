// The shell tests' side of needs.h:
//   needs CHECK programs NAME...   needs CHECK files PATH...   needs CHECK root WHY
//   needs CHECK python MODULE...   (modules Debian's /usr/bin/python3 must import)
//   needs CHECK postgres           (the test server of pgtest.h is set and answers)
//   needs CHECK missing TEXT       (a need the script found unmet itself)
// Exits 0 when nothing is missing; otherwise prints the line and exits 1 under CI=true, 77 elsewhere.

#include "needs.h"
#include "pgtest.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2 || (args.size() < 3 && args.at(1) != QLatin1String("postgres"))) {
        std::fprintf(stderr,
                     "usage: needs CHECK programs|files|python|root|missing ARG... | needs CHECK postgres\n");
        return 2;
    }
    const QString kind = args.at(1);
    const QStringList rest = args.mid(2);
    QString missing;
    if (kind == QLatin1String("programs"))
        missing = testsupport::missingPrograms(rest);
    else if (kind == QLatin1String("files"))
        missing = testsupport::missingFiles(rest);
    else if (kind == QLatin1String("python"))
        missing = testsupport::missingPythonModules(rest);
    else if (kind == QLatin1String("root"))
        missing = testsupport::missingRoot(rest.join(QLatin1Char(' ')));
    else if (kind == QLatin1String("postgres"))
        missing = pgtest::serverMissing();
    else if (kind == QLatin1String("missing"))
        missing = rest.join(QLatin1Char(' '));
    else {
        std::fprintf(stderr, "needs: unknown kind %s\n", qPrintable(kind));
        return 2;
    }
    if (missing.isEmpty())
        return 0;
    std::printf("%s\n", qPrintable(testsupport::unmetText(args.at(0), missing)));
    return testsupport::checksMustRun() ? 1 : testsupport::kSkipped;
}
