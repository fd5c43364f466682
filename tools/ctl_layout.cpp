#include "tools/ctl.h"

#include "printing/LayoutFile.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QTextStream>

#include <limits>

namespace {

const char *kLayoutUsage = "用法: waybillctl layout list\n"
                           "       waybillctl layout export NAME FILE";

} // namespace

int ctl::runLayout(const QStringList &args)
{
    using namespace printing;
    CommandLine line(QString::fromUtf8(kLayoutUsage));
    if (const std::optional<int> code = line.parse(args, 0, std::numeric_limits<int>::max()))
        return *code;
    const QStringList words = line.positional();
    const QString action = words.value(0);
    if (action == QLatin1String("list") && words.size() == 1) {
        QTextStream out(stdout);
        for (const QString &name : layoutfile::builtInNames())
            out << name << "\t内置\n";
        for (const QString &name : layoutfile::userNames())
            out << name << '\t' << QDir::toNativeSeparators(layoutfile::userPath(name)) << '\n';
        return 0;
    }
    if (action != QLatin1String("export"))
        return line.usageError(action.isEmpty() ? QStringLiteral("缺少 layout 的操作")
                                                : QStringLiteral("未知操作: %1").arg(action));
    if (words.size() != 3 || words.at(1).isEmpty() || words.at(2).isEmpty())
        return line.usageError(QStringLiteral("layout export 需要版式名称（或文件）和目标文件"));
    layoutfile::Loaded layout = layoutfile::find(words.at(1));
    if (!layout.ok()) {
        fail(layout.error);
        return 1;
    }
    const QString error = layoutfile::save(layout.layout, words.at(2));
    if (!error.isEmpty()) {
        fail(error);
        return 1;
    }
    return 0;
}
