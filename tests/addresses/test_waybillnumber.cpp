#include "addresses/WaybillNumber.h"

#include <QTest>

using addresses::checkWaybillNumber;

class TestWaybillNumber : public QObject
{
    Q_OBJECT
private slots:
    void checkDigit_data();
    void checkDigit();
    void numbers_data();
    void numbers();
};

void TestWaybillNumber::checkDigit_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<int>("check");
    // 12345678 is the serial number of the S10 standard's own example (RR 123 456 785 GB):
    // 1·8 + 2·6 + 3·4 + 4·2 + 5·3 + 6·5 + 7·9 + 8·7 = 204, 204 mod 11 = 6, 11 − 6 = 5.
    QTest::newRow("standard's example") << "12345678" << 5;
    // Remainder 0: 11 − 0 = 11, written 5.
    QTest::newRow("remainder 0") << "00000000" << 5;
    // 4·3 = 12, remainder 1: 11 − 1 = 10, written 0.
    QTest::newRow("remainder 1") << "00004000" << 0;
    // 1·8 = 8, remainder 8: 3.
    QTest::newRow("remainder 8") << "10000000" << 3;
    // 9·(8+6+4+2+3+5+9+7) = 396 = 36·11, remainder 0: 5.
    QTest::newRow("all nines") << "99999999" << 5;
    QTest::newRow("seven digits") << "1234567" << -1;
    QTest::newRow("letter") << "1234567A" << -1;
}

void TestWaybillNumber::checkDigit()
{
    QFETCH(QString, digits);
    QFETCH(int, check);
    QCOMPARE(addresses::s10CheckDigit(digits), check);
}

void TestWaybillNumber::numbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("reason");
    const QString shapes =
        QStringLiteral("快递单号应为两个字母、九位数字、两个字母（如 EA123456785CN），或 10 到 20 位数字");
    QTest::newRow("EMS") << "EA123456785CN" << true << "EA123456785CN"
                         << "";
    QTest::newRow("standard's example") << "RR123456785GB" << true << "RR123456785GB"
                                        << "";
    QTest::newRow("check digit 0") << "EE000040000CN" << true << "EE000040000CN"
                                   << "";
    QTest::newRow("check digit 5 from 11") << "EE000000005CN" << true << "EE000000005CN"
                                           << "";
    QTest::newRow("as on the label") << " ea 123 456 785 cn " << true << "EA123456785CN"
                                     << "";
    QTest::newRow("full-width") << "ＥＡ１２３４５６７８５ＣＮ" << true << "EA123456785CN"
                                << "";
    QTest::newRow("wrong check digit")
        << "EA123456784CN" << false << "EA123456784CN"
        << "快递单号 EA123456784CN 的校验位（第 11 位）应为 5，写的是 4，请核对单号";
    QTest::newRow("two digits swapped")
        << "EA213456785CN" << false << "EA213456785CN"
        << "快递单号 EA213456785CN 的校验位（第 11 位）应为 3，写的是 5，请核对单号";
    QTest::newRow("digits, 10") << "1234567890" << true << "1234567890"
                                << "";
    QTest::newRow("digits, 20") << "12345678901234567890" << true << "12345678901234567890"
                                << "";
    QTest::newRow("digits, 9") << "123456789" << false << "123456789"
                               << "纯数字的快递单号应为 10 到 20 位，这里是 9 位";
    QTest::newRow("digits, 21") << "123456789012345678901" << false << "123456789012345678901"
                                << "纯数字的快递单号应为 10 到 20 位，这里是 21 位";
    QTest::newRow("letters missing") << "E123456785CN" << false << "E123456785CN" << shapes;
    QTest::newRow("too many digits") << "EA1234567850CN" << false << "EA1234567850CN" << shapes;
    QTest::newRow("hyphen") << "EA-123456785CN" << false << "EA-123456785CN"
                            << QStringLiteral("快递单号中有不能用的字符“-”。") + shapes;
    QTest::newRow("empty") << "  " << false << ""
                           << "没有填写快递单号";
}

void TestWaybillNumber::numbers()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(QString, number);
    QFETCH(QString, reason);
    const addresses::WaybillNumberCheck check = checkWaybillNumber(typed);
    QCOMPARE(check.accepted, accepted);
    QCOMPARE(check.number, number);
    QCOMPARE(check.reason, reason);
}

QTEST_GUILESS_MAIN(TestWaybillNumber)
#include "test_waybillnumber.moc"
