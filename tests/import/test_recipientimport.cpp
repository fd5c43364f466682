// Importing recipients: files of every kind a shop has (our export, spreadsheet programs' .xls,
// CSV in GB18030 or UTF-8), the add panel's checks, duplicates, and nothing half-done.

#include "addressbook/RecipientExport.h"
#include "data/CheckedSaveFile.h"
#include "data/Database.h"
#include "import/RecipientImport.h"
#include "needs.h"
#include "pgtest.h"
#include "serverbook.h"
#include "sheets/XlsWriter.h"
#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTest>

using testsupport::DatabaseFolder;
using Rows = QVector<QStringList>;

namespace {

QStringList person(const QString &name, const QString &address, const QString &mobile,
                   const QString &company = {}, const QString &postcode = {}, const QString &phone = {},
                   const QString &remark = {})
{
    return {company, name, address, postcode, phone, mobile, remark};
}

QByteArray utf8(const char *text)
{
    return QByteArray(text);
}

QByteArray gb18030(const QString &text)
{
    QStringEncoder encoder("GB18030");
    return encoder.encode(text);
}

QByteArray workbook(const std::vector<std::pair<QString, Rows>> &sheets)
{
    XlsWriter book;
    for (const auto &[name, rows] : sheets) {
        book.addSheet(name);
        for (const QStringList &row : rows)
            book.appendRow(row);
    }
    const QString path = QDir::temp().filePath(QStringLiteral("waybill-fixture.xls"));
    try {
        files::saveChecked(path, [&book](QIODevice *device) { book.write(device); });
    } catch (const files::FileError &) {
        return {};
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    f.remove();
    return bytes;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A zip whose worksheet parts inflate well but no longer match the checksums in their headers.
QByteArray withWrongSheetChecksums(QByteArray zip)
{
    struct Header
    {
        const char *signature;
        int nameAt, nameLengthAt, crcAt;
    };
    for (const Header &h : {Header{"PK\x03\x04", 30, 26, 14}, Header{"PK\x01\x02", 46, 28, 16}}) {
        for (qsizetype at = zip.indexOf(h.signature); at >= 0; at = zip.indexOf(h.signature, at + 4)) {
            const int nameLength = quint8(zip[at + h.nameLengthAt]) | quint8(zip[at + h.nameLengthAt + 1])
                                                                          << 8;
            if (zip.mid(at + h.nameAt, nameLength).startsWith("xl/worksheets/"))
                zip[at + h.crcAt] = char(zip[at + h.crcAt] ^ 0xff);
        }
    }
    return zip;
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestRecipientImport : public QObject
{
    Q_OBJECT

private slots:
    void readsFiles_data();
    void readsFiles();
    void roundTripOfOurExport();
    void cancelledImportLeavesFileAsItWas();
    void hiddenSheetsAreNamed();
    void cancelWhileReading();
    void bookChangedBeforeCommit();
    void otherDesksWriteDuringAServerImport_data();
    void otherDesksWriteDuringAServerImport();
    void waybillctl();
};

void TestRecipientImport::readsFiles_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("book");           // recipients already there
    QTest::addColumn<QString>("error");       // part of the message when nothing can be imported
    QTest::addColumn<Rows>("added");          // the book's new rows, in order
    QTest::addColumn<QStringList>("invalid"); // "where: reason" of the rows with errors
    QTest::addColumn<int>("duplicates");

    const QStringList zhang =
        person(QStringLiteral("张三"), QStringLiteral("北京市海淀区"), QStringLiteral("13811110001"));

    QTest::newRow("utf-8 csv, short names, other columns ignored")
        << QString("a.csv")
        << utf8("序号,姓名,地址,手机,电话,邮编,公司,备注\n1,张三,北京市海淀区,13811110001,010-1,100080,"
                "某公司,放门口\n")
        << Rows() << QString()
        << Rows{person("张三", "北京市海淀区", "13811110001", "某公司", "100080", "010-1", "放门口")}
        << QStringList() << 0;
    QTest::newRow("utf-8 with BOM, semicolons, CRLF, missing optional columns")
        << QString("b.csv")
        << utf8("\xEF\xBB\xBF收件人姓名;收件地址;手机号码\r\n张三;北京市海淀区;13811110001\r\n") << Rows()
        << QString() << Rows{zhang} << QStringList() << 0;
    QTest::newRow("gb18030, tabs, a title row above the header")
        << QString("c.csv")
        << gb18030(QStringLiteral(
               "客户名单\n姓名\t地址\t手机\t单位名称\n王五\t广州市天河区\t13733330003\t天河商贸\n"
               "𠀀四\t上海\t13900000004\t\n"))
        << Rows() << QString()
        << Rows{person("王五", "广州市天河区", "13733330003", "天河商贸"),
                person("𠀀四", "上海", "13900000004")}
        << QStringList() << 0;
    // A spreadsheet program's "Unicode text": UTF-16 with BOM, tabs.
    QByteArray unicodeText("\xFF\xFE", 2);
    const QString tabbed = QStringLiteral("姓名\t地址\t手机\r\n张三\t北京市海淀区\t13811110001\r\n");
    unicodeText.append(reinterpret_cast<const char *>(tabbed.utf16()), tabbed.size() * 2);
    QTest::newRow("utf-16 with BOM, tabs")
        << QString("u.txt") << unicodeText << Rows() << QString() << Rows{zhang} << QStringList() << 0;
    QTest::newRow("quotes, separators and line breaks in fields")
        << QString("d.csv")
        << utf8("姓名,地址,手机,备注\n\"张,三\",\"北京市\n海淀区\",13811110001,\"说\"\"放门口\"\"\"\n\n王五,"
                "\"\",1,\n")
        << Rows() << QString()
        << Rows{person("张,三", "北京市\n海淀区", "13811110001", {}, {}, {}, "说\"放门口\"")}
        << QStringList{"第 4 行: 收件地址不能为空！"} << 0;
    QTest::newRow("the add panel's checks, in its order")
        << QString("e.csv")
        << utf8("姓名,地址,手机\n,,\n张三,,\n,北京,\n张三,北京,\n张三,北京市海淀区,13811110001\n") << Rows()
        << QString() << Rows{zhang}
        << QStringList{"第 3 行: 收件地址不能为空！", "第 4 行: 收件人姓名不能为空！",
                       "第 5 行: 手机号码不能为空！"}
        << 0;
    // One cell of an .xls or .xlsx holds 32,767 characters: a longer value would make every later
    // export of the book fail, so its row is skipped, naming the field.
    QTest::newRow("a value longer than a spreadsheet cell holds")
        << QString("long.csv")
        << (utf8("姓名,地址,手机\n张三,北京市海淀区,13811110001\n李四,") + QByteArray(32768, 'x') +
            utf8(",13922220002\n王五,") + QByteArray(32767, 'y') + utf8(",13933330003\n"))
        << Rows() << QString() << Rows{zhang, person("王五", QString(32767, QLatin1Char('y')), "13933330003")}
        << QStringList{"第 3 行: 收件地址有 32768 个字符，最多 32767 个（表格的一格最多容纳这么多）"} << 0;
    QTest::newRow("duplicates within the file and against the book")
        << QString("f.csv")
        << utf8("姓名,地址,手机\n张三,别处,13811110001\n李四,上海,13922220002\n李四,又一处,13922220002\n李四,"
                "上海,13922220003\n")
        << Rows{zhang} << QString()
        << Rows{person("李四", "上海", "13922220002"), person("李四", "上海", "13922220003")} << QStringList()
        << 2;
    QTest::newRow("a required column missing")
        << QString("g.csv") << utf8("姓名,地址,电话\n张三,北京,010-1\n") << Rows()
        << QStringLiteral("缺少必需的列：手机号码") << Rows() << QStringList() << 0;
    QTest::newRow("every row a duplicate")
        << QString("h.csv") << utf8("姓名,地址,手机\n张三,北京,13811110001\n") << Rows{zhang}
        << QStringLiteral("每一行都因重复或有错误而跳过") << Rows{zhang} << QStringList() << 1;
    QTest::newRow("no header: the message shows the first rows")
        << QString("i.csv") << utf8("\na,b,c\n1,2,3\n") << Rows()
        << QStringLiteral(
               "找不到列名行：前 10 行里应有 收件人姓名（或 姓名、收件人、联系人）、收件地址（或 地址）、"
               "手机号码（或 手机）等列名。前 10 行是：\n第 2 行：a、b、c\n第 3 行：1、2、3")
        << Rows() << QStringList() << 0;
    QTest::newRow("a stray quote refuses the whole file")
        << QString("q.csv")
        << utf8("姓名,地址,手机,备注\n张三,北京,13811110001,\n李四,上海,13922220002,\"放门口\n王五,广州,"
                "13733330003,\n"
                "赵六,深圳,13600000006,\n")
        << Rows() << QStringLiteral("第 3 行有一个没有配对的引号") << Rows() << QStringList() << 0;
    QTest::newRow("a stray quote after a line break inside quotes")
        << QString("q2.csv") << utf8("姓名,地址,手机\n张三,\"北京\n海淀\",13811110001\n李四,\"上海,1\n")
        << Rows() << QStringLiteral("第 3 行（文本的第 4 行）有一个没有配对的引号") << Rows() << QStringList()
        << 0;
    // Longer than a cell can be: refused, not gathered; a quote never closed is still told as such.
    QTest::newRow("a field of a million characters")
        << QString("long.csv") << utf8("姓名,地址,手机\n张三,") + QByteArray(1000001, 'x') + ",13811110001\n"
        << Rows() << QStringLiteral("第 2 行有一格的文字超过 100 万字") << Rows() << QStringList() << 0;
    QTest::newRow("a stray quote before a million characters")
        << QString("q4.csv") << utf8("姓名,地址,手机\n张三,\"") + QByteArray(1000001, 'x') + ",13811110001\n"
        << Rows() << QStringLiteral("第 2 行有一个没有配对的引号") << Rows() << QStringList() << 0;
    QTest::newRow("a quote inside a field of a column not read")
        << QString("q5.csv")
        << utf8("姓名,地址,手机,其他\n张三,北京市海淀区,13811110001,5\"号\n李四,上海,13922220002,\n")
        << Rows() << QString() << Rows{zhang, person("李四", "上海", "13922220002")} << QStringList() << 0;
    QTest::newRow("a quote inside a field is a character")
        << QString("q3.csv") << utf8("姓名,地址,手机\n张\"三,北京 5\"号,13811110001\n") << Rows() << QString()
        << Rows{person("张\"三", "北京 5\"号", "13811110001")} << QStringList() << 0;
    QTest::newRow("full-width commas")
        << QString("w.csv") << utf8("收件人，收件地址，手机号码\n张三，北京市海淀区，13811110001\n") << Rows()
        << QString() << Rows{zhang} << QStringList() << 0;
    QTest::newRow("收件人 and 联系人 name the recipient")
        << QString("n.csv") << utf8("联系人,地址,手机\n张三,北京市海淀区,13811110001\n") << Rows()
        << QString() << Rows{zhang} << QStringList() << 0;
    QTest::newRow("0 bytes") << QString("z.csv") << QByteArray() << Rows()
                             << QStringLiteral("文件是空的（0 字节）") << Rows() << QStringList() << 0;
    QTest::newRow("only blanks") << QString("b.csv") << utf8(" \r\n\r\n  ,  \n") << Rows()
                                 << QStringLiteral("文件中只有空白，没有任何内容") << Rows() << QStringList()
                                 << 0;
    QTest::newRow("a damaged zip") << QString("j.xlsx")
                                   << QByteArray("PK\x03\x04\x14\0\0\0", 8) + QByteArray(200, 'x') << Rows()
                                   << QStringLiteral("压缩数据已损坏") << Rows() << QStringList() << 0;
    // libreoffice.xlsx with bytes of its sheet's deflate data changed: once it waited for more forever.
    QTest::newRow("damaged compressed data in an .xlsx")
        << QString("damaged.xlsx")
        << readFile(QString::fromLocal8Bit(qgetenv("WAYBILL_TESTDATA")) + "/damaged.xlsx") << Rows()
        << QStringLiteral("工作表“客户”的压缩数据已损坏") << Rows() << QStringList() << 0;
    QTest::newRow("an .xlsx sheet not matching its checksum")
        << QString("crc.xlsx")
        << withWrongSheetChecksums(
               readFile(QString::fromLocal8Bit(qgetenv("WAYBILL_SHEETDATA")) + "/libreoffice.xlsx"))
        << Rows() << QStringLiteral("工作表“客户”的压缩数据已损坏") << Rows() << QStringList() << 0;
    QTest::newRow("a PDF named .xls")
        << QString("p.xls") << QByteArray("%PDF-1.4\n%\xE2\xE3\n1 0 obj\n") << Rows()
        << QStringLiteral("这是PDF 文件，不是表格") << Rows() << QStringList() << 0;
    QTest::newRow("neither workbook nor text")
        << QString("k.xls") << QByteArray("\x01\x02\0\0\x05", 5) << Rows() << QStringLiteral("既不是")
        << Rows() << QStringList() << 0;

    // Files of spreadsheet programs (made by tests/sheets/make_sheets.sh): values as the programs
    // show them, the hidden first sheet left out.
    const Rows computed{
        person("张三", "北京市海淀区中关村大街1号", "13811110004", "某公司", "010020", "0471-6543210",
               "2024-05-01"),
        person("李四", "上海市浦东新区世纪大道100号", "13922220002", "", "030000", "010-12345678",
               "1,234.50"),
        person("王五", "广州市天河区体育西路2号", "13733330003", "天河商贸", "100080", "000123", "25%"),
        person("赵六", "深圳市南山区科技园", "13600000006"),
        person("Zoë Müller", "Straße 1, Genève", "13500000005")};
    const QString testData = QString::fromLocal8Bit(qgetenv("WAYBILL_SHEETDATA")) + QLatin1Char('/');
    for (const char *name : {"libreoffice.xls", "libreoffice.xlsx", "libreoffice.ods", "gnumeric8.xls"})
        QTest::newRow(name) << QString(name) << readFile(testData + name) << Rows() << QString() << computed
                            << QStringList() << 0;
    const QString noResult = QStringLiteral("是公式，但文件中没有保存公式的结果（写这个文件的程序没有计算它）"
                                            "。请在表格软件中打开文件、保存后再导入");
    QTest::newRow("openpyxl.xlsx: formulas without results")
        << QString("openpyxl.xlsx") << readFile(testData + "openpyxl.xlsx") << Rows() << QString()
        << computed.mid(1) << QStringList{"工作表“客户”第 3 行: 联系电话、手机号码" + noResult} << 0;
    QTest::newRow("xlwt.xls: formulas without results")
        << QString("xlwt.xls") << readFile(testData + "xlwt.xls") << Rows()
        << QStringLiteral("每一行都因重复或有错误而跳过") << Rows()
        << QStringList{"第 2 行: 手机号码" + noResult, "第 3 行: 联系电话" + noResult} << 0;

    // A spreadsheet program's workbook: numbers stored as numbers, two sheets.
    QTest::newRow("numbers stored as numbers, two sheets (xlwt)")
        << QString("numbers.xls")
        << readFile(QString::fromLocal8Bit(qgetenv("WAYBILL_TESTDATA")) + "/numbers.xls") << Rows()
        << QString()
        << Rows{person("张三", "北京市海淀区中关村大街1号", "13811110001", {}, "100080", {}, "3.5"),
                person("李四", "上海市浦东新区世纪大道100号", "13922220002", {}, "200120", {}, "2024-05-01"),
                person("王五", "广州市天河区体育西路2号", "13733330003", "天河商贸")}
        << QStringList() << 0;
    // Our export with the stream's sectors out of order: the empty text is still taken out.
    QTest::newRow("our export, sectors out of order")
        << QString("scattered.xls")
        << readFile(QString::fromLocal8Bit(qgetenv("WAYBILL_TESTDATA")) + "/scattered.xls") << Rows()
        << QString() << Rows{person("张三", "地址", "13811110001", "a", "100000", "010-1")} << QStringList()
        << 0;
    // Our own export: several sheets with a header each, empty cells, empty sheets behind.
    const QStringList header = db::recipientColumns();
    QTest::newRow("our export: several sheets, empty cells")
        << QString("ours.xls")
        << workbook({{"Sheet1", Rows{header, zhang, person("", "缺名", "1")}},
                     {"Sheet2", Rows{header, person("李四", "上海", "13922220002", "", "", "", "备注")}},
                     {"Sheet3", Rows()}})
        << Rows() << QString() << Rows{zhang, person("李四", "上海", "13922220002", "", "", "", "备注")}
        << QStringList{"工作表“Sheet1”第 3 行: 收件人姓名不能为空！"} << 0;
}

void TestRecipientImport::readsFiles()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, book);
    QFETCH(QString, error);
    QFETCH(Rows, added);
    QFETCH(QStringList, invalid);
    QFETCH(int, duplicates);

    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), book);
    const QString path = folder.path() + QLatin1Char('/') + fileName;
    writeFile(path, bytes);

    db::Connection connection;
    connection.setPath(folder.databasePath());
    RecipientImport import;
    import.prepare(path, connection);

    QStringList invalidSeen;
    for (const auto &row : import.invalidRows())
        invalidSeen << row.where + QStringLiteral(": ") + row.reason;
    QCOMPARE(invalidSeen, invalid);
    QCOMPARE(int(import.duplicateRows().size()), duplicates);
    if (!error.isEmpty()) {
        QVERIFY2(import.error().contains(error), qPrintable(import.error()));
        QCOMPARE(folder.rows(QStringLiteral("inrxx")), book);
        return;
    }
    QVERIFY2(import.error().isEmpty(), qPrintable(import.error()));
    QCOMPARE(import.commit(connection), RecipientImport::Outcome::Added);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")), book + added);
}

