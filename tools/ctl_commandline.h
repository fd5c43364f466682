#pragma once

// What every waybillctl command does with its arguments, on QCommandLineParser: an unknown
// option, an option without its value and too few or too many other arguments are said in one
// line with the command's usage after it (exit code 2); --db PATH and --database URL choose the
// book. (COMMAND --help is answered before the command runs, from the help's own lines.)

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace ctl {

class CommandLine
{
public:
    // usage: the command's usage line(s), said after an error.
    explicit CommandLine(const QString &usage);

    void addFlag(const QString &name);
    void addValue(const QString &name);
    // --database URL, a server for the book; with files, --db PATH too (only one of the two).
    void addBookOptions(bool withFiles = true);

    // Parses the command's arguments. A value is returned when the command ends here: kUsage
    // once the problem was said. Arguments that are negative numbers (an offset such as -1.5)
    // are never options.
    std::optional<int> parse(const QStringList &args, int minPositional, int maxPositional);

    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const;
    QStringList positional() const;

    // Says problem (if any) and the usage on stderr; returns kUsage.
    int usageError(const QString &problem = QString()) const;

private:
    QString typedOption(const QString &name) const;
    std::optional<int> takeBookOptions();

    QString m_usage;
    QCommandLineParser m_parser;
    QStringList m_args;
    QStringList m_valueNames;
    bool m_book = false;
    bool m_bookFiles = false;
};

} // namespace ctl
