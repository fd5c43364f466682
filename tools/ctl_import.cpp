#include "tools/ctl.h"

#include "data/Database.h"
#include "import/RecipientImport.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <csignal>

namespace {

// Ctrl+C while reading or writing cancels the import cleanly: the transaction is rolled back.
std::atomic<bool> interrupted{false};

void interrupt(int)
{
    interrupted = true;
}

} // namespace

int ctl::runImport(const QStringList &args)
{
    CommandLine line(QStringLiteral("用法: waybillctl import FILE [--db PATH | --database URL] [--dry-run]"));
    line.addBookOptions();
    line.addFlag(QStringLiteral("dry-run"));
    if (const std::optional<int> code = line.parse(args, 1, 1))
        return *code;
    const QString file = line.positional().first();
    const QString database =
        line.isSet(QStringLiteral("db")) ? line.value(QStringLiteral("db")) : db::connectionPath();
    const bool dryRun = line.isSet(QStringLiteral("dry-run"));
    if (!db::isServerUrl(database) && !QFileInfo(database).isFile()) {
        fail(QStringLiteral("找不到数据库文件: %1").arg(QDir::toNativeSeparators(database)));
        return 1;
    }

    db::Connection connection;
    connection.setPath(database);
    struct sigaction action = {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    const auto goOn = [](int, int) { return !interrupted; };

    RecipientImport import;
    import.prepare(file, connection, goOn);
    if (import.cancelled()) {
        fail(QStringLiteral("导入已取消，通讯录没有改动。"));
        return 1;
    }

    QTextStream out(stdout);
    auto listSkipped = [&] {
        auto list = [&](const std::vector<RecipientImport::SkippedRow> &rows, int count, const char *title) {
            if (count > 0)
                out << title << '\n';
            for (const RecipientImport::SkippedRow &row : rows)
                out << "  " << row.where << "：" << row.reason << '\n';
            if (count > int(rows.size()))
                out << "  …… 另有 " << count - int(rows.size()) << " 行未列出\n";
        };
        list(import.invalidRows(), import.invalidCount(), "有错误的行（未导入）：");
        list(import.duplicateRows(), import.duplicateCount(), "重复的行（未导入）：");
        for (const QString &sheet : import.ignoredSheets())
            out << "  工作表“" << sheet << "”：没有收件人的列名行，未读取\n";
    };
    if (!import.error().isEmpty()) {
        if (import.invalidCount() > 0 || import.duplicateCount() > 0) {
            out << import.summary() << '\n';
            listSkipped();
            out.flush();
        }
        fail(QStringLiteral("没有导入任何收件人：%1").arg(import.error()));
        return 1;
    }
    out << import.summary() << '\n';
    listSkipped();
    if (dryRun) {
        out << "试运行：通讯录未改动。\n";
        return 0;
    }
    out.flush();
    switch (import.commit(connection, goOn)) {
    case RecipientImport::Outcome::Added:
        break;
    case RecipientImport::Outcome::Cancelled:
        fail(QStringLiteral("导入已取消，通讯录没有改动。"));
        return 1;
    case RecipientImport::Outcome::Failed:
        fail(QStringLiteral("导入失败，通讯录未改动：%1").arg(import.failure()));
        return 1;
    }
    out << "已导入 " << import.rowCount() << " 个收件人。\n";
    return 0;
}
