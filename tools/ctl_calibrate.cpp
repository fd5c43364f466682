#include "tools/ctl.h"

#include "printer/DirectPrint.h"
#include "printing/LayoutFile.h"
#include "printing/PrinterCalibration.h"
#include "tools/ctl_commandline.h"

#include <QPrinterInfo>
#include <QTextStream>

#include <optional>

int ctl::runCalibrate(const QStringList &args)
{
    const QString usage = QStringLiteral(
        "用法: waybillctl calibrate --printer NAME [--any-printer] [--method driver|escp] [--columns 80|136] "
        "[DX DY]");
    CommandLine line(usage);
    line.addValue(QStringLiteral("printer"));
    line.addValue(QStringLiteral("method"));
    line.addValue(QStringLiteral("columns"));
    line.addFlag(QStringLiteral("any-printer"));
    // Offsets may be negative: the line takes -1.5 for a value, not an option.
    if (const std::optional<int> code = line.parse(args, 0, 2))
        return *code;
    const QString printer = line.value(QStringLiteral("printer"));
    const bool anyPrinter = line.isSet(QStringLiteral("any-printer"));
    const QStringList values = line.positional();
    std::optional<printing::PrintMethod> method;
    if (line.isSet(QStringLiteral("method"))) {
        printing::PrintMethod m;
        const QString error = printing::calibration::parseMethod(line.value(QStringLiteral("method")), m);
        if (!error.isEmpty())
            return line.usageError(error);
        method = m;
    }
    std::optional<int> columns;
    if (line.isSet(QStringLiteral("columns"))) {
        int c = 0;
        const QString error = printing::calibration::parseColumns(line.value(QStringLiteral("columns")), c);
        if (!error.isEmpty())
            return line.usageError(error);
        columns = c;
    }
    if (printer.isEmpty() || values.size() == 1)
        return line.usageError();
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
        for (const QString &line :
             calibration::widthWarnings(printing::layoutfile::layoutsInUse(), calibration::stored(printer),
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
