#pragma once

// China's administrative divisions down to districts (provinces, cities, districts), compiled in
// from data/divisions.tsv, and how an address is read against them: which divisions it starts
// with, full names or short forms (广东省 or 广东, 广州市 or 广州). Plain data, no windows.

#include <QString>
#include <QStringList>

#include <vector>

namespace addresses {

struct Division
{
    QString code;      // GB/T 2260: 2 digits for a province, 4 for a city, 6 for a district
    QString name;      // the full name: 广东省, 广州市, 天河区
    QString shortName; // without 省, 市, 自治区 and the like; equal to name when nothing is cut
    int parent = -1;   // index of the parent division, -1 for a province
    std::vector<int> children;
};

// The start of an address read as divisions: 广东省广州市天河区体育西路 is 广东省, 广州市, 天河区,
// then the rest. An address may also start with a city or a municipality's district (广州市……).
struct AddressStart
{
    std::vector<int> divisions; // from the highest named, each the parent of the next
    int length = 0;             // characters of the address those names take
};

class Divisions
{
public:
    // The compiled-in list, read once.
    static const Divisions &instance();
    // A list from TSV text (code, name, parent code a line; lines starting with # skipped).
    static Divisions fromTsv(const QString &text);

    int size() const { return int(m_divisions.size()); }
    const Division &at(int index) const { return m_divisions.at(size_t(index)); }
    const std::vector<int> &provinces() const { return m_provinces; }
    // What an address may start with instead of a province: the divisions directly under the
    // provinces, but not the municipalities' districts (朝阳区 alone may be in 北京 or in 长春).
    const std::vector<int> &topCities() const { return m_topCities; }
    // The province a division lies in (itself for a province).
    int provinceOf(int index) const;
    // The division with this full name directly under parent (-1: a province), or -1.
    int find(const QString &name, int parent = -1) const;

    // Which divisions the address starts with. A short form counts only when more follows it, and
    // not when that is a street's name (北京路 is no 北京市) or another division's ending (朝阳区 is
    // not 朝阳市). Names of the same length that fit several divisions name none of them.
    AddressStart readStart(const QString &address) const;
    // The province the address names at its start (directly, or through a city or district it
    // starts with), or -1 when it names none that can be told.
    int provinceOfAddress(const QString &address) const;

    // The short form of a division's name: 广东省 → 广东, 内蒙古自治区 → 内蒙古, 延边朝鲜族自治州 → 延边,
    // 天河区 → 天河; a name of two characters stays whole.
    static QString shortForm(const QString &name);

private:
    // The children of parent (-1: the provinces, -2: topCities()) whose name or short form is at
    // address[from]; the longest such, by characters; several when they are equally long.
    std::vector<int> namedAt(const QString &address, int from, int parent, int &length) const;
    const std::vector<int> &childrenOf(int parent) const;

    std::vector<Division> m_divisions;
    std::vector<int> m_provinces;
    std::vector<int> m_topCities;
};

} // namespace addresses