void TestRecipientImport::roundTripOfOurExport()
{
    // More rows than one sheet holds, so the export continues on a second sheet; texts that look
    // like numbers, empty cells, Chinese and characters beyond the BMP.
    Rows rows;
    for (int i = 0; i < 66000; ++i)
        rows << QStringList{i % 3 ? QString() : QStringLiteral("公司%1").arg(i),
                            QStringLiteral("收件人%1").arg(i),
                            QStringLiteral("地址𠀀%1号").arg(i),
                            QStringLiteral("%1").arg(i % 1000, 6, 10, QLatin1Char('0')),
                            i % 7 ? QString() : QStringLiteral("010-%1").arg(i),
                            QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')),
                            i % 5 ? QString() : QStringLiteral("放门口, \"轻放\"\n谢谢")};
    DatabaseFolder source;
    source.insert(QStringLiteral("inrxx"), rows);
    db::Connection connection;
    connection.setPath(source.databasePath());
    db::Dataset dataset;
    dataset.setConnection(&connection);
    dataset.setSql(QStringLiteral("select * from inrxx"));
    dataset.open();
    const QString file = source.path() + QStringLiteral("/book.xls");
    QCOMPARE(exportDataset(dataset, file), QString());

    DatabaseFolder target;
    db::Connection into;
    into.setPath(target.databasePath());
    RecipientImport import;
    import.prepare(file, into);
    QCOMPARE(import.error(), QString());
    QCOMPARE(import.rowCount(), rows.size());
    QCOMPARE(import.commit(into), RecipientImport::Outcome::Added);
    QCOMPARE(target.rows(QStringLiteral("inrxx")), rows);
}

