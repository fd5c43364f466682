#include "addresses/WaybillNumber.h"

namespace addresses {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isLetter(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

const char kShapes[] = "快递单号应为两个字母、九位数字、两个字母（如 EA123456785CN），或 10 到 20 位数字";

} // namespace

int s10CheckDigit(QStringView eightDigits)
{
    static const int weights[8] = {8, 6, 4, 2, 3, 5, 9, 7};
    if (eightDigits.size() != 8)
        return -1;
    int sum = 0;
    for (int i = 0; i < 8; ++i) {
        if (!isDigit(eightDigits[i]))
            return -1;
        sum += (eightDigits[i].unicode() - '0') * weights[i];
    }
    const int check = 11 - sum % 11;
    return check == 10 ? 0 : check == 11 ? 5 : check;
}

WaybillNumberCheck checkWaybillNumber(const QString &typed)
{
    WaybillNumberCheck result;
    // Labels print the number in groups (EA 123 456 785 CN); input methods give full-width characters.
    QString number = typed.normalized(QString::NormalizationForm_KC).toUpper();
    number.remove(QLatin1Char(' '));
    number = number.trimmed();
    result.number = number;
    if (number.isEmpty()) {
        result.reason = QStringLiteral("没有填写快递单号");
        return result;
    }
    for (const QChar c : number) {
        if (!isDigit(c) && !isLetter(c)) {
            result.reason =
                QStringLiteral("快递单号中有不能用的字符“%1”。%2").arg(c, QString::fromUtf8(kShapes));
            return result;
        }
    }
    bool allDigits = true;
    for (const QChar c : number)
        allDigits = allDigits && isDigit(c);
    if (allDigits) {
        if (number.size() < 10 || number.size() > 20) {
            result.reason =
                QStringLiteral("纯数字的快递单号应为 10 到 20 位，这里是 %1 位").arg(number.size());
            return result;
        }
        result.accepted = true;
        return result;
    }
    const QStringView n(number);
    bool s10 = n.size() == 13 && isLetter(n[0]) && isLetter(n[1]) && isLetter(n[11]) && isLetter(n[12]);
    for (int i = 2; s10 && i < 11; ++i)
        s10 = isDigit(n[i]);
    if (!s10) {
        result.reason = QString::fromUtf8(kShapes);
        return result;
    }
    const int check = s10CheckDigit(n.mid(2, 8));
    if (n[10].unicode() - '0' != check) {
        result.reason = QStringLiteral("快递单号 %1 的校验位（第 11 位）应为 %2，写的是 %3，请核对单号")
                            .arg(number)
                            .arg(check)
                            .arg(n[10]);
        return result;
    }
    result.accepted = true;
    return result;
}

} // namespace addresses
