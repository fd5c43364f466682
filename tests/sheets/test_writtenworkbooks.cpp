// Workbooks our writers make, read back by our own readers: each text comes back as it went in,
// however much it looks like a number, a date or a formula, on the sheet it went to.

#include "sheetdump.h"
#include "sheets/SpreadsheetFile.h"
#include "sheets/WorkbookFormat.h"
#include "sheets/XlsWriter.h"
#include "sheets/XlsxWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using sheets::WorkbookFormat;

namespace {

struct Sheet
{
    QString name;
    QList<QStringList> rows;
};
using Book = QList<Sheet>;

void write(WorkbookFormat format, const QString &path, const Book &book)
{
    switch (format) {
    case WorkbookFormat::Xls: {
        XlsWriter writer;
        for (const Sheet &sheet : book) {
            writer.addSheet(sheet.name);
            for (const QStringList &row : sheet.rows)
                writer.appendRow(row);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(writer.write(&file));
        break;
    }
    case WorkbookFormat::Xlsx: {
        XlsxWriter writer(path);
        for (const Sheet &sheet : book) {
            qsizetype columns = 1;
            for (const QStringList &row : sheet.rows)
                columns = std::max(columns, row.size());
            writer.addSheet(sheet.name, int(columns));
            for (const QStringList &row : sheet.rows)
                writer.appendRow(row);
        }
        QVERIFY2(writer.close(), qPrintable(writer.errorString()));
        break;
    }
    }
}

// What sheetstest::Dump writes down for book: rows without any text left out, each row ending at
// its last text.
QString shown(const Book &book)
{
    QString text;
    for (const Sheet &sheet : book)
        text += QStringLiteral("sheet %1\n").arg(sheet.name);
    for (const Sheet &sheet : book) {
        text += QStringLiteral("== %1\n").arg(sheet.name);
        for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
            QStringList cells = sheet.rows.at(r);
            while (!cells.isEmpty() && cells.constLast().isEmpty())
                cells.removeLast();
            if (!cells.isEmpty())
                text += QStringLiteral("%1: %2\n").arg(r + 1).arg(cells.join(QStringLiteral(" | ")));
        }
    }
    return text;
}

} // namespace

Q_DECLARE_METATYPE(WorkbookFormat)
Q_DECLARE_METATYPE(Book)

class TestWrittenWorkbooks : public QObject
{
    Q_OBJECT
private slots:
    void readBackAsWritten_data();
    void readBackAsWritten();
};

void TestWrittenWorkbooks::readBackAsWritten_data()
{
    QTest::addColumn<WorkbookFormat>("format");
    QTest::addColumn<Book>("book");

    QStringList everyColumn; // as wide as an .xls sheet can be
    for (int c = 1; c <= XlsWriter::kMaxColumns; ++c)
        everyColumn << QString::number(c);
    const QList<std::pair<const char *, Book>> books = {
        {"a recipient list",
         {{QStringLiteral("Sheet1"),
           {{QStringLiteral("收件人姓名"), QStringLiteral("邮政编码"), QStringLiteral("手机号码")},
            {QStringLiteral("张三"), QStringLiteral("010080"), QStringLiteral("13811110001")}}}}},
        {"texts that look like something else",
         {{QStringLiteral("客户"),
           {{QStringLiteral("2024-05-01"), QStringLiteral("1,234.50"), QStringLiteral("25%"),
             QStringLiteral("=1+1"), QStringLiteral("TRUE"), QStringLiteral("#N/A"), QStringLiteral("1E+20"),
             QStringLiteral("000123")}}}}},
        {"empty cells, an empty row, blanks and line breaks",
         {{QStringLiteral("客户"),
           {{QStringLiteral("甲"), QString(), QStringLiteral("丙"), QString()},
            {QString(), QString()},
            {QString(), QStringLiteral("  两边有空格  "), QStringLiteral("北京\n海淀")}}}}},
        {"characters beyond the basic plane, and the longest cell",
         {{QStringLiteral("Sheet1"),
           {{QStringLiteral("𠮷野家 Zoë"), QString(XlsWriter::kMaxTextLength, QChar(u'长'))}}}}},
        {"a row across every column", {{QStringLiteral("Sheet1"), {everyColumn}}}},
        {"several sheets",
         {{QStringLiteral("Sheet1"), {{QStringLiteral("一")}}},
          {QStringLiteral("客户 2"), {{QStringLiteral("二"), QStringLiteral("贰")}}},
          {QStringLiteral("Sheet3"), {{QString()}, {QStringLiteral("三")}}}}},
    };
    for (const auto &[name, book] : books) {
        QTest::addRow(".xls: %s", name) << WorkbookFormat::Xls << book;
        QTest::addRow(".xlsx: %s", name) << WorkbookFormat::Xlsx << book;
    }
}

void TestWrittenWorkbooks::readBackAsWritten()
{
    QFETCH(WorkbookFormat, format);
    QFETCH(Book, book);
    QTemporaryDir folder;
    const QString path = folder.filePath(format == WorkbookFormat::Xls ? QStringLiteral("book.xls")
                                                                       : QStringLiteral("book.xlsx"));
    write(format, path, book);
    if (QTest::currentTestFailed())
        return;
    sheetstest::Dump dump;
    const SpreadsheetRead read = readSpreadsheet(path, dump, sheetstest::noHeaders, sheetstest::fileFailure);
    QCOMPARE(read.error, QString());
    QCOMPARE(dump.text, shown(book));
}

QTEST_GUILESS_MAIN(TestWrittenWorkbooks)
#include "test_writtenworkbooks.moc"
