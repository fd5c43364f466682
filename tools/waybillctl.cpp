// waybillctl: the companion command-line tool. It creates empty databases, prints waybills,
// keeps the printers' calibration, exports and imports the address book without opening a
// window, sets a PostgreSQL server up for the book, moves a book between a file and a server and
// lists the recipients whose postal code does not fit their address.

#include "tools/ctl.h"

#include "data/Database.h"
#include "data/FailureText.h"

#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Also the source of the manual page (help2man): one item a line, its text from column 31.
const char *kUsage = "用法: waybillctl <命令> [参数]\n"
                     "\n"
                     "命令:\n"
                     "  init [DIR]                  在 DIR（默认当前目录）中新建空的 data.mdb\n"
                     "  print (--pdf FILE | --printer NAME) [print 的选项] [--db PATH | --database URL]\n"
                     "                              打印快递单，每个收件人一页，按表中顺序\n"
                     "  calibrate --printer NAME [--any-printer] [--method driver|escp]\n"
                     "            [--columns 80|136] [DX DY]\n"
                     "                              显示或保存打印机的校准偏移（毫米，向右、向下为正，\n"
                     "                              步长 0.1，-30 到 30）、打印方式和宽度（列）；没有安装\n"
                     "                              的打印机名会被拒绝；没存过打印方式时，24 针针式打印机\n"
                     "                              的驱动用 escp，其他用 driver；直接输出时偏移会让版式\n"
                     "                              的字超出打印机宽度，就在标准错误上警告超出多少毫米\n"
                     "  export FILE [--db PATH | --database URL]\n"
                     "                              把全部收件人导出到 FILE：以 .xls 结尾的写成 Excel 97-2003\n"
                     "                              工作簿，以 .xlsx 结尾的写成 Excel 工作簿（全部在一张表上）\n"
                     "  import FILE [--db PATH | --database URL] [--dry-run]\n"
                     "                              从表格文件导入收件人：.xls、.xlsx、.ods 或 .csv（按内容识别，\n"
                     "                              隐藏的工作表不导入）；Ctrl+C 取消导入，通讯录不变\n"
                     "  layout list                 列出版式：内置版式和用户数据文件夹中的版式\n"
                     "  layout export NAME FILE     把版式 NAME 写到文件 FILE（底图复制到它旁边），\n"
                     "                              可在版式编辑器或文本编辑器中修改后用 --layout FILE\n"
                     "                              打印\n"
                     "  server-init --database URL  在 PostgreSQL 服务器上建好通讯录的两张表（已有的表\n"
                     "                              不改动），并输出建立一个只能读写这两张表的数据库\n"
                     "                              用户的 SQL（密码处留空待填）\n"
                     "  copy --from PLACE --to PLACE [--append]\n"
                     "                              把整个通讯录从 PLACE 复制到另一个 PLACE（数据库文件或\n"
                     "                              服务器地址），在一个事务中完成，并报告条数；目标中已有\n"
                     "                              收件人时拒绝复制，除非加 --append；--to 的文件不存在时\n"
                     "                              新建，复制完成后才出现。每个值按原样的字节复制；\n"
                     "                              服务器不能原样保存的值（二进制数据、空字符、非\n"
                     "                              UTF-8 文字）使复制在写入前被拒绝，并列出所在的\n"
                     "                              收件人和字段\n"
                     "  check [--db PATH | --database URL]\n"
                     "                              列出邮政编码与地址不符的收件人：编码不是六位数字，\n"
                     "                              或编码的前两位属于另一个省份（地址开头写的省份，\n"
                     "                              或只写城市时它所在的省份）；每人一行，说明原因。\n"
                     "                              省份看不出的地址、国内不用的编码和空的编码不列出。\n"
                     "                              没有要列出的收件人时也以 0 退出，并说明这一点\n"
                     "\n"
                     "print 的选项:\n"
                     "  --pdf FILE                  打印到 PDF 文件 FILE（写完才出现）\n"
                     "  --printer NAME              打印到 CUPS 打印机 NAME，按它的校准值移动；送出后\n"
                     "                              等 CUPS 把任务全部送给打印机再结束\n"
                     "  --recipient N               只打印第 N 个收件人（从 1 数起）\n"
                     "  --recipients LIST           按表中顺序打印 LIST 中的收件人（如 2,5-9），\n"
                     "                              印在批量打印的位置上\n"
                     "  --offset DX,DY              本次按 DX,DY 毫米移动（不用已存的校准值；也用于 --pdf）\n"
                     "  --layout NAME|FILE          用版式 NAME（内置 ems-single、ems-batch 或用户版式）\n"
                     "                              或版式文件 FILE（默认：单个收件人用 ems-single，\n"
                     "                              其余用 ems-batch）\n"
                     "  --any-paper                 打印机没有版式的纸（EMS 为 230 × 126 mm）也照样打印\n"
                     "  --test-page                 只打印校准页\n"
                     "  --method driver|escp        本次的打印方式（不用已存的）：driver 通过打印机驱动，\n"
                     "                              escp 直接输出 24 针针式打印机的 ESC/P 指令（连续纸上\n"
                     "                              每张快递单都准确地间隔一张纸长，EMS 为 126 mm；\n"
                     "                              也用于 calibrate）\n"
                     "\n"
                     "其他选项:\n"
                     "  --db PATH                   使用数据库文件 PATH（默认：当前文件夹中的 data.mdb）\n"
                     "  --database URL              使用 PostgreSQL 服务器上的通讯录，URL 如\n"
                     "                              postgresql://用户名@主机:5432/数据库名?sslmode=require；\n"
                     "                              密码来自 ~/.pgpass 或 PGPASSWORD，没有时在终端上询问\n"
                     "                              （不显示）；写有密码的 URL 会被拒绝\n"
                     "  --append                    （copy）把收件人加在目标已有的收件人后面；目标已有\n"
                     "                              寄件人信息时保留目标的\n"
                     "  --dry-run                   （import）只显示导入结果，不写入\n"
                     "  --any-printer               （calibrate）打印机没有安装也照样保存这个名字的偏移\n"
                     "  --columns 80|136            （calibrate）打印机的宽度：80 列从打印头第一列起能打印\n"
                     "                              8 英寸（203.2 mm），136 列 13.6 英寸；默认 80\n"
                     "  --version                   显示版本\n"
                     "  -h, --help                  显示本帮助\n"
                     "\n"
                     "退出码: 0 完成；1 失败（如找不到打印机或文件、纸张不对、写入失败，打印任务\n"
                     "        被挂起、停止、取消或中止）；\n"
                     "        2 参数有误，包括不能用的偏移量（不是数字、超出 ±30 毫米或比 0.1 毫米更细）\n";

