#include "addresses/Postcodes.h"

namespace addresses {

namespace {

struct Allocation
{
    const char *prefixes; // the first two digits, separated by spaces
    const char *province; // GB/T 2260
};

// The national allocation: one two-digit number for each municipality (ending in 0), one to four
// for each province or autonomous region.
const Allocation kAllocations[] = {
    {"10", "11"},          // 北京
    {"30", "12"},          // 天津
    {"05 06 07", "13"},    // 河北
    {"03 04", "14"},       // 山西
    {"01 02", "15"},       // 内蒙古
    {"11 12", "21"},       // 辽宁
    {"13", "22"},          // 吉林
    {"15 16", "23"},       // 黑龙江
    {"20", "31"},          // 上海
    {"21 22", "32"},       // 江苏
    {"31 32", "33"},       // 浙江
    {"23 24", "34"},       // 安徽
    {"35 36", "35"},       // 福建
    {"33 34", "36"},       // 江西
    {"25 26 27", "37"},    // 山东
    {"45 46 47", "41"},    // 河南
    {"43 44", "42"},       // 湖北
    {"41 42", "43"},       // 湖南
    {"51 52", "44"},       // 广东
    {"53 54", "45"},       // 广西
    {"57", "46"},          // 海南
    {"40", "50"},          // 重庆
    {"61 62 63 64", "51"}, // 四川
    {"55 56", "52"},       // 贵州
    {"65 66 67", "53"},    // 云南
    {"85", "54"},          // 西藏
    {"71 72", "61"},       // 陕西
    {"73 74", "62"},       // 甘肃
    {"81", "63"},          // 青海
    {"75", "64"},          // 宁夏
    {"83 84", "65"},       // 新疆
};

// Leagues of Inner Mongolia served from a neighbour's mail centre, whose codes carry that
// neighbour's digits: 兴安盟 (乌兰浩特 137400), 呼伦贝尔市 (扎兰屯 162650), 阿拉善盟 (阿拉善左旗
// 750300, 额济纳旗 735400).
struct Borrowed
{
    const char *province;
    const char *city;
    const char *prefixes;
};
const Borrowed kBorrowed[] = {
    {"15", "兴安盟", "13"},
    {"15", "呼伦贝尔市", "16"},
    {"15", "阿拉善盟", "73 75"},
};

bool sixDigits(const QString &code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// A code with the neighbour's digits that a city of the address's province uses: fine when the
// address names that city, or names no city at all.
bool borrowedPrefix(const Divisions &divisions, const AddressStart &start, const QString &prefix)
{
    const Division &province = divisions.at(divisions.provinceOf(start.divisions.front()));
    QString city;
    for (int i : start.divisions)
        if (divisions.at(i).parent >= 0 && divisions.at(divisions.at(i).parent).parent < 0)
            city = divisions.at(i).name;
    for (const Borrowed &b : kBorrowed) {
        if (province.code != QLatin1String(b.province) ||
            !QString::fromLatin1(b.prefixes).split(QLatin1Char(' ')).contains(prefix))
            continue;
        if (city.isEmpty() || city == QString::fromUtf8(b.city))
            return true;
    }
    return false;
}

} // namespace

QString postcodeProvince(const QString &postcode)
{
    const QString code = postcode.trimmed();
    if (!sixDigits(code))
        return {};
    const QString prefix = code.left(2);
    for (const Allocation &a : kAllocations)
        if (QString::fromLatin1(a.prefixes).split(QLatin1Char(' ')).contains(prefix))
            return QString::fromLatin1(a.province);
    return {};
}

PostcodeCheck checkPostcode(const QString &postcode, const QString &address, const Divisions &divisions)
{
    PostcodeCheck check;
    // Full-width digits from a Chinese input method are the same digits.
    const QString code = postcode.normalized(QString::NormalizationForm_KC).trimmed();
    if (code.isEmpty())
        return check;
    if (!sixDigits(code)) {
        check.verdict = PostcodeCheck::Verdict::NotSixDigits;
        check.warning = QStringLiteral("邮政编码 %1 不是六位数字").arg(postcode.trimmed());
        return check;
    }
    const QString codeProvince = postcodeProvince(code);
    const AddressStart start = divisions.readStart(address);
    if (codeProvince.isEmpty() || start.divisions.empty())
        return check;
    const Division &written = divisions.at(divisions.provinceOf(start.divisions.front()));
    if (written.code == codeProvince || borrowedPrefix(divisions, start, code.left(2)))
        return check;
    int owner = -1;
    for (int p : divisions.provinces())
        if (divisions.at(p).code == codeProvince)
            owner = p;
    if (owner < 0)
        return check;
    check.verdict = PostcodeCheck::Verdict::Mismatch;
    check.warning =
        QStringLiteral("邮政编码 %1 属于%2，地址写的是%3").arg(code, divisions.at(owner).name, written.name);
    return check;
}

} // namespace addresses
