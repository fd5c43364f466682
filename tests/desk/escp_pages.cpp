// Decodes what a 24-pin printer received (the program's ESC/P) and writes each form of the paper
// web as a picture, optionally laid over a picture of the blank form, for a person to look at.
//
//   escp_pages JOB.prn OUT_PREFIX [BLANK_FORM_PICTURE]
// Prints one line per form: its number, the first and last rows with ink (dots from the form's
// top) and the leftmost and rightmost columns (dots from the paper's left edge).

#include "../cups/escpdecoder.h"

#include "printing/EscpEncoder.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: escp_pages JOB.prn OUT_PREFIX [BLANK_FORM_PICTURE]\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const escp::Web web = escp::decode(file.readAll());
    if (!web.error.isEmpty()) {
        std::fprintf(stderr, "not the program's ESC/P: %s\n", qPrintable(web.error));
        return 1;
    }
    const QImage blank = argc > 3 ? QImage(QString::fromLocal8Bit(argv[3])) : QImage();
    using printing::EscpEncoder;
    std::printf("fed %lld dots (%.2f mm)\n", web.fed, web.fed * 25.4 / EscpEncoder::kDpi);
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
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                if (page.pixelColor(x, y).value() < 128)
                    out.setPixelColor(x, y, QColor(0, 0, 160));
        painter.end();
        out.copy(0, 0, EscpEncoder::paperWidthDots(), height)
            .save(QStringLiteral("%1-%2.png")
                      .arg(QString::fromLocal8Bit(argv[2]))
                      .arg(k + 1, 3, 10, QLatin1Char('0')));
    }
    return 0;
}