void TestRecipientImport::cancelledImportLeavesFileAsItWas()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {person("张三", "北京", "13811110001")});
    QByteArray csv("姓名,地址,手机,备注\n");
    for (int i = 0; i < 20000; ++i)
        csv += QStringLiteral("收件人%1,很长的地址%2,139%3,%4\n")
                   .arg(i)
                   .arg(QString(40, QChar(u'路')))
                   .arg(i)
                   .arg(i)
                   .toUtf8();
    const QString path = folder.path() + QStringLiteral("/many.csv");
    writeFile(path, csv);
    const QByteArray before = readFile(folder.databasePath());

    db::Connection connection;
    connection.setPath(folder.databasePath());
    connection.open();
    // With a small page cache SQLite would write pages into the file before the end of the
    // transaction; a rollback then restores their content, but SQLCipher encrypts them anew.
    connection.exec(QStringLiteral("PRAGMA cache_size = 10"));
    RecipientImport import;
    import.prepare(path, connection);
    QCOMPARE(import.rowCount(), 20000);
    int calls = 0;
    const auto outcome = import.commit(connection, [&](int done, int total) {
        ++calls;
        return done < total - 1000;
    });
    QCOMPARE(outcome, RecipientImport::Outcome::Cancelled);
    QVERIFY(calls > 10);
    connection.close();
    QVERIFY(readFile(folder.databasePath()) == before);
    QVERIFY(!QFile::exists(folder.databasePath() + QStringLiteral("-journal")));
}

