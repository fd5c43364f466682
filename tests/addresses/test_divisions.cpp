#include "addresses/AddressCompletion.h"
#include "addresses/Divisions.h"

#include <QTest>

using addresses::AddressCompletion;
using addresses::Divisions;

class TestDivisions : public QObject
{
    Q_OBJECT
private slots:
    void compiledInListIsWhole();
    void shortForms_data();
    void shortForms();
    void provinceOfAddress_data();
    void provinceOfAddress();
    void candidates_data();
    void candidates();
};

void TestDivisions::compiledInListIsWhole()
{
    const Divisions &d = Divisions::instance();
    QCOMPARE(int(d.provinces().size()), 31);
    const int guangdong = d.find(QStringLiteral("广东省"));
    QVERIFY(guangdong >= 0);
    QCOMPARE(d.at(guangdong).code, QStringLiteral("44"));
    QCOMPARE(int(d.at(guangdong).children.size()), 21);
    // The statistical placeholders are not divisions of an address.
    for (int i = 0; i < d.size(); ++i) {
        QVERIFY2(d.at(i).name != QStringLiteral("市辖区") &&
                     !d.at(i).name.contains(QStringLiteral("直辖县级")),
                 qPrintable(d.at(i).code));
        QVERIFY(d.at(i).parent < 0 || d.at(i).name != d.at(d.at(i).parent).name);
    }
}

void TestDivisions::shortForms_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shortName");
    const char *const rows[][2] = {
        {"广东省", "广东"},
        {"北京市", "北京"},
        {"内蒙古自治区", "内蒙古"},
        {"广西壮族自治区", "广西"},
        {"新疆维吾尔自治区", "新疆"},
        {"宁夏回族自治区", "宁夏"},
        {"西藏自治区", "西藏"},
        {"广州市", "广州"},
        {"延边朝鲜族自治州", "延边"},
        {"湘西土家族苗族自治州", "湘西"},
        {"博尔塔拉蒙古自治州", "博尔塔拉"},
        {"大理白族自治州", "大理"},
        {"兴安盟", "兴安"},
        {"神农架林区", "神农架"},
        {"天河区", "天河"},
        {"城区", "城区"},
        {"隆林各族自治县", "隆林"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
}

void TestDivisions::shortForms()
{
    QFETCH(QString, name);
    QFETCH(QString, shortName);
    QCOMPARE(Divisions::shortForm(name), shortName);
}

void TestDivisions::provinceOfAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("province"); // empty: none can be told
    const char *const rows[][2] = {
        {"广东省广州市天河区体育西路1号", "广东省"},
        {"广东广州天河区体育西路", "广东省"},
        {"广州市天河区体育西路", "广东省"},
        {"深圳南山区科技园", "广东省"},
        {"北京市朝阳区建国路", "北京市"},
        {"北京朝阳区建国路", "北京市"},
        {"  上海市 浦东新区", "上海市"},
        {"中国浙江省杭州市西湖区", "浙江省"},
        {"内蒙古呼和浩特市", "内蒙古自治区"},
        {"新疆乌鲁木齐市天山区", "新疆维吾尔自治区"},
        {"吉林市船营区", "吉林省"},
        {"延边州延吉市", "吉林省"},
        {"仙桃市", "湖北省"},
        // 海南藏族自治州 is in 青海: the longer name wins over 海南.
        {"海南藏族自治州共和县", "青海省"},
        {"海南省海口市", "海南省"},
        // A street named after a place is no division.
        {"北京路100号", ""},
        {"中山北路8号", ""},
        // A municipality's district alone: 朝阳区 is in 北京 and in 长春.
        {"朝阳区建国路", ""},
        {"体育西路1号", ""},
        {"", ""},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromUtf8(row[0]) << QString::fromUtf8(row[1]);
}

void TestDivisions::provinceOfAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, province);
    const Divisions &d = Divisions::instance();
    const int found = d.provinceOfAddress(address);
    QCOMPARE(found < 0 ? QString() : d.at(found).name, province);
}

