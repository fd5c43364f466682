#include "tools/ctl.h"

#include "data/BookCopy.h"
#include "data/Database.h"
#include "data/ServerChoice.h"
#include "tools/ctl_commandline.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <atomic>
#include <csignal>
#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace {

std::atomic<bool> interrupted{false};

void interrupt(int)
{
    interrupted = true;
}

QString shown(const QString &place)
{
    return db::isServerUrl(place) ? db::shownServer(place) : QDir::toNativeSeparators(place);
}

QString quotedColumns(const QStringList &names)
{
    QStringList quoted;
    for (const QString &name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    return quoted.join(QStringLiteral(", "));
}

// A place given as an address of another kind than a PostgreSQL server: not a file name either.
bool foreignUrl(const QString &place)
{
    return place.contains(QLatin1String("://")) && !db::isServerUrl(place);
}

QString notServerText(const QString &option, const QString &value)
{
    return QStringLiteral("%1 需要 PostgreSQL 服务器的地址，如 postgresql://用户名@主机:端口/数据库名，"
                          "不是“%2”。数据库文件请用 --db PATH。")
        .arg(option, shown(value));
}

// Read from the terminal without showing what is typed; nothing when stdin is no terminal.
QString typedPassword(const QString &server, const QString &user)
{
    if (!::isatty(STDIN_FILENO))
        return QString();
    QTextStream(stderr) << QStringLiteral("数据库服务器 %1 上用户 %2 的密码: ").arg(server, user)
                        << Qt::flush;
    termios saved{};
    const bool quiet = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios silent = saved;
        silent.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (quiet)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    QString password = read ? QString::fromLocal8Bit(line) : QString();
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return password;
}

// Opens a place given on the command line: a server's URL or an existing book file.
bool openPlace(db::Connection &connection, const QString &place)
{
    if (!db::isServerUrl(place) && !QFileInfo(place).isFile()) {
        ctl::fail(QStringLiteral("找不到数据库文件: %1").arg(shown(place)));
        return false;
    }
    connection.setPath(place);
    try {
        connection.open();
    } catch (const db::DbError &e) {
        ctl::fail(e.message());
        return false;
    }
    return true;
}

} // namespace

void ctl::installPasswordPrompt()
{
    db::Connection::setPasswordPrompt(typedPassword);
}

int ctl::checkDatabaseOption(const QString &url)
{
    if (!db::isServerUrl(url)) {
        fail(notServerText(QStringLiteral("--database"), url));
        return kUsage;
    }
    // A password on the command line would sit in `ps` for the whole run.
    if (const QString problem = db::serverUrlProblem(url, true); !problem.isEmpty()) {
        fail(QStringLiteral("--database：%1").arg(problem));
        return kUsage;
    }
    return kDone;
}

int ctl::runServerInit(const QStringList &args)
{
    CommandLine line(QStringLiteral("用法: waybillctl server-init --database URL"));
    line.addBookOptions(false);
    if (const std::optional<int> code = line.parse(args, 0, 0))
        return *code;
    if (db::serverUrl().isEmpty()) {
        fail(QStringLiteral("用法: waybillctl server-init --database URL"));
        return kUsage;
    }
    db::Connection connection;
    connection.setPath(db::serverUrl());
    connection.setRequireBook(false);
    QString database, schema, senderKeys, recipientKeys;
    int existing = 0;
    try {
        connection.open();
        db::Statement before(connection,
                             QStringLiteral("SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = "
                                            "current_schema() AND tablename IN ('outrxx','inrxx')"));
        before.step();
        existing = int(before.int64(0));
        db::createServerTables(connection);
        db::Statement names(
            connection,
            QStringLiteral("SELECT quote_ident(current_database()), quote_ident(current_schema()), "
                           "pg_get_serial_sequence('outrxx', 'row_id'), "
                           "pg_get_serial_sequence('inrxx', 'row_id')"));
        names.step();
        database = names.text(0);
        schema = names.text(1);
        senderKeys = names.text(2);
        recipientKeys = names.text(3);
    } catch (const db::DbError &e) {
        fail(e.message());
        return kFailed;
    }

    QTextStream out(stdout);
    // Said as SQL comments, so the whole output can be kept as a file and run with psql.
    if (existing == 2)
        out << "-- 数据库服务器 " << connection.shownPath()
            << " 上已有通讯录的两张表 outrxx（寄件人）和 inrxx（收件人），其中的数据没有改动；\n"
               "-- 通知各台电脑的触发器已装好（用 psql 或其他程序写入的记录也会立即显示）。\n";
    else
        out << "-- 已在数据库服务器 " << connection.shownPath()
            << " 上建好通讯录的两张表 outrxx（寄件人）和 inrxx（收件人），\n"
               "-- 以及通知各台电脑的触发器（用 psql 或其他程序写入的记录也会立即显示）。\n";
    out << "--\n"
           "-- 各台电脑登录用的数据库用户，只能查询、添加、修改和删除这两张表中的记录。\n"
           "-- 把下面的“在这里填写密码”换成新密码（密码中的单引号要写成两个），\n"
           "-- 再以数据库管理员的身份执行，例如：\n"
           "--   sudo -u postgres psql -d "
        << database
        << " -f 本文件\n"
           "-- 各台电脑的用户把密码写在自己的 ~/.pgpass 中（chmod 600 ~/.pgpass），一行：\n"
           "--   服务器:5432:"
        << database
        << ":waybill_desk:密码\n"
           "-- 通讯录的地址写成 postgresql://waybill_desk@服务器:5432/"
        << database << "\n"
        << "CREATE ROLE waybill_desk LOGIN PASSWORD '在这里填写密码';\n"
        << "GRANT CONNECT ON DATABASE " << database << " TO waybill_desk;\n"
        << "GRANT USAGE ON SCHEMA " << schema << " TO waybill_desk;\n"
        << "GRANT SELECT, DELETE ON TABLE " << schema << ".outrxx, " << schema << ".inrxx TO waybill_desk;\n"
        << "-- 只能写入这 7 列，不能改动记录的编号 row_id：\n"
        << "GRANT INSERT (" << quotedColumns(db::senderColumns()) << "), UPDATE ("
        << quotedColumns(db::senderColumns()) << ") ON TABLE " << schema << ".outrxx TO waybill_desk;\n"
        << "GRANT INSERT (" << quotedColumns(db::recipientColumns()) << "), UPDATE ("
        << quotedColumns(db::recipientColumns()) << ") ON TABLE " << schema
        << ".inrxx TO waybill_desk;\n"
        // A new row takes its key from the table's sequence.
        << "GRANT USAGE ON SEQUENCE " << senderKeys << ", " << recipientKeys << " TO waybill_desk;\n"
        << "-- 不能建临时表：这项权限默认给了所有用户（PUBLIC），只能从 PUBLIC 收回；\n"
        << "-- 另有用户需要临时表时，请单独授予，如 GRANT TEMPORARY ON DATABASE " << database
        << " TO 该用户;\n"
        << "REVOKE TEMPORARY ON DATABASE " << database << " FROM PUBLIC;\n";
    return kDone;
}

