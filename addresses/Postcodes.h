#pragma once

// Whether a recipient's postal code fits the province the address names. The first two digits of
// a six-digit postal code were allocated to one province (10 北京, 51 and 52 广东, ...).

#include "addresses/Divisions.h"

#include <QString>

namespace addresses {

// The GB/T 2260 code of the province a postal code's first two digits belong to ("11" for
// 100022), or an empty text when they belong to none (Hong Kong's 999077, an unused prefix).
QString postcodeProvince(const QString &postcode);

struct PostcodeCheck
{
    enum class Verdict { Fine, NotSixDigits, Mismatch };
    Verdict verdict = Verdict::Fine;
    // For the clerk, empty when fine: "邮政编码 100022 属于北京市，地址写的是广东省".
    QString warning;
    bool fine() const { return verdict == Verdict::Fine; }
};

// An empty code is fine (the field is not required). So is a code or an address whose province
// cannot be told: only a certain disagreement is reported.
PostcodeCheck checkPostcode(const QString &postcode, const QString &address,
                            const Divisions &divisions = Divisions::instance());

} // namespace addresses
