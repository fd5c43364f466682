#include "addresses/Postcodes.h"

#include <QTest>

using addresses::checkPostcode;
using addresses::PostcodeCheck;

class TestPostcodes : public QObject
{
    Q_OBJECT
private slots:
    void provinceOfCode_data();
    void provinceOfCode();
    void everyProvinceHasCodes();
    void warnings_data();
    void warnings();
};

void TestPostcodes::provinceOfCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("province"); // the province's name; empty: none
    // Codes of the provinces' capitals and of a few large cities, each known for certain.
    const char *const rows[][2] = {
        {"100022", "北京市"},
        {"200000", "上海市"},
        {"300000", "天津市"},
        {"400000", "重庆市"},
        {"510000", "广东省"},
        {"518000", "广东省"},
        {"030000", "山西省"},
        {"150000", "黑龙江省"},
        {"610000", "四川省"},
        {"830000", "新疆维吾尔自治区"},
        {"010000", "内蒙古自治区"},
        {"050000", "河北省"},
        {"110000", "辽宁省"},
        {"116000", "辽宁省"},
        {"130000", "吉林省"},
        {"210000", "江苏省"},
        {"215000", "江苏省"},
        {"230000", "安徽省"},
        {"250000", "山东省"},
        {"266000", "山东省"},
        {"310000", "浙江省"},
        {"330000", "江西省"},
        {"350000", "福建省"},
        {"361000", "福建省"},
        {"410000", "湖南省"},
        {"430000", "湖北省"},
        {"450000", "河南省"},
        {"530000", "广西壮族自治区"},
        {"550000", "贵州省"},
        {"570000", "海南省"},
        {"650000", "云南省"},
        {"710000", "陕西省"},
        {"730000", "甘肃省"},
        {"750000", "宁夏回族自治区"},
        {"810000", "青海省"},
        {"850000", "西藏自治区"},
        // Hong Kong's and Macao's numbers for international mail are no domestic codes.
        {"999077", ""},
        {"999078", ""},
        {"10002", ""},
        {"1000220", ""},
        {"10002A", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
}

void TestPostcodes::provinceOfCode()
{
    QFETCH(QString, code);
    QFETCH(QString, province);
    const addresses::Divisions &d = addresses::Divisions::instance();
    const QString gb = addresses::postcodeProvince(code);
    const int index = d.find(province);
    QCOMPARE(gb, province.isEmpty() ? QString() : d.at(index).code);
}

void TestPostcodes::everyProvinceHasCodes()
{
    // 31 provinces share 59 two-digit numbers: the municipalities one each (ending in 0), most
    // provinces two, 吉林, 海南, 宁夏, 青海 and 西藏 one, 河北, 山东, 河南 and 云南 three, 四川 four.
    const addresses::Divisions &d = addresses::Divisions::instance();
    QMap<QString, int> perProvince;
    int allocated = 0;
    for (int prefix = 0; prefix < 100; ++prefix) {
        const QString gb = addresses::postcodeProvince(
            QStringLiteral("%1").arg(prefix, 2, 10, QLatin1Char('0')) + QStringLiteral("0000"));
        if (gb.isEmpty())
            continue;
        ++allocated;
        ++perProvince[gb];
    }
    QCOMPARE(allocated, 59);
    QCOMPARE(perProvince.size(), 31);
    for (int p : d.provinces()) {
        const QString &code = d.at(p).code;
        const QString name = d.at(p).name;
        int expected = 2;
        if (QStringList{"11", "12", "31", "50", "22", "46", "64", "63", "54"}.contains(code))
            expected = 1;
        else if (QStringList{"13", "37", "41", "53"}.contains(code))
            expected = 3;
        else if (code == QLatin1String("51"))
            expected = 4;
        QVERIFY2(perProvince.value(code) == expected, qPrintable(name));
    }
}

void TestPostcodes::warnings_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("warning");
    const int fine = int(PostcodeCheck::Verdict::Fine);
    const int mismatch = int(PostcodeCheck::Verdict::Mismatch);
    const int notSix = int(PostcodeCheck::Verdict::NotSixDigits);
    QTest::newRow("agrees") << "510000"
                            << "广东省广州市天河区" << fine << "";
    QTest::newRow("city only, agrees") << "518000"
                                       << "深圳市南山区" << fine << "";
    QTest::newRow("beijing code, guangzhou address")
        << "100022"
        << "广州市天河区体育西路1号" << mismatch << "邮政编码 100022 属于北京市，地址写的是广东省";
    QTest::newRow("short province") << "150000"
                                    << "四川成都武侯区" << mismatch
                                    << "邮政编码 150000 属于黑龙江省，地址写的是四川省";
    QTest::newRow("full-width digits")
        << "１０００２２"
        << "广东省广州市" << mismatch << "邮政编码 100022 属于北京市，地址写的是广东省";
    QTest::newRow("unknown prefix") << "999077"
                                    << "广东省广州市" << fine << "";
    QTest::newRow("unknown address") << "100022"
                                     << "体育西路1号" << fine << "";
    QTest::newRow("street named after a province") << "510000"
                                                   << "北京路100号" << fine << "";
    QTest::newRow("empty code") << ""
                                << "广东省广州市" << fine << "";
    QTest::newRow("five digits") << "10002"
                                 << "北京市" << notSix << "邮政编码 10002 不是六位数字";
    QTest::newRow("letters") << "10002A"
                             << "北京市" << notSix << "邮政编码 10002A 不是六位数字";
    QTest::newRow("seven digits") << "1000220"
                                  << "" << notSix << "邮政编码 1000220 不是六位数字";
    // Inner Mongolian leagues with a neighbour's digits.
    QTest::newRow("兴安盟") << "137400"
                            << "内蒙古兴安盟乌兰浩特市" << fine << "";
    QTest::newRow("阿拉善盟") << "750300"
                              << "内蒙古自治区阿拉善盟阿拉善左旗" << fine << "";
    QTest::newRow("额济纳旗") << "735400"
                              << "内蒙古阿拉善盟额济纳旗" << fine << "";
    QTest::newRow("borrowed digits, other league")
        << "750300"
        << "内蒙古自治区呼和浩特市" << mismatch
        << "邮政编码 750300 属于宁夏回族自治区，地址写的是内蒙古自治区";
    QTest::newRow("borrowed digits, wrong way round")
        << "010000"
        << "宁夏银川市" << mismatch << "邮政编码 010000 属于内蒙古自治区，地址写的是宁夏回族自治区";
}

void TestPostcodes::warnings()
{
    QFETCH(QString, code);
    QFETCH(QString, address);
    QFETCH(int, verdict);
    QFETCH(QString, warning);
    const PostcodeCheck check = checkPostcode(code, address);
    QCOMPARE(int(check.verdict), verdict);
    QCOMPARE(check.warning, warning);
}

QTEST_GUILESS_MAIN(TestPostcodes)
#include "test_postcodes.moc"