int ctl::runCopy(const QStringList &args)
{
    const QString usage = QStringLiteral("用法: waybillctl copy --from PATH|URL --to PATH|URL [--append]");
    CommandLine line(usage);
    line.addValue(QStringLiteral("from"));
    line.addValue(QStringLiteral("to"));
    line.addFlag(QStringLiteral("append"));
    if (const std::optional<int> code = line.parse(args, 0, 0))
        return *code;
    const QString from = line.value(QStringLiteral("from"));
    const QString to = line.value(QStringLiteral("to"));
    const bool append = line.isSet(QStringLiteral("append"));
    if (from.isEmpty() || to.isEmpty()) {
        fail(usage);
        return kUsage;
    }
    for (const auto &[option, place] :
         {std::pair{QStringLiteral("--from"), from}, std::pair{QStringLiteral("--to"), to}}) {
        if (foreignUrl(place)) {
            fail(QStringLiteral("%1 需要数据库文件的路径或 PostgreSQL 服务器的地址"
                                "（postgresql://用户名@主机:端口/数据库名），不是“%2”。")
                     .arg(option, shown(place)));
            return kUsage;
        }
        if (db::isServerUrl(place)) {
            if (const QString problem = db::serverUrlProblem(place, true); !problem.isEmpty()) {
                fail(QStringLiteral("%1：%2").arg(option, problem));
                return kUsage;
            }
        }
    }
    if (!db::isServerUrl(to) && QFileInfo(to).isDir()) {
        fail(QStringLiteral("--to 是一个文件夹: %1。请给出数据库文件的名字，如 %2")
                 .arg(shown(to), QDir::toNativeSeparators(QDir(to).filePath(QStringLiteral("data.mdb")))));
        return kUsage;
    }

    db::Connection source, target;
    if (!openPlace(source, from))
        return kFailed;
    const bool newFile = !db::isServerUrl(to) && !QFileInfo::exists(to);
    if (!newFile && !openPlace(target, to))
        return kFailed;

    struct sigaction action = {};
    action.sa_handler = interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    db::BookCopy copy;
    copy.setProgress([](qint64) { return !interrupted; });

    db::BookCopy::Result result;
    try {
        result = newFile ? copy.copyToNewFile(source, to, false)
                         : copy.copy(source, target,
                                     append ? db::BookCopy::Mode::Append : db::BookCopy::Mode::IntoEmpty);
    } catch (const db::TargetNotEmptyError &e) {
        fail(QStringLiteral("%1要把来源的收件人加在它们后面，请加 --append。").arg(e.message()));
        return kFailed;
    } catch (const db::CopyStoppedError &) {
        fail(QStringLiteral("复制已取消，%1 没有改动。").arg(shown(to)));
        return kFailed;
    } catch (const db::DbError &e) {
        fail(QStringLiteral("复制失败，%1 没有改动：%2").arg(shown(to), e.message()));
        return kFailed;
    }

    QTextStream out(stdout);
    out << "已复制 " << result.copied.recipients << " 位收件人";
    if (result.copied.senders > 0)
        out << "和寄件人信息";
    out << "：从 " << shown(from) << " 到 " << shown(to) << "。\n";
    if (result.keptTargetSender)
        out << "目标中已有寄件人信息，保留了目标的；来源的寄件人信息没有复制。\n";
    return kDone;
}
