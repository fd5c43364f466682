#include "needs.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

namespace testsupport {

namespace {
bool s_skipped = false;
bool s_mainReportsSkips = false;
} // namespace

bool checksMustRun()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString missingPrograms(const QStringList &names)
{
    QStringList missing;
    for (const QString &name : names)
        if (QStandardPaths::findExecutable(name).isEmpty())
            missing << name;
    if (missing.isEmpty())
        return {};
    return QStringLiteral("not on PATH: %1 (bash tools/dev.sh test installs them)")
        .arg(missing.join(QLatin1String(", ")));
}

QString missingFiles(const QStringList &paths)
{
    QStringList missing;
    for (const QString &path : paths)
        if (!QFile::exists(path))
            missing << path;
    if (missing.isEmpty())
        return {};
    return QStringLiteral("missing: %1 (bash tools/dev.sh test installs them)")
        .arg(missing.join(QLatin1String(", ")));
}

QString missingPythonModules(const QStringList &modules)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        return QStringLiteral("missing: %1 (Debian package python3; bash tools/dev.sh test installs it)")
            .arg(python);
    QStringList missing;
    for (const QString &module : modules) {
        QProcess probe;
        probe.start(python, {QStringLiteral("-c"), QStringLiteral("import ") + module});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit ||
            probe.exitCode() != 0)
            missing << QStringLiteral("%1 (Debian package python3-%1)").arg(module);
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("%1 cannot import: %2 (bash tools/dev.sh test installs them)")
        .arg(python, missing.join(QLatin1String(", ")));
}

QString missingRoot(const QString &why)
{
    return ::geteuid() == 0 ? QString() : QStringLiteral("not run as root (%1)").arg(why);
}

QString unmetText(const QString &check, const QString &missing)
{
    return checksMustRun()
               ? QStringLiteral("FAILED (CI=true, where every check must run): %1: %2").arg(check, missing)
               : QStringLiteral("SKIPPED: %1: %2").arg(check, missing);
}

void noteSkip()
{
    s_skipped = true;
}

bool skipMayBeReported()
{
    return s_mainReportsSkips;
}

void setSkipReportedByMain()
{
    s_mainReportsSkips = true;
}

int exitCode(int failures)
{
    return failures == 0 && s_skipped ? kSkipped : failures;
}

} // namespace testsupport
