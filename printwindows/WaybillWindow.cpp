#include "printwindows/WaybillWindow.h"

#include "printing/Fonts.h"
#include "printing/LayoutFile.h"
#include "printing/WaybillLayout.h"
#include "printwindows/LayoutEditor.h"
#include "printwindows/LayoutView.h"
#include "printwindows/PreviewWindow.h"
#include "printwindows/PrinterCalibrationDialog.h"
#include "printwindows/WaybillPrintJob.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"
#include "widgets/ScreenFit.h"
#include "widgets/WindowOrder.h"

#include <QComboBox>
#include <QEvent>
#include <QFontDialog>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

WaybillWindow::WaybillWindow(const QString &caption, QWidget *parent)
    // CustomizeWindowHint: exactly these decorations, a close box only.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(caption);
    setFixedSize(designSize());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowGrey());
    setPalette(pal);
    setFont(fonts::msSansSerifPoints(8));
    m_dialogFont = fonts::msSansSerifPoints(8);

    // The design lies on a surface that scrolls when the screen is too small for the window.
    m_surface = new DesignSurface(designSize(), this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_surface);
    outer->activate();
    QWidget *client = m_surface->surface();

    buttonBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    buttonBar->setObjectName(QStringLiteral("Panel1"));
    buttonBar->setGeometry(0, 0, 882, 30);
    new SeparatorLine(5, 2, 31, buttonBar);
    new SeparatorLine(95, 2, 31, buttonBar);
    buttonBar->findChildren<SeparatorLine *>().at(0)->setObjectName(QStringLiteral("Splitter1"));
    buttonBar->findChildren<SeparatorLine *>().at(1)->setObjectName(QStringLiteral("Splitter2"));
    printPanel = new BevelPanel(BevelPanel::Bevel::None, buttonBar);
    printPanel->setObjectName(QStringLiteral("Panel2"));
    printPanel->setGeometry(10, 2, 80, 25);
    printButton =
        new FlatButton(QStringLiteral("打 印"), QStringLiteral(":/icons/printer16.png"), 16, 5, printPanel);
    printButton->setObjectName(QStringLiteral("SpeedButton1"));
    printButton->setFont(fonts::songPoints(10));
    printButton->setGeometry(0, 0, 80, 25);
    calibrationPanel = new BevelPanel(BevelPanel::Bevel::None, buttonBar);
    calibrationPanel->setObjectName(QStringLiteral("calibrationPanel"));
    calibrationPanel->setGeometry(100, 2, 80, 25);
    calibrateButton = new FlatButton(QStringLiteral("校 准"), QStringLiteral(":/icons/preview_setup.png"), 16,
                                     5, calibrationPanel);
    calibrateButton->setObjectName(QStringLiteral("calibrateButton"));
    calibrateButton->setToolTip(QStringLiteral("按打印机校准快递单的位置"));
    calibrateButton->setFont(fonts::songPoints(10));
    calibrateButton->setGeometry(0, 0, 80, 25);
    new SeparatorLine(185, 2, 31, buttonBar);
    layoutPanel = new BevelPanel(BevelPanel::Bevel::None, buttonBar);
    layoutPanel->setObjectName(QStringLiteral("layoutPanel"));
    layoutPanel->setGeometry(190, 2, 80, 25);
    layoutButton = new FlatButton(QStringLiteral("版 式"), QStringLiteral(":/icons/preview_setup.png"), 16, 5,
                                  layoutPanel);
    layoutButton->setObjectName(QStringLiteral("layoutButton"));
    layoutButton->setToolTip(QStringLiteral("编辑快递单的版式：每个字段在表格上的位置、字体和排列"));
    layoutButton->setFont(fonts::songPoints(10));
    layoutButton->setGeometry(0, 0, 80, 25);
    new SeparatorLine(275, 2, 31, buttonBar);
    auto *layoutLabel = new QLabel(QStringLiteral("版式："), buttonBar);
    layoutLabel->setObjectName(QStringLiteral("layoutLabel"));
    layoutLabel->setFont(fonts::songPoints(10));
    layoutLabel->setGeometry(285, 2, 45, 25);
    layoutChoice = new QComboBox(buttonBar);
    layoutChoice->setObjectName(QStringLiteral("layoutChoice"));
    layoutChoice->setFont(fonts::songPoints(10));
    layoutChoice->setToolTip(QStringLiteral("本窗口打印用的版式：内置的 EMS 版式或自己做的版式"));
    layoutChoice->setGeometry(330, 4, 130, 22);

    layoutView = new LayoutView(client);
    layoutView->setGeometry(5, 35, 869, 476);

    chooseFont = [](QFont &font, QWidget *owner) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, font, owner);
        if (ok)
            font = chosen;
        return ok;
    };

    connect(printButton, &QToolButton::clicked, this,
            [this] { messages::guard(this, [this] { openPreview(); }); });
    connect(calibrateButton, &QToolButton::clicked, this,
            [this] { messages::guard(this, [this] { calibrateClick(); }); });
    connect(layoutButton, &QToolButton::clicked, this,
            [this] { messages::guard(this, [this] { openLayoutEditor(); }); });
    connect(layoutChoice, &QComboBox::activated, this,
            [this] { messages::guard(this, [this] { chooseLayout(layoutChoice->currentText()); }); });
    connect(layoutView, &LayoutView::imageClicked, this,
            [this] { messages::guard(this, [this] { chooseFieldFont(); }); });
    connect(layoutView, &LayoutView::imageHovered, this, [this] { hoverLayoutView(); });
    printButton->installEventFilter(this);
    buttonBar->setMouseTracking(true);
    buttonBar->installEventFilter(this);
}