void TestRecipientImport::hiddenSheetsAreNamed()
{
    DatabaseFolder folder;
    db::Connection connection;
    connection.setPath(folder.databasePath());
    RecipientImport import;
    import.prepare(QString::fromLocal8Bit(qgetenv("WAYBILL_SHEETDATA")) + "/libreoffice.ods", connection);
    QCOMPARE(import.hiddenSheets(), QStringList{"旧名单"});
    QCOMPARE(import.summary(),
             QStringLiteral("将导入 5 个收件人；跳过重复 0 行，有错误 0 行。\n隐藏的工作表未导入：旧名单。"));
}

void TestRecipientImport::cancelWhileReading()
{
    DatabaseFolder folder;
    QByteArray csv("姓名,地址,手机\n");
    for (int i = 0; i < 60000; ++i)
        csv += QStringLiteral("收件人%1,地址%1,139%1\n").arg(i).toUtf8();
    const QString path = folder.path() + QStringLiteral("/long.csv");
    writeFile(path, csv);
    const QByteArray before = readFile(folder.databasePath());
    db::Connection connection;
    connection.setPath(folder.databasePath());
    RecipientImport import;
    int calls = 0;
    bool inRange = true;
    import.prepare(path, connection, [&](int done, int total) {
        inRange = inRange && done >= 0 && done <= total;
    return ++calls < 2;
});
QVERIFY(inRange);
QVERIFY(import.cancelled());
QCOMPARE(calls, 2);
QCOMPARE(import.rowCount(), 0);
QCOMPARE(import.commit(connection), RecipientImport::Outcome::Failed);
connection.close();
QVERIFY(readFile(folder.databasePath()) == before);
}

