#pragma once

// What the printing tests share: a small address book, its datasets, and the words of a PDF
// with their places in millimetres (read by pdftotext -bbox).

#include "data/Database.h"
#include "testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStringList>

#include <memory>

namespace printfixture {

// Sender cells in table order: 单位名称, 寄件人姓名, 寄件地址, 邮政编码, 联系电话, 手机号码, 签名.
inline QStringList sender()
{
    return {
        QStringLiteral("朴桥商贸"), QStringLiteral("王经理"),       QStringLiteral("北京市朝阳区建国路88号"),
        QStringLiteral("100022"),   QStringLiteral("010-85889999"), QStringLiteral("13911112222"),
        QStringLiteral("王")};
}

// Recipient i in table order: 单位名称, 收件人姓名, 收件地址, 邮政编码, 联系电话, 手机号码, 备注.
inline QStringList recipient(int i)
{
    return {QStringLiteral("创维大厦%1").arg(i),
            QStringLiteral("李四%1").arg(i),
            QStringLiteral("深圳市南山区科技园%1").arg(i),
            QStringLiteral("51800%1").arg(i),
            QStringLiteral("0755-8600123%1").arg(i),
            QStringLiteral("1380013800%1").arg(i),
            QString()};
}

// A value of the most characters a field holds, the pattern over and over.
inline QString longest(const QString &pattern)
{
    return pattern.repeated(db::kMaxFieldLength / pattern.size() + 1).left(db::kMaxFieldLength);
}

// Values too long for their boxes on the EMS form, in table order. Long ones are what a clerk may
// well type (a branch office's full name, a number with its extension): they print smaller or
// wrapped. The longest are as long as the book lets a field be, and are cut. Each field's value
// has its own characters, so that a printed word tells its field.
inline QStringList longSender(bool longestValues)
{
    if (longestValues)
        return {longest(QStringLiteral("杭州华东电子科技股份有限公司萧山分公司")),
                longest(QStringLiteral("欧阳东方红")),
                longest(QStringLiteral("浙江省杭州市西湖区文三路90号东部软件园科技大厦A座1201室")),
                longest(QStringLiteral("310012")),
                longest(QStringLiteral("0571-88886666")),
                longest(QStringLiteral("13912345678")),
                longest(QStringLiteral("签字人为寄件"))};
    return {QStringLiteral("杭州华东电子科技股份有限公司萧山分公司"),
            QStringLiteral("欧阳东方红"),
            QStringLiteral("浙江省杭州市西湖区文三路90号东部软件园科技大厦A座1201室转交市场部"),
            QStringLiteral("310012"),
            QStringLiteral("0571-88886666转8808"),
            QStringLiteral("13912345678/13987654321"),
            QStringLiteral("王小明代签")};
}

inline QStringList longRecipient(bool longestValues)
{
    if (longestValues)
        return {longest(QStringLiteral("北方重型机械集团有限公司哈尔滨第一分公司驻深圳办事处")),
                longest(QStringLiteral("阿卜杜热合曼买买提明")),
                longest(QStringLiteral("黑龙江省哈尔滨市南岗区西大直街92号哈尔滨工业大学科学园2A栋8楼")),
                longest(QStringLiteral("150001")),
                longest(QStringLiteral("0451-86412345")),
                longest(QStringLiteral("18645678901")),
                QString()};
    return {QStringLiteral("北方重型机械集团有限公司哈尔滨第一分公司驻深圳办事处"),
            QStringLiteral("阿卜杜热合曼买买提明"),
            QStringLiteral("黑龙江省哈尔滨市南岗区西大直街92号哈尔滨工业大学科学园2A栋8楼805室"),
            QStringLiteral("150001"),
            QStringLiteral("0451-86412345-8808"),
            QStringLiteral("18645678901或18645670000"),
            QString()};
}

inline QVector<QStringList> recipientRows(int count)
{
    QVector<QStringList> rows;
    for (int i = 0; i < count; ++i)
        rows << recipient(i);
    return rows;
}

// A database with the sender record and count recipients, and the two datasets on it.
struct Book
{
    explicit Book(int count, bool withSender = true)
        : Book(withSender ? QVector<QStringList>{sender()} : QVector<QStringList>{}, recipientRows(count))
    {
    }
    // A book of these sender records and recipients.
    Book(const QVector<QStringList> &senderRecords, const QVector<QStringList> &recipientRecords)
    {
        if (!senderRecords.isEmpty())
            folder.insert(QStringLiteral("outrxx"), senderRecords);
        folder.insert(QStringLiteral("inrxx"), recipientRecords);
        connection.setPath(folder.databasePath());
        senders.setConnection(&connection);
        senders.setSql(QStringLiteral("select * from outrxx"));
        senders.open();
        recipients.setConnection(&connection);
        recipients.setSql(QStringLiteral("select * from inrxx"));
        recipients.open();
    }
    // More recipients after those there, read again by the recipient query.
    void addRecipients(const QVector<QStringList> &rows)
    {
        folder.insert(QStringLiteral("inrxx"), rows);
        recipients.close();
        recipients.open();
    }
    testsupport::DatabaseFolder folder;
    db::Connection connection;
    db::Dataset senders;
    db::Dataset recipients;
};

// The book's sender and recipients into a report (a WaybillReport or a print job); with walk,
// one page per recipient in table order, else the current recipient's page.
template <typename Report> void feed(Report &report, Book &book, bool walk)
{
    report.setSenderDataset(&book.senders);
    report.setRecipientDataset(&book.recipients);
    if (walk)
        report.setRecordSource(&book.recipients);
}

struct Word
{
    QString text;
    double left, top; // mm
    int page;         // 1-based
};

inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline std::vector<Word> pdfWords(const QString &pdf)
{
    const QString html =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    std::vector<Word> words;
    int page = 0;
    static const QRegularExpression re(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re"));
    auto it = re.globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        words.push_back({m.captured(3), m.captured(1).toDouble() * 25.4 / 72,
                         m.captured(2).toDouble() * 25.4 / 72, page});
    }
    return words;
}

inline QStringList pageTexts(const std::vector<Word> &words, int page)
{
    QStringList out;
    for (const Word &w : words)
        if (w.page == page)
            out << w.text;
    return out;
}

inline int pdfPageCount(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Every page's size in millimetres, from pdfinfo's sizes in thousandths of a point.
inline std::vector<QSizeF> pdfPageSizesMm(const QString &pdf)
{
    const QString info =
        run(QStringLiteral("pdfinfo"),
            {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("100000"), pdf});
    static const QRegularExpression re(QStringLiteral(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)"));
    std::vector<QSizeF> sizes;
    auto it = re.globalMatch(info);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sizes.emplace_back(m.captured(1).toDouble() * 25.4 / 72, m.captured(2).toDouble() * 25.4 / 72);
    }
    return sizes;
}

// Whether every page of a PDF is the waybill paper, 230.00 x 126.00 mm to 0.01 mm.
inline bool pdfPagesAreWaybills(const QString &pdf, int pages)
{
    const std::vector<QSizeF> sizes = pdfPageSizesMm(pdf);
    if (int(sizes.size()) != pages)
        return false;
    return std::all_of(sizes.begin(), sizes.end(), [](const QSizeF &s) {
        return qAbs(s.width() - 230.0) < 0.01 && qAbs(s.height() - 126.0) < 0.01;
    });
}

inline QString pdfPageSize(const QString &pdf)
{
    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Page size:\\s+([^\\n]*) pts")).match(info);
    return m.captured(1);
}

} // namespace printfixture
