#pragma once

// The small dialog behind "校 准" in the print windows: a printer, its print method (through the
// driver or the program's own 24-pin output), its width in columns (80 or 136), its horizontal and
// vertical offset in millimetres, "打印校准页" to print the calibration page with those offsets,
// and "保存" to keep them for that printer. With direct output, a warning says how far the
// layouts in use would print past the printer's width with the offset typed.

#include "printing/PrinterCalibration.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace printing {

class PrinterCalibrationDialog : public QDialog
{
    Q_OBJECT
public:
    // A window-modal child of parent, starting at printer (or the first printer there is).
    PrinterCalibrationDialog(const QString &printer, QWidget *parent);

    QComboBox *printerBox;
    QComboBox *methodBox;  // PrintMethod::Driver, PrintMethod::Escp
    QComboBox *columnsBox; // 80, 136 columns
    // The offsets as typed, in millimetres: read with the same check as waybillctl's, so that a
    // value that cannot be stored is refused with its message instead of being cut to fit.
    QLineEdit *dxBox;
    QLineEdit *dyBox;
    QPushButton *testPageButton;
    QPushButton *saveButton;
    QPushButton *closeButton;
    QLabel *status;
    QLabel *widthWarning; // hidden when all of the ink prints

    // The printer's stored offset and its method into the boxes.
    void loadOffset();
    // Stores the boxes' offset and method for the printer; false (with the message shown) when a
    // box holds no storable value or the store failed.
    bool saveOffset();
    // Prints the calibration page on the printer with the boxes' offset and method.
    bool printTestPage();
    // The width warning for the boxes' offset, columns and method.
    void updateWidthWarning();

private:
    // The boxes' offset; false (with the message shown) when a box holds no storable value.
    bool readOffset(PrintOffset &offset);
    PrintMethod chosenMethod() const;
    int chosenColumns() const;
};

} // namespace printing
