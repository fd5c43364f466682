#pragma once

// Waybill numbers as a clerk types them: international S10 numbers (EMS: EA123456785CN, two
// letters, eight digits, a check digit, two letters) with their check digit, or a carrier's number
// of 10 to 20 digits, taken as typed.

#include <QString>

namespace addresses {

// The S10 check digit of eight digits (weights 8 6 4 2 3 5 9 7, the sum's remainder by 11 taken
// from 11, 10 written as 0 and 11 as 5); -1 when the text is not eight digits.
int s10CheckDigit(QStringView eightDigits);

struct WaybillNumberCheck
{
    bool accepted = false;
    QString number; // as it is kept: spaces dropped, letters in capitals, full-width characters plain
    QString reason; // in Chinese, when refused
};

WaybillNumberCheck checkWaybillNumber(const QString &typed);

} // namespace addresses
