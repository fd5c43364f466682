#include "printwindows/PrinterCalibrationDialog.h"

#include "printer/DirectPrint.h"
#include "printer/PrinterJob.h"
#include "printing/CalibrationPage.h"
#include "printing/LayoutFile.h"
#include "printwindows/PreviewWindow.h" // QuickRep.h needs the preview window complete
#include "printwindows/WaybillPrintJob.h"
#include "widgets/Messages.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace printing {

namespace {

// An offset typed in millimetres; the up and down keys step it by 0.1 mm while it holds a value.
class OffsetEdit : public QLineEdit
{
public:
    OffsetEdit(const QString &name, QWidget *parent) : QLineEdit(parent)
    {
        setObjectName(name);
        setPlaceholderText(QStringLiteral("0.0"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int step = event->key() == Qt::Key_Up ? 1 : event->key() == Qt::Key_Down ? -1 : 0;
        Length value;
        if (step != 0 && calibration::parseMm(text(), QString(), value).isEmpty()) {
            const long tenths =
                std::clamp(std::lround(value.tenths()) + step, -long(calibration::kMaxOffsetTenths),
                           long(calibration::kMaxOffsetTenths));
            setText(QString::number(tenths / 10.0, 'f', 1));
            return;
        }
        QLineEdit::keyPressEvent(event);
    }
};

} // namespace

PrinterCalibrationDialog::PrinterCalibrationDialog(const QString &printer, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("calibrationDialog"));
    setWindowTitle(QStringLiteral("打印机校准"));
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

    printerBox = new QComboBox(this);
    printerBox->setObjectName(QStringLiteral("printerBox"));
    printerBox->addItems(QPrinterInfo::availablePrinterNames());
    const int start = printerBox->findText(printer);
    if (start >= 0)
        printerBox->setCurrentIndex(start);
    methodBox = new QComboBox(this);
    methodBox->setObjectName(QStringLiteral("methodBox"));
    methodBox->addItem(calibration::methodText(PrintMethod::Driver));
    methodBox->addItem(calibration::methodText(PrintMethod::Escp));
    columnsBox = new QComboBox(this);
    columnsBox->setObjectName(QStringLiteral("columnsBox"));
    columnsBox->addItem(QStringLiteral("80 列（8 英寸）"));
    columnsBox->addItem(QStringLiteral("136 列（13.6 英寸）"));
    dxBox = new OffsetEdit(QStringLiteral("dxBox"), this);
    dyBox = new OffsetEdit(QStringLiteral("dyBox"), this);

    auto *hint =
        new QLabel(QStringLiteral("在空白快递单上打印校准页，量出打印的线比表格上的线向右、向下偏了多少毫米，"
                                  "从偏移量中减去这个数（向左、向上偏则加上），再打印一次核对，最后保存。"
                                  "偏移量只用于这台打印机，不影响 PDF 和预览。"),
                   this);
    hint->setWordWrap(true);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("status"));
    widthWarning = new QLabel(this);
    widthWarning->setObjectName(QStringLiteral("widthWarning"));
    widthWarning->setWordWrap(true);
    widthWarning->setStyleSheet(QStringLiteral("color: #b00000;"));
    widthWarning->hide();

