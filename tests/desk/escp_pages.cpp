// Decodes what a 24-pin printer received (the program's ESC/P) and writes each form of the paper
// web as a picture, optionally laid over a picture of the blank form, for a person to look at.
//
//   escp_pages [--page-length INCHES] [--skip INCHES] [--auto-lf] [--columns N]
//              JOB.prn OUT_PREFIX [BLANK_FORM_PICTURE]
// The options are what the printer's panel holds (escpdecoder.h's printer model); --columns draws
// the printer's last column (80: 8 in from the first) as a red line.
// Prints one line per form: its number, the first and last rows with ink (dots from the form's
// top) and the leftmost and rightmost columns (dots from the paper's left edge).

#include "../cups/escpdecoder.h"

#include "printing/EscpEncoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    escp::Panel panel;
    int columns = 0;
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--auto-lf")) {
            panel.autoLineFeed = true;
            continue;
        }
        const double value = args.isEmpty() ? 0 : args.takeFirst().toDouble();
        if (option == QLatin1String("--page-length"))
            panel.pageLength = int(std::lround(value * escp::kDpi));
        else if (option == QLatin1String("--skip"))
            panel.skip = int(std::lround(value * escp::kDpi));
        else if (option == QLatin1String("--columns"))
            columns = int(value);
        else
            args.clear();
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: escp_pages [--page-length INCHES] [--skip INCHES] [--auto-lf] "
                             "[--columns N] JOB.prn OUT_PREFIX [BLANK_FORM_PICTURE]\n");
        return 2;
    }
    QFile file(args.at(0));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args.at(0)));
        return 1;
    }
    const escp::Web web = escp::decode(file.readAll(), 1700, panel);
    if (!web.error.isEmpty()) {
        std::fprintf(stderr, "not the program's ESC/P: %s\n", qPrintable(web.error));
        return 1;
    }
    const QImage blank = args.size() > 2 ? QImage(args.at(2)) : QImage();
    const QString prefix = args.at(1);
    using printing::EscpEncoder;
    std::printf("fed %lld dots (%.2f mm); %d feeds jumped to a page's top, %d CR; the printer ends at "
                "%lld, its top of form %lld, its page %d dots\n",
                web.fed, web.fed * 25.4 / EscpEncoder::kDpi, web.pageJumps, web.carriageReturns,
                web.printer.position, web.printer.topOfForm, web.printer.pageLength);
    for (int k = 0; EscpEncoder::formTop(k) < web.fed; ++k) {
        const long long top = EscpEncoder::formTop(k);
        const int height = int(EscpEncoder::formTop(k + 1) - top);
        QImage page = web.picture(top, height);
        int first = -1, last = -1, left = page.width(), right = -1;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y).value() < 128) {
                    if (first < 0)
                        first = y;
                    last = y;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        std::printf("form %d: rows %d-%d, columns %d-%d\n", k + 1, first, last, left, right);
        QImage out(page.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        if (!blank.isNull()) {
            // The blank form picture covers the 230 x 126 mm paper.
            const int paperWidth = EscpEncoder::paperWidthDots();
            painter.drawImage(QRect(0, 0, paperWidth, height), blank);
        }
        if (columns > 0) {
            // A printer prints 10 columns an inch from its first column, which is dot 0.
            painter.setPen(QPen(QColor(220, 0, 0), 2));
            const int lastDot = columns * EscpEncoder::kDpi / 10;
            painter.drawLine(lastDot, 0, lastDot, height);
        }
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y).value() < 128)
                    out.setPixelColor(x, y, QColor(0, 0, 160));
        painter.end();
        out.copy(0, 0, EscpEncoder::paperWidthDots(), height)
            .save(QStringLiteral("%1-%2.png").arg(prefix).arg(k + 1, 3, 10, QLatin1Char('0')));
    }
    return 0;
}
