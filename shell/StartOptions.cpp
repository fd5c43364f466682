#include "shell/StartOptions.h"

#include "data/ServerChoice.h"

StartOptions StartOptions::parse(const QStringList &args)
{
    StartOptions o;
    for (int i = 0; i < args.size() && o.error.isEmpty(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            o.help = true;
        } else if (a == QLatin1String("--version")) {
            o.version = true;
        } else if (a == QLatin1String("--user-data")) {
            o.userData = true;
        } else if (a == QLatin1String("--data-dir") || a.startsWith(QLatin1String("--data-dir="))) {
            const bool inline_ = a.contains(QLatin1Char('='));
            if (!inline_ && i + 1 >= args.size()) {
                o.error = QStringLiteral("--data-dir 后面缺少文件夹");
                break;
            }
            o.dataFolder = inline_ ? a.mid(a.indexOf(QLatin1Char('=')) + 1) : args.at(++i);
            if (o.dataFolder.isEmpty())
                o.error = QStringLiteral("--data-dir 后面缺少文件夹");
        } else if (a == QLatin1String("--database") || a.startsWith(QLatin1String("--database="))) {
            const bool inline_ = a.contains(QLatin1Char('='));
            if (!inline_ && i + 1 >= args.size()) {
                o.error = QStringLiteral("--database 后面缺少服务器地址");
                break;
            }
            o.database = inline_ ? a.mid(a.indexOf(QLatin1Char('=')) + 1) : args.at(++i);
            if (o.database.isEmpty())
                o.error = QStringLiteral("--database 后面缺少服务器地址");
            else if (const QString problem = db::serverUrlProblem(o.database, true); !problem.isEmpty())
                o.error = QStringLiteral("--database：%1").arg(problem);
        } else {
            o.error = QStringLiteral("未知参数: %1").arg(a);
        }
    }
    if (o.error.isEmpty() && o.userData && !o.dataFolder.isEmpty())
        o.error = QStringLiteral("--user-data 与 --data-dir 只能用一个");
    return o;
}

QString StartOptions::usage()
{
    return QStringLiteral(
        "用法: waybill [--user-data | --data-dir DIR] [--database URL]\n"
        "\n"
        "朴桥EMS快递单打印软件。全部数据保存在一个 data.mdb 文件中；备份与恢复也针对这个文件。\n"
        "几台电脑共用一个通讯录时，数据也可以放在 PostgreSQL 服务器上。\n"
        "\n"
        "  （无参数）           使用当前文件夹中的 data.mdb；在主窗口“数据位置”中\n"
        "                       选定了服务器时，使用该服务器\n"
        "  --user-data          使用用户自己的数据文件夹 $XDG_DATA_HOME/waybill\n"
        "                       （通常是 ~/.local/share/waybill）；第一次启动时新建该文件夹\n"
        "                       和空的 data.mdb。桌面菜单中的快捷方式就这样启动本软件。\n"
        "                       没有设置 HOME（也没有 XDG_DATA_HOME）时拒绝启动。\n"
        "  --data-dir DIR       使用文件夹 DIR 中的 data.mdb（可用 waybillctl init DIR 新建）\n"
        "  --database URL       使用 PostgreSQL 服务器上的通讯录，URL 形如\n"
        "                       postgresql://用户@主机:端口/数据库（可带 ?sslmode=require 等）；\n"
        "                       优先于“数据位置”中保存的设置。写有密码的 URL 会被拒绝：\n"
        "                       写在 ~/.pgpass 中、放在环境变量 PGPASSWORD 中，或在连接时输入\n"
        "  --version            显示版本\n"
        "  -h, --help           显示本帮助\n");
}
