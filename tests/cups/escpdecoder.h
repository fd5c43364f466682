#pragma once

// Rebuilds the paper web from the ESC/P bytes the program sends to a 24-pin printer, as a
// printer would print them, panel settings and all. It knows exactly the commands the program
// may send and refuses anything else: ESC @, ESC U n, ESC 2, ESC 3 n, ESC C n (and ESC C 0 n),
// ESC $ nL nH, ESC * 39 nL nH data, ESC J n and CR.
//
// The printer, as Epson's ESC/P reference has it for continuous paper:
// - ESC @ brings back the panel's settings (page length, skip-over-perforation, auto line feed,
//   1/6-inch lines, bidirectional printing); the current line becomes the top of form.
// - ESC 3 n sets lines of n/180 in, ESC 2 of 1/6 in. ESC C n sets the page length to n lines of
//   the current spacing (ESC C 0 n: n inches), makes the current line the top of form and
//   cancels skip-over-perforation; a later ESC 3 leaves the page length as it is.
// - Pages follow each other from the top of form, page length apart. A feed (ESC J, or the line
//   feed of a CR under auto line feed) that passes the page's bottom margin (its end less the
//   skip-over-perforation) lands on the next page's top instead of where it was sent.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace escp {

constexpr int kDpi = 180;

// What a printer's panel (or DIP switches) holds, brought back by ESC @. The default is a
// printer with none of it: no page ends until the job sets a page length.
struct Panel
{
    int pageLength = 0;        // dots; 0 = none
    int skip = 0;              // skip-over-perforation in dots; 0 = off
    bool autoLineFeed = false; // CR feeds a line as well
};

// The printer's state, as the job leaves it.
struct Printer
{
    long long position = 0;  // the head's top pin, dots down the web from where the job began
    long long topOfForm = 0; // a page's top; the others are pageLength apart
    int pageLength = 0;
    int skip = 0;
    int lineSpacing = 30;
    bool autoLineFeed = false;
    bool unidirectional = false;
};

struct Web
{
    int width = 0;                // dots at 180 dpi
    long long fed = 0;            // dots the paper moved in all
    int resets = 0;               // ESC @
    int formFeeds = 0;            // FF seen (refused, counted for the message)
    int carriageReturns = 0;      // CR
    int pageJumps = 0;            // feeds that landed on a page's top instead of where they were sent
    Printer printer;              // at the end of the job
    std::vector<long long> tops;  // where ESC C set the top of form, in order
    QString error;

    long long height() const { return words ? (long long)(bits.size() / words) : 0; }
    bool dot(long long x, long long y) const
    {
        return y >= 0 && y < height() && x >= 0 && x < width &&
               (bits[size_t(y) * words + size_t(x) / 64] >> (x % 64) & 1);
    }
    void set(long long x, long long y)
    {
        if (y >= height())
            bits.resize(size_t(y + 1) * words, 0);
        bits[size_t(y) * words + size_t(x) / 64] |= std::uint64_t(1) << (x % 64);
    }
    // Whether row y holds the same dots as row other of web.
    bool sameRow(long long y, const Web &web, long long other) const
    {
        for (size_t i = 0; i < words; ++i) {
            const std::uint64_t a = y < height() ? bits[size_t(y) * words + i] : 0;
            const std::uint64_t b = other < web.height() && i < web.words ? web.bits[size_t(other) * web.words + i] : 0;
            if (a != b)
                return false;
        }
        return true;
    }
    bool rowInked(long long y) const
    {
        for (size_t i = 0; y < height() && i < words; ++i)
            if (bits[size_t(y) * words + i])
                return true;
        return false;
    }
    // Rows [top, top + height) as a white picture with black dots.
    QImage picture(long long top, int rows) const
    {
        QImage image(width, rows, QImage::Format_Grayscale8);
        image.fill(255);
        for (int y = 0; y < rows; ++y) {
            uchar *line = image.scanLine(y);
            for (int x = 0; x < width; ++x)
                if (dot(x, top + y))
                    line[x] = 0;
        }
        return image;
    }

    size_t words = 0; // 64-dot words per row
    std::vector<std::uint64_t> bits;
};

inline Web decode(const QByteArray &bytes, int width = 1700, const Panel &panel = {})
{
    Web web;
    web.width = width;
    web.words = size_t(width + 63) / 64;
    Printer &p = web.printer;
    auto restorePanel = [&] {
        p.pageLength = panel.pageLength;
        p.skip = panel.skip;
        p.autoLineFeed = panel.autoLineFeed;
        p.lineSpacing = 30;
        p.unidirectional = false;
        p.topOfForm = p.position;
    };
    restorePanel();
    auto feed = [&](long long n) {
        long long to = p.position + n;
        if (p.pageLength > 0) {
            long long into = (p.position - p.topOfForm) % p.pageLength;
            if (into < 0)
                into += p.pageLength;
            const long long pageTop = p.position - into;
            const long long bottom = pageTop + p.pageLength - p.skip;
            if (p.position <= bottom && to > bottom) {
                to = pageTop + p.pageLength;
                ++web.pageJumps;
            }
        }
        web.fed += to - p.position;
        p.position = to;
    };
    long long x = 0; // dots from the left edge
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
            ++web.carriageReturns;
            if (p.autoLineFeed)
                feed(p.lineSpacing);
            ++i;
            continue;
        }
        if (c != 0x1b || !need(i, 2)) {
            if (c == '\f')
                ++web.formFeeds;
            if (web.error.isEmpty())
                web.error =
                    QStringLiteral("unexpected byte 0x%1 at %2").arg(c, 2, 16, QLatin1Char('0')).arg(i);
            break;
        }
        const char command = bytes[i + 1];
        if (command == '@') {
            ++web.resets;
            restorePanel();
            i += 2;
        } else if (command == 'U') {
            if (!need(i, 3))
                break;
            p.unidirectional = u8(i + 2) & 1;
            i += 3;
        } else if (command == '2') {
            p.lineSpacing = 30;
            i += 2;
        } else if (command == '3') {
            if (!need(i, 3))
                break;
            p.lineSpacing = u8(i + 2);
            i += 3;
        } else if (command == 'C') {
            if (!need(i, 3))
                break;
            const int n = u8(i + 2);
            const qsizetype at = i;
            int length = 0;
            if (n == 0) {
                if (!need(i, 4))
                    break;
                length = u8(i + 3) >= 1 && u8(i + 3) <= 22 ? u8(i + 3) * kDpi : 0;
                i += 4;
            } else {
                length = n <= 127 ? n * p.lineSpacing : 0;
                i += 3;
            }
            if (length == 0) {
                web.error = QStringLiteral("ESC C out of range at byte %1").arg(at);
                break;
            }
            p.pageLength = length;
            p.topOfForm = p.position;
            p.skip = 0;
            if (web.tops.empty() || web.tops.back() != p.position)
                web.tops.push_back(p.position);
        } else if (command == 'J') {
            if (!need(i, 3))
                break;
            feed(u8(i + 2));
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
            const char *data = bytes.constData() + i + 5;
            for (int col = 0; col < columns && web.error.isEmpty(); ++col, ++x) {
                for (int pin = 0; pin < 24; ++pin) {
                    const unsigned char byte = (unsigned char)data[col * 3 + pin / 8];
                    if (byte & (0x80 >> (pin % 8))) {
                        if (x >= width) {
                            web.error = QStringLiteral("dot beyond %1 dots across").arg(width);
                            break;
                        }
                        web.set(x, p.position + pin);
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