void TestRecipientImport::bookChangedBeforeCommit()
{
    DatabaseFolder folder;
    const QString path = folder.path() + QStringLiteral("/two.csv");
    writeFile(path, utf8("姓名,地址,手机\n张三,北京,13811110001\n李四,上海,13922220002\n"));
    db::Connection connection;
    connection.setPath(folder.databasePath());
    RecipientImport import;
    import.prepare(path, connection);
    QCOMPARE(import.rowCount(), 2);
    // Another window adds one of them meanwhile.
    connection.exec(QStringLiteral(
        "INSERT INTO inrxx (\"收件人姓名\", \"收件地址\", \"手机号码\") VALUES ('李四', '别处', "
        "'13922220002')"));
    QCOMPARE(import.commit(connection), RecipientImport::Outcome::Failed);
    QVERIFY2(import.failure().contains("通讯录在检查之后有了改动"), qPrintable(import.failure()));
    QCOMPARE(folder.rows(QStringLiteral("inrxx")), (Rows{person("李四", "别处", "13922220002")}));
}

void TestRecipientImport::otherDesksWriteDuringAServerImport_data()
{
    QTest::addColumn<QString>("deskAdds"); // the name and mobile another desk adds meanwhile
    QTest::addColumn<bool>("added");
    QTest::newRow("a recipient of its own") << "别人,13700000000" << true;
    QTest::newRow("one being imported") << "收件人1500,13900001500" << false;
}