    auto *buttons = new QDialogButtonBox(this);
    testPageButton = buttons->addButton(QStringLiteral("打印校准页"), QDialogButtonBox::ActionRole);
    testPageButton->setObjectName(QStringLiteral("testPageButton"));
    saveButton = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::ApplyRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    closeButton = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("打印机:"), printerBox);
    form->addRow(QStringLiteral("打印方式:"), methodBox);
    form->addRow(QStringLiteral("打印机宽度:"), columnsBox);
    form->addRow(QStringLiteral("横向偏移（毫米，向右为正）:"), dxBox);
    form->addRow(QStringLiteral("纵向偏移（毫米，向下为正）:"), dyBox);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(widthWarning);
    layout->addWidget(status);
    layout->addWidget(buttons);
    setMinimumWidth(420);

    if (printerBox->count() == 0) {
        status->setText(QStringLiteral("没有可用的打印机"));
        for (QWidget *w : {static_cast<QWidget *>(printerBox), static_cast<QWidget *>(methodBox),
                           static_cast<QWidget *>(columnsBox), static_cast<QWidget *>(dxBox),
                           static_cast<QWidget *>(dyBox),
                           static_cast<QWidget *>(testPageButton), static_cast<QWidget *>(saveButton)})
            w->setEnabled(false);
    }
    loadOffset();

    connect(printerBox, &QComboBox::currentTextChanged, this, [this] { loadOffset(); });
    connect(methodBox, &QComboBox::currentIndexChanged, this, [this] { updateWidthWarning(); });
    connect(columnsBox, &QComboBox::currentIndexChanged, this, [this] { updateWidthWarning(); });
    connect(dxBox, &QLineEdit::textChanged, this, [this] { updateWidthWarning(); });
    connect(testPageButton, &QPushButton::clicked, this,
            [this] { messages::guard(this, [this] { printTestPage(); }); });
    connect(saveButton, &QPushButton::clicked, this,
            [this] { messages::guard(this, [this] { saveOffset(); }); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void PrinterCalibrationDialog::loadOffset()
{
    const PrintOffset offset = calibration::stored(printerBox->currentText());
    dxBox->setText(QString::number(offset.dx.mm(), 'f', 1));
    dyBox->setText(QString::number(offset.dy.mm(), 'f', 1));
    methodBox->setCurrentIndex(printMethodOf(printerBox->currentText()) == PrintMethod::Escp ? 1 : 0);
    columnsBox->setCurrentIndex(calibration::storedColumns(printerBox->currentText()) ==
                                        calibration::kWideColumns
                                    ? 1
                                    : 0);
    if (printerBox->count() > 0)
        status->setText(QStringLiteral("已保存的偏移: %1").arg(calibration::format(offset)));
    updateWidthWarning();
}

int PrinterCalibrationDialog::chosenColumns() const
{
    return columnsBox->currentIndex() == 1 ? calibration::kWideColumns : calibration::kNarrowColumns;
}

void PrinterCalibrationDialog::updateWidthWarning()
{
    Length dx;
    // Through a driver the page starts at the driver's margin, not at the head's first column.
    const bool check = printerBox->count() > 0 && chosenMethod() == PrintMethod::Escp &&
                       calibration::parseMm(dxBox->text(), QString(), dx).isEmpty();
    const QStringList warnings =
        check ? calibration::widthWarnings(layoutfile::layoutsInUse(), {dx, Length()}, chosenColumns())
              : QStringList();
    widthWarning->setText(warnings.join(QLatin1Char('\n')));
    widthWarning->setVisible(!warnings.isEmpty());
}

bool PrinterCalibrationDialog::readOffset(PrintOffset &offset)
{
    const QString error = calibration::parseOffset(dxBox->text(), dyBox->text(), offset);
    if (error.isEmpty())
        return true;
    messages::showError(this, error);
    // Back to the box at fault, with its text selected for typing over.
    QLineEdit *box = error.startsWith(QStringLiteral("横向")) ? dxBox : dyBox;
    box->setFocus();
    box->selectAll();
    return false;
}

bool PrinterCalibrationDialog::saveOffset()
{
    const QString printer = printerBox->currentText();
    PrintOffset offset;
    if (!readOffset(offset))
        return false;
    QString error = calibration::store(printer, offset);
    if (error.isEmpty())
        error = calibration::storeMethod(printer, chosenMethod());
    if (error.isEmpty())
        error = calibration::storeColumns(printer, chosenColumns());
    if (!error.isEmpty()) {
        messages::showError(this, error);
        return false;
    }
    status->setText(QStringLiteral("已保存 %1 的偏移: %2，打印方式: %3，宽度 %4 列")
                        .arg(printer, calibration::format(offset), calibration::methodText(chosenMethod()))
                        .arg(chosenColumns()));
    return true;
}

PrintMethod PrinterCalibrationDialog::chosenMethod() const
{
    return methodBox->currentIndex() == 1 ? PrintMethod::Escp : PrintMethod::Driver;
}

bool PrinterCalibrationDialog::printTestPage()
{
    const QString name = printerBox->currentText();
    PrintOffset offset;
    if (!readOffset(offset))
        return false;
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull()) {
        messages::showError(this, QStringLiteral("找不到打印机: %1").arg(name));
        return false;
    }
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("EMS快递单校准页"));
    const PrintMethod method = chosenMethod();
    // Direct output prints the whole paper; through a driver, set up first, so the page keeps out
    // of the driver's margins on the paper it will print on.
    // Direct output ends at the head's last column.
    QMarginsF margins;
    double widthMm = calibration::widthMm(chosenColumns());
    if (method == PrintMethod::Driver) {
        preparePrinter(printer);
        margins = printableMarginsMm(printer);
        widthMm = 0;
    }
    return WaybillPrintJob::printPages(this, printer, calibrationPage(name, offset, margins, widthMm), 0, 0, 1,
                                       offset,
                                       QString(), method);
}

} // namespace printing
