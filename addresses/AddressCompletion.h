#pragma once

// Completion of an address as it is typed: the divisions that may come next, province, then city,
// then district, matched by the start of their names.

#include "addresses/Divisions.h"

#include <vector>

namespace addresses {

struct AddressCandidate
{
    QString name; // the division's full name, as offered: 广州市
    QString text; // the whole address once it is chosen: 广东省广州市
};

class AddressCompletion
{
public:
    explicit AddressCompletion(const Divisions &divisions = Divisions::instance()) : m_divisions(divisions) {}

    // The divisions that can follow what is typed: at the start the provinces (and the cities)
    // whose names begin with it (广东 → 广东省, 广州 → 广州市); after a division its parts whose
    // names begin with what follows it, all of them when nothing does (广东省 → 广州市, 韶关市, ...).
    // None for an empty text, after a district, or once the text goes on with a street.
    std::vector<AddressCandidate> candidates(const QString &typed) const;

private:
    const Divisions &m_divisions;
};

} // namespace addresses