// No table lock on a server: another desk adds and saves while the rows go in, without waiting
// (its lock_timeout is 0.5 s), and sees none of them before the commit. A duplicate it adds
// meanwhile is still caught before the commit.
void TestRecipientImport::otherDesksWriteDuringAServerImport()
{
    WAYBILL_NEED(pgtest::serverMissing(), QStringLiteral("an import into a book on a PostgreSQL server"));
    QFETCH(QString, deskAdds);
    QFETCH(bool, added);
    QString error;
    const QString url = testsupport::serverBook(QStringLiteral("import_meanwhile"), &error);
    QVERIFY2(!url.isEmpty(), qPrintable(error));
    DatabaseFolder folder;
    const QString path = folder.path() + QStringLiteral("/many.csv");
    QByteArray csv = "姓名,地址,手机\n";
    for (int i = 1; i <= 3000; ++i)
        csv += QStringLiteral("收件人%1,北京,139%2\n").arg(i).arg(i, 8, 10, QLatin1Char('0')).toUtf8();
    writeFile(path, csv);
    pgtest::execute(url, QStringLiteral("INSERT INTO inrxx (\"收件人姓名\", \"收件地址\") VALUES ('张三', '旧址')"));

    db::Connection connection;
    connection.setPath(url);
    RecipientImport import;
    import.prepare(path, connection);
    QCOMPARE(import.rowCount(), 3000);
    const QString name = deskAdds.section(u',', 0, 0), mobile = deskAdds.section(u',', 1, 1);
    QString deskError = QStringLiteral("<not run>");
    QString seenMeanwhile;
    const auto progress = [&](int done, int) {
        if (done >= 2048 && deskError == QLatin1String("<not run>")) {
            deskError = pgtest::execute(
                url, QStringLiteral("SET lock_timeout = '500ms';"
                                    "INSERT INTO inrxx (\"收件人姓名\", \"手机号码\") VALUES ('%1', '%2');"
                                    "UPDATE inrxx SET \"收件地址\" = '新址' WHERE \"收件人姓名\" = '张三';")
                         .arg(name, mobile));
            seenMeanwhile = pgtest::queryValue(url, QStringLiteral("SELECT count(*) FROM inrxx"));
        }
        return true;
    };
    const RecipientImport::Outcome outcome = import.commit(connection, progress);
    QCOMPARE(deskError, QString());
    QCOMPARE(seenMeanwhile, QStringLiteral("2")); // 张三 and the desk's own: none of the import yet
    QCOMPARE(pgtest::queryValue(url, QStringLiteral("SELECT \"收件地址\" FROM inrxx WHERE \"收件人姓名\" = '张三'")),
             QStringLiteral("新址"));
    if (added) {
        QCOMPARE(outcome, RecipientImport::Outcome::Added);
        QCOMPARE(pgtest::queryValue(url, QStringLiteral("SELECT count(*) FROM inrxx")), QStringLiteral("3002"));
    } else {
        QCOMPARE(outcome, RecipientImport::Outcome::Failed);
        QVERIFY2(import.failure().contains(QStringLiteral("通讯录在检查之后有了改动（已有“收件人1500”13900001500）")),
                 qPrintable(import.failure()));
        QCOMPARE(pgtest::queryValue(url, QStringLiteral("SELECT count(*) FROM inrxx")), QStringLiteral("2"));
    }
}

