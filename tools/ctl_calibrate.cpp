#include "tools/ctl.h"

#include "printing/PrinterCalibration.h"

#include <QPrinterInfo>
#include <QTextStream>

int ctl::runCalibrate(const QStringList &args)
{
    const QString usage = QStringLiteral("用法: waybillctl calibrate --printer NAME [--any-printer] [DX DY]");
    QString printer;
    bool anyPrinter = false;
    QStringList values;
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
    if (values.isEmpty()) {
        QTextStream(stdout) << printing::calibration::format(printing::calibration::stored(printer)) << '\n';
        return kDone;
    }
    const QString error = printing::calibration::store(printer, offset);
    if (!error.isEmpty()) {
        fail(error);
        return kFailed;
    }
    return kDone;
}
