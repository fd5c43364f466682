#include "tools/ctl.h"

#include "printer/DirectPrint.h"
#include "printing/LayoutFile.h"
#include "printing/PrinterCalibration.h"

#include <QPrinterInfo>
#include <QTextStream>

#include <optional>

int ctl::runCalibrate(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "用法: waybillctl calibrate --printer NAME [--any-printer] [--method driver|escp] [--columns 80|136] "
        "[DX DY]");
    QString printer;
    bool anyPrinter = false;
    QStringList values;
    std::optional<printing::PrintMethod> method;
    std::optional<int> columns;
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
        } else if (arg == QLatin1String("--columns")) {
            int c = 0;
            const QString error = i + 1 < args.size() ? printing::calibration::parseColumns(args.at(i + 1), c)
                                                      : QStringLiteral("--columns 缺少值");
            if (!error.isEmpty()) {
                fail(QStringLiteral("%1\n%2").arg(error, usage));
                return kUsage;
            }
            ++i;
            columns = c;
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
    namespace calibration = printing::calibration;
    // Direct output puts the paper's left edge at the head's first column: the clerk learns what
    // of the layouts would fall past the printer's width with this offset.
    auto warnWidth = [&printer] {
        if (printing::printMethodOf(printer) != printing::PrintMethod::Escp)
            return;
        for (const QString &line : calibration::widthWarnings(printing::layoutfile::layoutsInUse(),
                                                              calibration::stored(printer),
                                                              calibration::storedColumns(printer)))
            QTextStream(stderr) << "waybillctl: 警告: " << line << '\n';
    };
    if (values.isEmpty() && !method && !columns) {
        // The offset on the first line, as scripts read it; then how the printer is printed on.
        QTextStream(stdout) << calibration::format(calibration::stored(printer)) << '\n'
                            << "method=" << calibration::methodName(printing::printMethodOf(printer)) << '\n'
                            << "columns=" << calibration::storedColumns(printer) << '\n';
        warnWidth();
        return kDone;
    }
    QString error;
    if (!values.isEmpty())
        error = calibration::store(printer, offset);
    if (error.isEmpty() && method)
        error = calibration::storeMethod(printer, *method);
    if (error.isEmpty() && columns)
        error = calibration::storeColumns(printer, *columns);
    if (!error.isEmpty()) {
        fail(error);
        return kFailed;
    }
    warnWidth();
    return kDone;
}
