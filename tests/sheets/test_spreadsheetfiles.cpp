// Spreadsheet files as other programs save them, read cell by cell: formulas by their saved
// result, number formats (000000, @, grouping, percent, dates), merged cells, hidden and several
// sheets, in .xls (BIFF8 and BIFF5), .xlsx and .ods. The fixtures and the script that made them
// are in this folder.

#include "sheetdump.h"
#include "sheets/NumberFormat.h"
#include "sheets/SpreadsheetFile.h"

#include <QTest>

namespace {

// The workbook of make_sheets.py as LibreOffice and Gnumeric save it.
const char *kComputed = R"(sheet 旧名单 (hidden)
sheet 客户
sheet 新客户
== 客户
1: 客户通讯录
2: 收件人 | 地址 | 手机 | 电话 | 邮编 | 单位 | 备注
3: 张三 | 北京市海淀区中关村大街1号 | 13811110004 | 0471-6543210 | 010020 | 某公司 | 2024-05-01
4: 李四 | 上海市浦东新区世纪大道100号 | 13922220002 | 010-12345678 | 030000 |  | 1,234.50
5: 王五 | 广州市天河区体育西路2号 | 13733330003 | 000123 | 100080 | 天河商贸 | 25%
== 新客户
1: 收件人姓名 | 收件地址 | 手机号码
2: 赵六 | 深圳市南山区科技园 | 13600000006
3: Zoë Müller | Straße 1, Genève | 13500000005
)";

} // namespace

class TestSpreadsheetFiles : public QObject
{
    Q_OBJECT

private slots:
    void readsAsShown_data();
    void readsAsShown();
    void numberFormats_data();
    void numberFormats();
};

void TestSpreadsheetFiles::readsAsShown_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");

    const QString computed = QString::fromUtf8(kComputed);
    QTest::newRow("LibreOffice .xls") << "libreoffice.xls" << computed;
    QTest::newRow("LibreOffice .xlsx") << "libreoffice.xlsx" << computed;
    QTest::newRow("LibreOffice .ods") << "libreoffice.ods" << computed;
    QTest::newRow("Gnumeric .xls (BIFF8)") << "gnumeric8.xls" << computed;
    // The same workbooks in compound files of version 4 (4096-byte sectors): LibreOffice's
    // streams all in the mini stream, Gnumeric's workbook in sectors of its own.
    QTest::newRow("LibreOffice .xls, version 4 container") << "hostile/version4_libreoffice.xls" << computed;
    QTest::newRow("Gnumeric .xls, version 4 container") << "hostile/version4_gnumeric8.xls" << computed;
    // Rows written out of order come in order.
    QTest::newRow(".xls rows out of order") << "hostile/rows_out_of_order.xls"
                                            << QStringLiteral("sheet 客户\n== 客户\n"
                                                              "1: 收件人姓名 | 收件地址 | 手机号码\n"
                                                              "2: 张三 | 北京 | 13811110001 | 1 | 2\n"
                                                              "3: 李四 | 上海 | 13922220002\n");
    // Gnumeric's Excel 95 file is in code page 1252: Chinese became question marks there.
    QString latin;
    for (const QChar c : computed)
        latin += c.unicode() > 0xFF ? QChar(u'?') : c;
    QTest::newRow("Gnumeric .xls (BIFF5)") << "gnumeric5.xls" << latin;
    // openpyxl and xlwt compute nothing: their formulas have no result.
    QString uncomputed = computed;
    uncomputed.replace(QStringLiteral("3: 张三 | 北京市海淀区中关村大街1号 | 13811110004 | 0471-6543210 |"),
                       QStringLiteral("3: 张三 | 北京市海淀区中关村大街1号 |  |  |"));
    uncomputed.replace(QStringLiteral("2024-05-01\n"),
                       QStringLiteral("2024-05-01 [no result in column 3] [no result in column 4]\n"));
    QTest::newRow("openpyxl .xlsx") << "openpyxl.xlsx" << uncomputed;
    // Errors and logical values read as the .xls reader gives them (made by make_values.py).
    const QString values = QStringLiteral("sheet Sheet1\n== Sheet1\n1: 错误 | #N/A\n2: 除以零 | #DIV/0!\n"
                                          "3: 逻辑值 | TRUE\n4: 公式的逻辑值 | TRUE\n5: 假 | FALSE\n"
                                          "6: 大数 | 100000000000000000000\n");
    QTest::newRow("errors and logical values, .ods") << "values.ods" << values;
    QTest::newRow("errors and logical values, .xlsx") << "values.xlsx" << values;
    QTest::newRow("xlwt .xls") << "xlwt.xls"
                               << QStringLiteral("sheet 客户\nsheet 旧名单 (hidden)\n== 客户\n"
                                                 "1: 收件人 | 地址 | 手机 | 电话 | 邮编 | 单位 | 备注\n"
                                                 "2: 张三 | 北京市海淀区 |  |  | 010020 |  | 2024-05-01 "
                                                 "[no result in column 3]\n"
                                                 "3: 李四 | 上海市 | 13922220002 [no result in column 4]\n");
}

void TestSpreadsheetFiles::readsAsShown()
{
    QFETCH(QString, file);
    QFETCH(QString, expected);
    sheetstest::Dump dump;
    const SpreadsheetRead read =
        readSpreadsheet(qEnvironmentVariable("WAYBILL_TESTDATA") + QLatin1Char('/') + file, dump,
                        sheetstest::noHeaders, sheetstest::fileFailure);
    QCOMPARE(read.error, QString());
    QCOMPARE(dump.text, expected);
}