void TestRecipientImport::waybillctl()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {person("张三", "北京", "13811110001")});
    writeFile(folder.path() + "/some.csv",
              utf8("姓名,地址,手机\n张三,北京,13811110001\n,无名,1\n李四,上海,13922220002\n"));
    writeFile(folder.path() + "/none.csv", utf8("姓名,地址,手机\n张三,北京,13811110001\n"));
    auto ctl = [&](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        QProcess p;
        p.setWorkingDirectory(folder.path());
        p.start(qEnvironmentVariable("WAYBILLCTL"), QStringList{QStringLiteral("import")} + args);
        p.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QByteArray before = readFile(folder.databasePath());
    QString out, err;
    QCOMPARE(ctl({"some.csv", "--dry-run"}, &out), 0);
    QVERIFY2(out.contains("将导入 1 个收件人；跳过重复 1 行，有错误 1 行。"), qPrintable(out));
    QVERIFY(out.contains("第 3 行：收件人姓名不能为空！"));
    QVERIFY(out.contains("重复的行（未导入）：\n  第 2 行：通讯录中已有同名同手机号码的收件人"));
    QVERIFY(readFile(folder.databasePath()) == before);

    QCOMPARE(ctl({"none.csv"}, &out, &err), 1);
    QVERIFY2(err.contains("waybillctl: 没有导入任何收件人"), qPrintable(err));
    QVERIFY(readFile(folder.databasePath()) == before);
    QCOMPARE(ctl({"missing.csv"}, &out, &err), 1);
    writeFile(folder.path() + "/stray.csv",
              utf8("姓名,地址,手机,备注\n李四,上海,13922220002,\n王五,广州,1,\"放门口\n赵六,深圳,2,\n"));
    QCOMPARE(ctl({"stray.csv"}, &out, &err), 1);
    QVERIFY2(err.contains("第 3 行有一个没有配对的引号"), qPrintable(err));
    QVERIFY(readFile(folder.databasePath()) == before);
    QCOMPARE(ctl({}), 2);

    QCOMPARE(ctl({"some.csv", "--db", folder.databasePath()}, &out), 0);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")),
             (Rows{person("张三", "北京", "13811110001"), person("李四", "上海", "13922220002")}));
}

WAYBILL_TEST_MAIN(TestRecipientImport, QCoreApplication)
#include "test_recipientimport.moc"