void TestDivisions::candidates_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("count");        // -1: not checked
    QTest::addColumn<QStringList>("some"); // "name|text" pairs that must be among them, in this order
    QTest::addColumn<QStringList>("absent");
    auto pairs = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *p : list)
            out << QString::fromUtf8(p);
        return out;
    };
    QTest::newRow("nothing typed") << QString() << 0 << QStringList() << QStringList();
    QTest::newRow("short province") << QStringLiteral("广东") << 1 << pairs({"广东省|广东省"})
                                    << QStringList();
    QTest::newRow("first character") << QStringLiteral("广") << -1
                                     << pairs({"广东省|广东省", "广西壮族自治区|广西壮族自治区",
                                               "广州市|广州市"})
                                     << QStringList();
    QTest::newRow("city without province")
        << QStringLiteral("广州") << 1 << pairs({"广州市|广州市"}) << QStringList();
    QTest::newRow("inner mongolia") << QStringLiteral("内蒙") << 1 << pairs({"内蒙古自治区|内蒙古自治区"})
                                    << QStringList();
    QTest::newRow("province typed") << QStringLiteral("广东省") << 21
                                    << pairs({"广州市|广东省广州市", "深圳市|广东省深圳市",
                                              "东莞市|广东省东莞市"})
                                    << QStringList();
    QTest::newRow("city begun") << QStringLiteral("广东省广州") << 1 << pairs({"广州市|广东省广州市"})
                                << QStringList();
    QTest::newRow("short province, city begun")
        << QStringLiteral("广东广") << -1 << pairs({"广州市|广东广州市"}) << QStringList();
    QTest::newRow("space between") << QStringLiteral("广东省 广") << -1 << pairs({"广州市|广东省 广州市"})
                                   << QStringList();
    QTest::newRow("city typed") << QStringLiteral("广东省广州市") << 11
                                << pairs({"荔湾区|广东省广州市荔湾区", "天河区|广东省广州市天河区"})
                                << QStringList();
    QTest::newRow("district begun") << QStringLiteral("广东省广州市天") << 1
                                    << pairs({"天河区|广东省广州市天河区"}) << QStringList();
    QTest::newRow("city alone typed")
        << QStringLiteral("广州市") << 11 << pairs({"天河区|广州市天河区"}) << QStringList();
    QTest::newRow("after the district")
        << QStringLiteral("广东省广州市天河区") << 0 << QStringList() << QStringList();
    QTest::newRow("street") << QStringLiteral("广东省广州市天河区体育西路") << 0 << QStringList()
                            << QStringList();
    QTest::newRow("not a division") << QStringLiteral("体育西路") << 0 << QStringList() << QStringList();
    QTest::newRow("city without districts")
        << QStringLiteral("广东省东莞市") << 0 << QStringList() << QStringList();
    QTest::newRow("municipality") << QStringLiteral("北京市") << 16 << pairs({"东城区|北京市东城区"})
                                  << pairs({"市辖区"});
    QTest::newRow("county-level city under the province")
        << QStringLiteral("湖北省") << -1 << pairs({"武汉市|湖北省武汉市", "仙桃市|湖北省仙桃市"})
        << pairs({"省直辖县级行政区划"});
}

void TestDivisions::candidates()
{
    QFETCH(QString, typed);
    QFETCH(int, count);
    QFETCH(QStringList, some);
    QFETCH(QStringList, absent);
    const std::vector<addresses::AddressCandidate> found = AddressCompletion().candidates(typed);
    QStringList got;
    for (const addresses::AddressCandidate &c : found)
        got << c.name + QLatin1Char('|') + c.text;
    if (count >= 0)
        QCOMPARE(int(found.size()), count);
    int last = -1;
    for (const QString &pair : some) {
        const int at = int(got.indexOf(pair));
        QVERIFY2(at > last, qPrintable(pair + QStringLiteral(" in ") + got.join(QLatin1Char(' '))));
        last = at;
    }
    for (const QString &name : absent)
        for (const addresses::AddressCandidate &c : found)
            QVERIFY(c.name != name);
}

QTEST_GUILESS_MAIN(TestDivisions)
#include "test_divisions.moc"
