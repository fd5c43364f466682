#include "tools/ctl.h"

#include "printing/LayoutFile.h"

#include <QDir>
#include <QTextStream>

namespace {

const char *kLayoutUsage = "用法: waybillctl layout list\n"
                           "       waybillctl layout export NAME FILE";

int usage(const QString &problem)
{
    ctl::fail(QStringLiteral("%1\n%2").arg(problem, QString::fromUtf8(kLayoutUsage)));
    return 2;
}

} // namespace

int ctl::runLayout(const QStringList &args)
{
    using namespace printing;
    const QString action = args.value(0);
    if (action == QLatin1String("list") && args.size() == 1) {
        QTextStream out(stdout);
        for (const QString &name : layoutfile::builtInNames())
            out << name << "\t内置\n";
        for (const QString &name : layoutfile::userNames())
            out << name << '\t' << QDir::toNativeSeparators(layoutfile::userPath(name)) << '\n';
        return 0;
    }
    if (action != QLatin1String("export"))
        return usage(action.isEmpty() ? QStringLiteral("缺少 layout 的操作")
                                      : QStringLiteral("未知操作: %1").arg(action));
    if (args.size() != 3 || args.at(1).isEmpty() || args.at(2).isEmpty())
        return usage(QStringLiteral("layout export 需要版式名称（或文件）和目标文件"));
    layoutfile::Loaded layout = layoutfile::find(args.at(1));
    if (!layout.ok()) {
        fail(layout.error);
        return 1;
    }
    const QString error = layoutfile::save(layout.layout, args.at(2));
    if (!error.isEmpty()) {
        fail(error);
        return 1;
    }
    return 0;
}
