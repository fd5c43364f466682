#include "addressbook/RecipientChoice.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace recipientchoice {

namespace {

// Long enough to tell two recipients apart, short enough for a message box at 1024 pixels.
constexpr int kShownLetters = 24;

QString shortened(const QString &text)
{
    QString flat = text.simplified(); // a pasted line break would break the box's lines
    if (flat.size() > kShownLetters) {
        int cut = kShownLetters;
        if (flat.at(cut - 1).isHighSurrogate())
            --cut;
        flat = flat.left(cut) + QStringLiteral("…");
    }
    return flat;
}

} // namespace

int settledRow(int current, const std::vector<int> &selected)
{
    if (selected.empty() || std::find(selected.begin(), selected.end(), current) != selected.end())
        return current;
    int best = selected.front();
    for (int row : selected) {
        const int d = std::abs(row - current), bestD = std::abs(best - current);
        if (d < bestD || (d == bestD && row < best))
            best = row;
    }
    return best;
}

QString recipientLines(const QStringList &fields)
{
    const QString company = fields.value(0), name = fields.value(1), address = fields.value(2);
    QStringList lines;
    lines << QStringLiteral("收件人：%1")
                 .arg(name.trimmed().isEmpty() ? QStringLiteral("（没有姓名）") : shortened(name));
    if (!company.trimmed().isEmpty())
        lines << QStringLiteral("单位：%1").arg(shortened(company));
    if (!address.trimmed().isEmpty())
        lines << QStringLiteral("地址：%1").arg(shortened(address));
    return lines.join(QLatin1Char('\n'));
}

QString deleteQuestion(const QStringList &fields)
{
    return QStringLiteral("要删除这个收件人吗？\n\n%1\n\n删除后不能恢复。").arg(recipientLines(fields));
}

QString severalSelected(OneOnly action, int count)
{
    const QString head = QStringLiteral("现在选中了 %1 个收件人。").arg(count);
    switch (action) {
    case OneOnly::Modify:
        return head + QStringLiteral("一次只能修改一个收件人：请单击或用方向键选中要修改的那一个。");
    case OneOnly::Delete:
        return head + QStringLiteral("一次只能删除一个收件人：请单击或用方向键选中要删除的那一个。");
    case OneOnly::SinglePrint:
        return head + QStringLiteral("单张打印只打印一个收件人：请选中要打印的那一个；"
                                     "要打印选中的几个，请用“批量打印”。");
    }
    return head;
}

QString selectionCount(int count)
{
    return count > 1 ? QStringLiteral("选中 %1 条记录。").arg(count) : QString();
}

QString exportDone(int rows, bool searchResult)
{
    if (searchResult)
        return QStringLiteral("成功导出查询结果：%1 个收件人。\n"
                              "这不是全部数据。\n要导出全部，请先单击“收件信息”。")
            .arg(rows);
    return QStringLiteral("成功导出全部数据：%1 个收件人。").arg(rows);
}

} // namespace recipientchoice
