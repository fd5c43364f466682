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
    {"10", "11"},          {"30", "12"},          {"05 06 07", "13"}, {"03 04", "14"},
    {"01 02", "15"},       {"11 12", "21"},       {"13", "22"},       {"15 16", "23"},
    {"20", "31"},          {"21 22", "32"},       {"31 32", "33"},    {"23 24", "34"},
    {"35 36", "35"},       {"33 34", "36"},       {"25 26 27", "37"}, {"45 46 47", "41"},
    {"43 44", "42"},       {"41 42", "43"},       {"51 52", "44"},    {"53 54", "45"},
    {"57", "46"},          {"40", "50"},          {"61 62 63 64", "51"}, {"55 56", "52"},
    {"65 66 67", "53"},    {"85", "54"},          {"71 72", "61"},    {"73 74", "62"},
    {"81", "63"},          {"75", "64"},          {"83 84", "65"},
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
