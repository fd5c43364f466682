#include "addresses/Divisions.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>

// The resource lives in a static library: registered by name before the first read.
static void registerDivisionsResource()
{
    Q_INIT_RESOURCE(divisions);
}

namespace addresses {

namespace {

// The nationalities of autonomous regions, prefectures, counties and banners, cut from their
// names' ends for the short form (湘西土家族苗族自治州 → 湘西). One-character names only with 族.
const char *const kNationalities[] = {
    "蒙古",   "回",       "藏",     "维吾尔", "苗",   "彝",     "壮",   "布依",     "朝鲜",   "满",
    "侗",     "瑶",       "白",     "土家",   "哈尼", "哈萨克", "傣",   "黎",       "傈僳",   "佤",
    "畲",     "高山",     "拉祜",   "水",     "东乡", "纳西",   "景颇", "柯尔克孜", "土",     "达斡尔",
    "仫佬",   "羌",       "布朗",   "撒拉",   "毛南", "仡佬",   "锡伯", "阿昌",     "普米",   "塔吉克",
    "怒",     "乌孜别克", "俄罗斯", "鄂温克", "德昂", "保安",   "裕固", "京",       "塔塔尔", "独龙",
    "鄂伦春", "赫哲",     "门巴",   "珞巴",   "基诺", "各"};

// The municipalities' districts are named without their city only in addresses that are
// ambiguous anyway (朝阳区 is in 北京 and in 长春): an address is not read as starting with one.
bool isMunicipality(const QString &code)
{
    return code == QLatin1String("11") || code == QLatin1String("12") || code == QLatin1String("31") ||
           code == QLatin1String("50");
}

// What may not follow a short form: the start of a street's name (北京路, 中山北路, 南京东路), or
// the ending of another division's name (朝阳区 is not 朝阳市). 州 may: 延边州 is 延边朝鲜族自治州.
bool shortFormEndsEarly(const QString &address, int at)
{
    static const QRegularExpression after(QStringLiteral("[东西南北中]?(路|街|大街|大道|巷)|[省市区县旗盟]"));
    return after
        .match(address, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
        .hasMatch();
}

int skipSpaces(const QString &text, int at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at;
}

} // namespace

QString Divisions::shortForm(const QString &name)
{
    QString s = name;
    for (const char *autonomous : {"特别行政区", "自治区", "自治州", "自治县", "自治旗"}) {
        const QString suffix = QString::fromUtf8(autonomous);
        if (!s.endsWith(suffix) || s.size() - suffix.size() < 2)
            continue;
        s.chop(suffix.size());
        for (bool cut = true; cut;) {
            cut = false;
            for (const char *nationality : kNationalities) {
                const QString n = QString::fromUtf8(nationality);
                for (const QString &form : {n + QStringLiteral("族"), n.size() >= 2 ? n : QString()}) {
                    if (!form.isEmpty() && s.endsWith(form) && s.size() - form.size() >= 2) {
                        s.chop(form.size());
                        cut = true;
                    }
                }
            }
        }
        return s;
    }
    for (const char *plain : {"地区", "林区", "特区", "新区", "省", "市", "区", "县", "旗", "盟"}) {
        const QString suffix = QString::fromUtf8(plain);
        if (s.endsWith(suffix) && s.size() - suffix.size() >= 2)
            return s.chopped(suffix.size());
    }
    return s;
}

Divisions Divisions::fromTsv(const QString &text)
{
    Divisions d;
    QHash<QString, int> byCode;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (cells.size() < 3 || cells.at(1).isEmpty())
            continue;
        Division division;
        division.code = cells.at(0);
        division.name = cells.at(1);
        division.shortName = shortForm(division.name);
        // Parents come first in the file; a line whose parent is unknown is left out.
        if (!cells.at(2).isEmpty()) {
            const auto parent = byCode.constFind(cells.at(2));
            if (parent == byCode.constEnd())
                continue;
            division.parent = *parent;
        }
        const int index = int(d.m_divisions.size());
        byCode.insert(division.code, index);
        if (division.parent < 0) {
            d.m_provinces.push_back(index);
        } else {
            d.m_divisions[size_t(division.parent)].children.push_back(index);
            const Division &parent = d.m_divisions[size_t(division.parent)];
            if (parent.parent < 0 && !isMunicipality(parent.code))
                d.m_topCities.push_back(index);
        }
        d.m_divisions.push_back(std::move(division));
    }
    return d;
}

const Divisions &Divisions::instance()
{
    static const Divisions divisions = [] {
        registerDivisionsResource();
        QFile file(QStringLiteral(":/addresses/divisions.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return Divisions();
        return fromTsv(QString::fromUtf8(file.readAll()));
    }();
    return divisions;
}

int Divisions::provinceOf(int index) const
{
    while (index >= 0 && at(index).parent >= 0)
        index = at(index).parent;
    return index;
}

const std::vector<int> &Divisions::childrenOf(int parent) const
{
    return parent < 0 ? m_provinces : at(parent).children;
}

int Divisions::find(const QString &name, int parent) const
{
    for (int child : childrenOf(parent))
        if (at(child).name == name)
            return child;
    return -1;
}

std::vector<int> Divisions::namedAt(const QString &address, int from, int parent, int &length) const
{
    const std::vector<int> &among = parent == -2 ? m_topCities : childrenOf(parent);
    std::vector<int> found;
    length = 0;
    const QStringView rest = QStringView(address).mid(from);
    for (int i : among) {
        const Division &d = at(i);
        int matched = 0;
        if (rest.startsWith(d.name))
            matched = int(d.name.size());
        else if (d.shortName != d.name && rest.startsWith(d.shortName) && rest.size() > d.shortName.size() &&
                 !shortFormEndsEarly(address, from + int(d.shortName.size())))
            matched = int(d.shortName.size());
        if (matched == 0 || matched < length)
            continue;
        if (matched > length)
            found.clear();
        length = matched;
        found.push_back(i);
    }
    return found;
}

AddressStart Divisions::readStart(const QString &address) const
{
    AddressStart start;
    int at = skipSpaces(address, 0);
    const QString country = QStringLiteral("中国");
    if (QStringView(address).mid(at).startsWith(country))
        at = skipSpaces(address, at + int(country.size()));
    start.length = at;

    // A province, or else a city (the longer name wins: 海南藏族自治州 is in 青海, not 海南).
    int provinceLength = 0, cityLength = 0;
    std::vector<int> named = namedAt(address, at, -1, provinceLength);
    const std::vector<int> cities = namedAt(address, at, -2, cityLength);
    int length = provinceLength;
    if (cityLength > provinceLength) {
        named = cities;
        length = cityLength;
    }
    while (named.size() == 1) {
        start.divisions.push_back(named.front());
        at = skipSpaces(address, at + length);
        start.length = at;
        named = namedAt(address, at, named.front(), length);
    }
    return start;
}

int Divisions::provinceOfAddress(const QString &address) const
{
    const AddressStart start = readStart(address);
    return start.divisions.empty() ? -1 : provinceOf(start.divisions.front());
}

} // namespace addresses
