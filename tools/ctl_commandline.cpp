#include "tools/ctl_commandline.h"

#include "data/Database.h"
#include "tools/ctl.h"

#include <QRegularExpression>

namespace ctl {

namespace {

// Put before a negative number so that the parser takes it for a value, and taken off again.
const QChar kNumberMark(0x1F);

bool isNegativeNumber(const QString &arg)
{
    static const QRegularExpression number(QStringLiteral("^-[0-9.]"));
    return number.match(arg).hasMatch();
}

QString unmarked(QString text)
{
    if (text.startsWith(kNumberMark))
        text.remove(0, 1);
    return text;
}

} // namespace

CommandLine::CommandLine(const QString &usage) : m_usage(usage)
{
    // No option has a one-letter name: "-x" is unknown, never a short form of a long option.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
}

void CommandLine::addFlag(const QString &name)
{
    m_parser.addOption(QCommandLineOption(name));
}

void CommandLine::addValue(const QString &name)
{
    m_parser.addOption(QCommandLineOption(name, QString(), name));
    m_valueNames << name;
}

void CommandLine::addBookOptions(bool withFiles)
{
    m_book = true;
    m_bookFiles = withFiles;
    if (withFiles)
        addValue(QStringLiteral("db"));
    addValue(QStringLiteral("database"));
}

QString CommandLine::typedOption(const QString &name) const
{
    // The option as it was typed ("--force", "-x", "--dry-run=1").
    for (const QString &arg : m_args) {
        const QString bare = arg.startsWith(QLatin1String("--")) ? arg.mid(2) : arg.mid(1);
        if (arg.startsWith(QLatin1Char('-')) && bare.section(QLatin1Char('='), 0, 0) == name)
            return arg;
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

std::optional<int> CommandLine::parse(const QStringList &args, int minPositional, int maxPositional)
{
    m_args = args;
    QStringList marked{QStringLiteral("waybillctl")};
    for (const QString &arg : args)
        marked << (isNegativeNumber(arg) ? kNumberMark + arg : arg);
    if (!m_parser.parse(marked)) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return usageError(QStringLiteral("未知参数: %1").arg(typedOption(unknown.first())));
        // Otherwise a value is missing after the last option, or a flag was given one.
        const QString last = args.isEmpty() ? QString() : args.last();
        if (last.startsWith(QLatin1String("--")) && m_valueNames.contains(last.mid(2))) {
            if (last == QLatin1String("--database"))
                return usageError(
                    QStringLiteral("--database 缺少服务器地址（postgresql://用户名@主机:端口/数据库名）"));
            return usageError(QStringLiteral("%1 缺少值").arg(last));
        }
        for (const QString &arg : args)
            if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('=')))
                return usageError(QStringLiteral("未知参数: %1").arg(arg));
        return usageError();
    }
    for (const QString &name : m_valueNames) {
        if (m_parser.isSet(name) && m_parser.value(name).isEmpty()) {
            if (name == QLatin1String("database"))
                return usageError(
                    QStringLiteral("--database 缺少服务器地址（postgresql://用户名@主机:端口/数据库名）"));
            return usageError(QStringLiteral("--%1 缺少值").arg(name));
        }
    }
    for (const QString &arg : m_parser.positionalArguments())
        if (arg.startsWith(QLatin1Char('-')))
            return usageError(QStringLiteral("未知参数: %1").arg(arg));
    const QStringList words = m_parser.positionalArguments();
    if (maxPositional == 0 && !words.isEmpty())
        return usageError(QStringLiteral("未知参数: %1").arg(unmarked(words.first())));
    if (int(words.size()) < minPositional || int(words.size()) > maxPositional)
        return usageError();
    if (m_book)
        return takeBookOptions();
    return std::nullopt;
}

std::optional<int> CommandLine::takeBookOptions()
{
    if (!m_parser.isSet(QStringLiteral("database")))
        return std::nullopt;
    const QStringList urls = m_parser.values(QStringLiteral("database"));
    if (const int code = checkDatabaseOption(urls.first()); code != kDone)
        return code;
    if (urls.size() > 1) {
        fail(QStringLiteral("--database 只能给一次"));
        return kUsage;
    }
    if (m_bookFiles && m_parser.isSet(QStringLiteral("db"))) {
        fail(QStringLiteral("--db 和 --database 只能用其中一个"));
        return kUsage;
    }
    db::setServerUrl(urls.first());
    return std::nullopt;
}

QString CommandLine::value(const QString &name) const
{
    return unmarked(m_parser.value(name));
}

QStringList CommandLine::positional() const
{
    QStringList values;
    for (const QString &arg : m_parser.positionalArguments())
        values << unmarked(arg);
    return values;
}

int CommandLine::usageError(const QString &problem) const
{
    fail(problem.isEmpty() ? m_usage : QStringLiteral("%1\n%2").arg(problem, m_usage));
    return kUsage;
}

} // namespace ctl