// Qt's note about a missing runtime folder (usual when run as root from a script) is no concern
// of the tool's users: keep stderr for the tool's own one-line errors.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (message.startsWith(QLatin1String("QStandardPaths:")) || type == QtDebugMsg || type == QtInfoMsg)
        return;
    QTextStream(stderr) << message << '\n';
}

// One command's part of kUsage: its own lines, and the option sections that concern it.
QString commandHelp(const QString &command)
{
    const QStringList lines = QString::fromUtf8(kUsage).split(QLatin1Char('\n'));
    const QString item = QStringLiteral("  ") + command + QLatin1Char(' ');
    const QString continued(30, QLatin1Char(' '));
    QStringList own;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(item))
            continue;
        own << lines.at(i);
        while (i + 1 < lines.size() && lines.at(i + 1).startsWith(continued))
            own << lines.at(++i);
    }
    if (own.isEmpty())
        return {};
    QString help = QStringLiteral("用法: waybillctl %1 ...\n\n").arg(command) + own.join(QLatin1Char('\n')) +
                   QLatin1Char('\n');
    // The option sections: the command's own, and of the others those for every command or for it.
    const QString ownSection = command + QStringLiteral(" 的选项:");
    const QString mark = QStringLiteral("（%1）").arg(command);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i) != ownSection && lines.at(i) != QStringLiteral("其他选项:"))
            continue;
        QStringList options;
        for (int j = i + 1; j < lines.size() && !lines.at(j).isEmpty(); ++j) {
            if (!lines.at(j).startsWith(continued))
                options << lines.at(j);
            else
                options.last() += QLatin1Char('\n') + lines.at(j);
        }
        QStringList kept;
        for (const QString &option : options)
            if (lines.at(i) == ownSection || !option.mid(continued.size()).startsWith(QStringLiteral("（")) ||
                option.contains(mark))
                kept << option;
        if (!kept.isEmpty())
            help += QLatin1Char('\n') + lines.at(i) + QLatin1Char('\n') + kept.join(QLatin1Char('\n')) +
                    QLatin1Char('\n');
    }
    return help;
}

} // namespace

void ctl::fail(const QString &text)
{
    // The same words as the program's boxes: a system message is explained in Chinese.
    QTextStream(stderr) << "waybillctl: " << failures::withoutKey(failures::explain(text)) << '\n';
}

bool ctl::openRecipients(db::Connection &connection, db::Dataset &recipients, const QString &place)
{
    connection.setPath(place);
    recipients.setConnection(&connection);
    recipients.setSql(QStringLiteral("select * from inrxx"));
    try {
        recipients.open();
    } catch (const db::DbError &e) {
        fail(e.message());
        return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    // Printing needs fonts and a paint engine but never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietMessages);
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == QLatin1String("--version")) {
        std::puts("waybillctl " WAYBILL_VERSION);
        return 0;
    }
    // `waybillctl COMMAND --help` shows that command's part of the help.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        const QString help = commandHelp(command);
        if (!help.isEmpty()) {
            QTextStream(stdout) << help;
            return 0;
        }
    }
    ctl::installPasswordPrompt();
    if (command == QLatin1String("init"))
        return ctl::runInit(args);
    if (command == QLatin1String("print"))
        return ctl::runPrint(args);
    if (command == QLatin1String("calibrate"))
        return ctl::runCalibrate(args);
    if (command == QLatin1String("export"))
        return ctl::runExport(args);
    if (command == QLatin1String("import"))
        return ctl::runImport(args);
    if (command == QLatin1String("layout"))
        return ctl::runLayout(args);
    if (command == QLatin1String("server-init"))
        return ctl::runServerInit(args);
    if (command == QLatin1String("copy"))
        return ctl::runCopy(args);
    if (command == QLatin1String("check"))
        return ctl::runCheck(args);
    ctl::fail(QStringLiteral("未知命令: %1（用 --help 查看用法）").arg(command));
    return 2;
}