void TestSpreadsheetFiles::numberFormats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("date1904");
    QTest::addColumn<QString>("shown");

    QTest::newRow("General, a mobile") << "General" << 13811110004.0 << false << "13811110004";
    QTest::newRow("General, no exponent") << "General" << 1e20 << false << "100000000000000000000";
    QTest::newRow("General, 15 digits") << "General" << 0.1 + 0.2 << false << "0.3";
    QTest::newRow("General, negative") << "General" << -3.5 << false << "-3.5";
    // 15 significant digits, as spreadsheet programs keep and show them: an 18-digit number
    // (an ID card number typed as a number) ends in zeros, not in the double's digits (…680).
    QTest::newRow("General, 18 digits") << "General" << 123456789012345678.0 << false << "123456789012346000";
    QTest::newRow("General, 16 digits") << "General" << 1234567890123456.0 << false << "1234567890123460";
    QTest::newRow("General, 15 digits exact") << "General" << 999999999999999.0 << false << "999999999999999";
    QTest::newRow("General, 17 significant decimals") << "General" << 1234.5678901234567 << false
                                                       << "1234.56789012346";
    QTest::newRow("0, 18 digits") << "0" << 123456789012345678.0 << false << "123456789012346000";
    QTest::newRow("text format, 18 digits") << "@" << 123456789012345678.0 << false << "123456789012346000";
    QTest::newRow("postcode") << "000000" << 10020.0 << false << "010020";
    QTest::newRow("postcode, longer number") << "000000" << 1234567.0 << false << "1234567";
    QTest::newRow("text format") << "@" << 123.0 << false << "123";
    QTest::newRow("phone pattern") << "000-0000-0000" << 13811110004.0 << false << "138-1111-0004";
    QTest::newRow("decimals") << "0.00" << 2.005 << false << "2.01";
    QTest::newRow("optional decimals") << "#.##" << 3.1 << false << "3.1";
    QTest::newRow("grouping") << "#,##0" << 1234567.0 << false << "1,234,567";
    QTest::newRow("grouping, small") << "#,##0.00" << 5.0 << false << "5.00";
    QTest::newRow("thousands") << "0.0," << 12345.0 << false << "12.3";
    QTest::newRow("percent") << "0.0%" << 0.125 << false << "12.5%";
    QTest::newRow("scientific") << "0.00E+00" << 12345.0 << false << "1.23E+04";
    QTest::newRow("negative section") << "#,##0.00;(#,##0.00)" << -5.0 << false << "(5.00)";
    QTest::newRow("zero section") << "0;-0;\"-\"" << 0.0 << false << "-";
    QTest::newRow("currency and literal") << "[$¥-804]#,##0.00\"元\"" << 12.0 << false << "¥12.00元";
    QTest::newRow("colour") << "[Red]0" << 7.0 << false << "7";
    QTest::newRow("date, Chinese") << "yyyy\"年\"m\"月\"d\"日\"" << 45413.0 << false << "2024-05-01";
    QTest::newRow("date, month first") << "m/d/yy" << 45413.0 << false << "2024-05-01";
    QTest::newRow("date, 1904") << "yyyy-mm-dd" << 43951.0 << true << "2024-05-01";
    QTest::newRow("date before March 1900") << "yyyy-mm-dd" << 59.0 << false << "1900-02-28";
    QTest::newRow("date and time") << "yyyy-mm-dd hh:mm" << 45413.75 << false << "2024-05-01 18:00:00";
    QTest::newRow("time") << "h:mm" << 0.5 << false << "12:00";
    QTest::newRow("minutes, not months") << "h\"时\"mm\"分\"ss\"秒\"" << 0.25 << false << "06:00:00";
    // Elapsed times count on past a day, as the spreadsheet programs show them.
    QTest::newRow("elapsed hours") << "[h]:mm:ss" << 1.5 << false << "36:00:00";
    QTest::newRow("elapsed hours, two digits") << "[hh]:mm:ss" << 1.5 << false << "36:00:00";
    QTest::newRow("elapsed hours under ten") << "[h]:mm:ss" << 0.25 << false << "6:00:00";
    QTest::newRow("elapsed hours under ten, two digits") << "[hh]:mm" << 0.25 << false << "06:00";
    QTest::newRow("elapsed hours, built-in 46") << sheets::builtInFormat(46) << 2.0 + 1.0 / 24 + 1.0 / 1440
                                                << false << "49:01:00";
    QTest::newRow("elapsed minutes") << "[mm]:ss" << 1.5 << false << "2160:00";
    QTest::newRow("elapsed minutes, one digit") << "[m]:ss" << 65.0 / 86400 << false << "1:05";
    QTest::newRow("elapsed seconds") << "[ss]" << 1.5 << false << "129600";
    QTest::newRow("elapsed, tenths of a second") << "[h]:mm:ss.0" << 1.0 + 1.2 / 86400 << false
                                                 << "24:00:01.2";
    QTest::newRow("elapsed, with words") << "[h]\"小时\"mm\"分\"" << 1.5 << false << "36小时00分";
    QTest::newRow("elapsed, negative") << "[h]:mm:ss" << -0.5 << false << "-0.5";
    QTest::newRow("built-in 14") << sheets::builtInFormat(14) << 45413.0 << false << "2024-05-01";
    QTest::newRow("built-in 31 (Chinese)") << sheets::builtInFormat(31) << 45413.0 << false << "2024-05-01";
    QTest::newRow("fraction falls back") << "# ?/?" << 1.5 << false << "1.5";
}

void TestSpreadsheetFiles::numberFormats()
{
    QFETCH(QString, code);
    QFETCH(double, value);
    QFETCH(bool, date1904);
    QFETCH(QString, shown);
    QCOMPARE(sheets::NumberFormat(code).format(value, date1904), shown);
}

QTEST_GUILESS_MAIN(TestSpreadsheetFiles)
#include "test_spreadsheetfiles.moc"
