#pragma once

// What the single and the batch print window share: the window settings, the button bar with
// its flat "打 印" button and hover highlight, the layout view over the picture of the blank form,
// the font choice for the fields, and the layout: a choice kept per window in the user's settings
// and the "版 式" button that opens the layout editor.

#include <QDialog>
#include <QFont>

#include <functional>

class BevelPanel;
class DesignSurface;
class FlatButton;
class QComboBox;
class QLabel;
class LayoutEditor;
class LayoutView;
namespace printing {
class WaybillLayout;
class WaybillPrintJob;
enum class PositionSet;
struct FormLayout;
} // namespace printing

class WaybillWindow : public QDialog
{
    Q_OBJECT
public:
    WaybillWindow(const QString &caption, QWidget *parent);

    // The design's client size; a smaller screen gets a smaller window whose content scrolls.
    static QSize designSize() { return QSize(882, 516); }

    BevelPanel *buttonBar = nullptr;
    BevelPanel *printPanel = nullptr;
    FlatButton *printButton = nullptr;
    BevelPanel *calibrationPanel = nullptr;
    FlatButton *calibrateButton = nullptr; // "校 准" beside "打 印"
    BevelPanel *layoutPanel = nullptr;
    FlatButton *layoutButton = nullptr; // "版 式": the layout editor
    QComboBox *layoutChoice = nullptr;  // the layout this window prints with

    LayoutView *layoutView = nullptr;

    // The font dialog; returns false when cancelled. Replaceable in tests.
    std::function<bool(QFont &font, QWidget *owner)> chooseFont;
    // The font the dialog starts from: the last one chosen in this window.
    QFont dialogFont() const { return m_dialogFont; }

    virtual void openPreview() = 0;
    virtual printing::WaybillPrintJob *report() const = 0;

    // Prints with a layout by name (built-in or the user's) and keeps the choice in the settings.
    // A layout that cannot be read is reported and the window's built-in layout is used instead.
    void chooseLayout(const QString &name);
    QString layoutName() const;
    // The layout editor on this window's layout; owner is the window it belongs to (this window,
    // or the main window). A layout saved there becomes this window's layout.
    LayoutEditor *openLayoutEditor(QWidget *owner = nullptr);
    // Prints one recipient with a layout through the preview: the recipient this window would
    // print first.
    void testPrint(const printing::FormLayout &layout);
    // Opens the calibration dialog for the printer the window prints on.
    void calibrateClick();
    void chooseFieldFont();
    void hoverPrintButton();
    void hoverButtonBar();
    void hoverLayoutView();

protected:
    // The built-in layout of this window, and the layout it starts with (the stored choice).
    virtual printing::PositionSet positionSet() const = 0;
    void restoreLayoutChoice();
    // Hands a test print the datasets and the row to print.
    virtual void prepareTestPrint(printing::WaybillPrintJob &job) = 0;
    // The printer this window's waybills go to.
    virtual QString printerName() const = 0;
    // Takes a font chosen in the dialog for all thirteen fields.
    virtual void applyFieldFont(const QFont &font) = 0;
    // Shows the layout's fields in the layout view: each a white rectangle with its column name.
    void showLayout(const printing::WaybillLayout &layout);
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillLayoutChoice();
    // Reads a layout; on failure says why and returns the built-in.
    printing::FormLayout loadLayout(const QString &name, QString *problem) const;

    QFont m_dialogFont;
    DesignSurface *m_surface = nullptr;
    bool m_placed = false;
    QString m_layoutProblem; // shown when the window is first shown
};
