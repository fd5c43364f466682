#include "tools/ctl.h"

#include "printer/DirectPrint.h"
#include "printing/PrinterCalibration.h"

#include <QTextStream>

#include <optional>

int ctl::runCalibrate(const QStringList &args)
{
    const QString usage =
        QStringLiteral("用法: waybillctl calibrate --printer NAME [--method driver|escp] [DX DY]");
    QString printer;
    QStringList values;
    std::optional<printing::PrintMethod> method;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--printer")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                fail(QStringLiteral("--printer 缺少值\n%1").arg(usage));
                return 2;
            }
            printer = args.at(++i);
        } else if (arg == QLatin1String("--method")) {
            printing::PrintMethod m;
            const QString error = i + 1 < args.size() ? printing::calibration::parseMethod(args.at(i + 1), m)
                                                      : QStringLiteral("--method 缺少值");
            if (!error.isEmpty()) {
                fail(QStringLiteral("%1\n%2").arg(error, usage));
                return 2;
            }
            ++i;
            method = m;
        } else {
            // Offsets may be negative: anything else is a value, not an option.
            values << arg;
        }
    }
    if (printer.isEmpty() || (values.size() != 0 && values.size() != 2)) {
        fail(usage);
        return 2;
    }
    if (values.isEmpty() && !method) {
        // The offset on the first line, as scripts read it; then how the printer is printed on.
        QTextStream(stdout) << printing::calibration::format(printing::calibration::stored(printer)) << '\n'
                            << "method="
                            << printing::calibration::methodName(printing::printMethodOf(printer)) << '\n';
        return 0;
    }
    if (values.isEmpty()) {
        const QString error = printing::calibration::storeMethod(printer, *method);
        if (!error.isEmpty()) {
            fail(error);
            return 1;
        }
        return 0;
    }
    printing::PrintOffset offset;
    QString error = printing::calibration::parseMm(values.at(0), QStringLiteral("横向偏移"), offset.dx);
    if (error.isEmpty())
        error = printing::calibration::parseMm(values.at(1), QStringLiteral("纵向偏移"), offset.dy);
    if (error.isEmpty())
        error = printing::calibration::store(printer, offset);
    if (error.isEmpty() && method)
        error = printing::calibration::storeMethod(printer, *method);
    if (!error.isEmpty()) {
        fail(error);
        return 1;
    }
    return 0;
}
