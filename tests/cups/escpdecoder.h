#pragma once

// Rebuilds the paper web from the ESC/P bytes the program sends to a 24-pin printer, as the
// printer would print them. It knows exactly the commands the program may send and refuses
// anything else: ESC @, ESC U n, ESC $ nL nH, ESC * 39 nL nH data, ESC J n and CR.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace escp {

struct Web
{
    int width = 0;                                // dots at 180 dpi
    long long fed = 0;                            // dots the paper moved in all
    int resets = 0;                               // ESC @
    int formFeeds = 0;                            // FF seen (refused, counted for the message)
    std::vector<std::vector<unsigned char>> rows; // 1 where a dot was printed
    QString error;

    bool dot(long long x, long long y) const
    {
        return y >= 0 && y < (long long)rows.size() && x >= 0 && x < width && rows[size_t(y)][size_t(x)];
    }
    // Rows [top, top + height) as a white picture with black dots.
    QImage picture(long long top, int height) const
    {
        QImage image(width, height, QImage::Format_Grayscale8);
        image.fill(255);
        for (int y = 0; y < height; ++y) {
            const long long row = top + y;
            if (row < 0 || row >= (long long)rows.size())
                continue;
            uchar *line = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                if (rows[size_t(row)][size_t(x)])
                    line[x] = 0;
        }
        return image;
    }
};

inline Web decode(const QByteArray &bytes, int width = 1700)
{
    Web web;
    web.width = width;
    long long x = 0, y = 0; // x in dots from the left edge, y the top pin's row
    auto need = [&](qsizetype at, qsizetype count) {
        if (at + count > bytes.size()) {
            web.error = QStringLiteral("truncated command at byte %1").arg(at);
            return false;
        }
        return true;
    };
    auto u8 = [&](qsizetype at) { return int((unsigned char)bytes[at]); };
    for (qsizetype i = 0; i < bytes.size() && web.error.isEmpty();) {
        const int c = u8(i);
        if (c == '\r') {
            x = 0;
            ++i;
            continue;
        }
        if (c != 0x1b || !need(i, 2)) {
            if (web.error.isEmpty())
                web.error =
                    QStringLiteral("unexpected byte 0x%1 at %2").arg(c, 2, 16, QLatin1Char('0')).arg(i);
            break;
        }
        const char command = bytes[i + 1];
        if (command == '@') {
            if (i != 0)
                web.error = QStringLiteral("ESC @ inside the job at byte %1").arg(i);
            ++web.resets;
            i += 2;
        } else if (command == 'U') {
            if (!need(i, 3))
                break;
            i += 3;
        } else if (command == 'J') {
            if (!need(i, 3))
                break;
            y += u8(i + 2);
            web.fed += u8(i + 2);
            i += 3;
        } else if (command == '$') {
            if (!need(i, 4))
                break;
            x = 3LL * (u8(i + 2) + 256 * u8(i + 3));
            i += 4;
        } else if (command == '*') {
            if (!need(i, 5))
                break;
            if (u8(i + 2) != 39) {
                web.error = QStringLiteral("bit image mode %1, not 39, at byte %2").arg(u8(i + 2)).arg(i);
                break;
            }
            const int columns = u8(i + 3) + 256 * u8(i + 4);
            if (!need(i + 5, 3LL * columns))
                break;
            if ((long long)web.rows.size() < y + 24)
                web.rows.resize(size_t(y + 24), std::vector<unsigned char>(size_t(width), 0));
            const char *data = bytes.constData() + i + 5;
            for (int col = 0; col < columns; ++col, ++x) {
                for (int pin = 0; pin < 24; ++pin) {
                    const unsigned char byte = (unsigned char)data[col * 3 + pin / 8];
                    if (byte & (0x80 >> (pin % 8))) {
                        if (x >= width) {
                            web.error = QStringLiteral("dot beyond %1 dots across").arg(width);
                            break;
                        }
                        web.rows[size_t(y + pin)][size_t(x)] = 1;
                    }
                }
            }
            i += 5 + 3LL * columns;
        } else {
            web.error = QStringLiteral("command ESC 0x%1 at byte %2 is not one the program sends")
                            .arg(int((unsigned char)command), 2, 16, QLatin1Char('0'))
                            .arg(i);
        }
    }
    return web;
}

} // namespace escp