void WaybillWindow::showLayout(const printing::WaybillLayout &layout)
{
    layoutView->setLayout(&layout);
}

printing::FormLayout WaybillWindow::loadLayout(const QString &name, QString *problem) const
{
    const printing::layoutfile::Loaded loaded = printing::layoutfile::find(name);
    if (loaded.ok())
        return loaded.layout;
    *problem = QStringLiteral("%1。\n本窗口改用内置版式 %2。")
                   .arg(loaded.error, printing::builtInLayoutName(positionSet()));
    return printing::builtInLayout(positionSet());
}

void WaybillWindow::restoreLayoutChoice()
{
    const QString stored = printing::layoutfile::storedChoice(objectName());
    // At start-up the window is hidden: a problem is told when it is first shown.
    report()->setLayout(stored.isEmpty() ? printing::builtInLayout(positionSet())
                                         : loadLayout(stored, &m_layoutProblem));
    fillLayoutChoice();
    showLayout(report()->layout());
}

void WaybillWindow::chooseLayout(const QString &name)
{
    QString problem;
    report()->setLayout(loadLayout(name, &problem));
    printing::layoutfile::storeChoice(objectName(), layoutName());
    fillLayoutChoice();
    showLayout(report()->layout());
    if (!problem.isEmpty())
        messages::show(this, problem);
}

QString WaybillWindow::layoutName() const
{
    return report()->layout().form().name;
}

void WaybillWindow::fillLayoutChoice()
{
    const QSignalBlocker quiet(layoutChoice);
    layoutChoice->clear();
    layoutChoice->addItems(printing::layoutfile::builtInNames() + printing::layoutfile::userNames());
    if (layoutChoice->findText(layoutName()) < 0)
        layoutChoice->addItem(layoutName());
    layoutChoice->setCurrentIndex(layoutChoice->findText(layoutName()));
}

LayoutEditor *WaybillWindow::openLayoutEditor(QWidget *owner)
{
    // A child of the window it was opened from: under a window manager it comes up on top.
    auto *editor = new LayoutEditor(report()->layout().form(), owner ? owner : this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->testPrint = [this](const printing::FormLayout &layout) { testPrint(layout); };
    connect(editor, &LayoutEditor::layoutSaved, this, [this](const QString &name) { chooseLayout(name); });
    editor->show();
    return editor;
}

void WaybillWindow::testPrint(const printing::FormLayout &layout)
{
    printing::WaybillPrintJob job(layout);
    prepareTestPrint(job);
    job.preview();
}

void WaybillWindow::calibrateClick()
{
    // A child of this window: under a window manager it comes up on top of it.
    auto *dialog = new printing::PrinterCalibrationDialog(printerName(), this);
    dialog->show();
}

void WaybillWindow::chooseFieldFont()
{
    QFont font = m_dialogFont;
    if (!chooseFont(font, this))
        return;
    m_dialogFont = font;
    applyFieldFont(font);
}

void WaybillWindow::hoverPrintButton()
{
    printPanel->setColor(Qt::white);
}

void WaybillWindow::hoverButtonBar()
{
    printPanel->setColor(buttonFace());
}

void WaybillWindow::hoverLayoutView()
{
    printPanel->setColor(buttonFace());
}

bool WaybillWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        if (watched == printButton)
            hoverPrintButton();
        else if (watched == buttonBar) {
            // Only moves over the bar itself, not those passed up from the print button.
            const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
            QWidget *child = buttonBar->childAt(pos);
            if (child != printButton && child != printPanel)
                hoverButtonBar();
        }
    }
    return QDialog::eventFilter(watched, event);
}

void WaybillWindow::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    windoworder::restoreIfMinimized(this, event);
}

void WaybillWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_layoutProblem.isEmpty()) {
        const QString problem = m_layoutProblem;
        m_layoutProblem.clear();
        QTimer::singleShot(0, this, [this, problem] { messages::show(this, problem); });
    }
    fillLayoutChoice();
    // Centred on the desktop the first time; later openings keep the place it was left at, as
    // far as the screen allows.
    screenfit::fitWhenShown(this, designSize(), true, !m_placed);
    m_placed = true;
    // The keyboard starts on "打 印": Enter opens the preview.
    printButton->setFocus(Qt::OtherFocusReason);
}
