#include "tools/ctl.h"

#include "printer/DirectPrint.h"
#include "printing/PrinterCalibration.h"

#include <QPrinterInfo>
#include <QTextStream>

#include <optional>

int ctl::runCalibrate(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "用法: waybillctl calibrate --printer NAME [--any-printer] [--method driver|escp] [DX DY]");
    QString printer;
    bool anyPrinter = false;
    QStringList values;
    std::optional<printing::PrintMethod> method;
    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("--printer")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                fail(QStringLiteral("--printer 缺少值\n%1").arg(usage));
                return kUsage;
            }
            printer = args.at(++i);
        } else if (arg == QLatin1String("--any-printer")) {
            anyPrinter = true;
        } else if (arg == QLatin1String("--method")) {
            printing::PrintMethod m;
            const QString error = i + 1 < args.size() ? printing::calibration::parseMethod(args.at(i + 1), m)
                                                      : QStringLiteral("--method 缺少值");
            if (!error.isEmpty()) {
                fail(QStringLiteral("%1\n%2").arg(error, usage));
                return kUsage;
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
        return kUsage;
    }
    printing::PrintOffset offset;
    if (!values.isEmpty()) {
        const QString error = printing::calibration::parseOffset(values.at(0), values.at(1), offset);
        if (!error.isEmpty()) {
            fail(error);
            return kUsage;
        }
    }
    // A misspelt name would keep an offset that no printer ever uses.
    if (!anyPrinter && QPrinterInfo::printerInfo(printer).isNull()) {
        fail(QStringLiteral(
                 "找不到打印机: %1（校准值只对已安装的打印机有用；要照样使用这个名字请加 --any-printer）")
                 .arg(printer));
        return kFailed;
    }
    if (values.isEmpty() && !method) {
        // The offset on the first line, as scripts read it; then how the printer is printed on.
        QTextStream(stdout) << printing::calibration::format(printing::calibration::stored(printer)) << '\n'
                            << "method="
                            << printing::calibration::methodName(printing::printMethodOf(printer)) << '\n';
        return kDone;
    }
    if (values.isEmpty()) {
        const QString error = printing::calibration::storeMethod(printer, *method);
        if (!error.isEmpty()) {
            fail(error);
            return kFailed;
        }
        return kDone;
    }
    QString error = printing::calibration::store(printer, offset);
    if (error.isEmpty() && method)
        error = printing::calibration::storeMethod(printer, *method);
    if (!error.isEmpty()) {
        fail(error);
        return kFailed;
    }
    return kDone;
}
