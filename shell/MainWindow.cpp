#include "shell/MainWindow.h"

#include "printing/Fonts.h"
#include "printwindows/WaybillWindow.h"
#include "recipients/RecipientPage.h"
#include "sender/SenderPage.h"
#include "shell/BookOpening.h"
#include "shell/BrowserOpen.h"
#include "shell/Links.h"
#include "shell/MainBars.h"
#include "shell/ServerNotice.h"
#include "widgets/BusyFileNotice.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"
#include "widgets/ScreenFit.h"

#include <QAction>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using mainbars::Slot;
namespace bar = mainbars::bar;

MainWindow::MainWindow(QWidget *parent, StartUp startUp)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("朴桥EMS快递单打印软件 V3.1(专业版)"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/app.png")));
    resize(designSize());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, windowGrey());
    setPalette(pal);
    setFont(fonts::msSansSerifPixels(11));
    setMouseTracking(true);
    watchHover(this, QStringLiteral("Form1"));

    // Bars, pages and status bar lie on one surface of the design's size at least; a window
    // smaller than that (a small screen, a large scale) scrolls it.
    m_surface = new DesignSurface(designSize(), this);
    m_surface->setObjectName(QStringLiteral("Form1Client"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_surface);
    QWidget *client = m_surface->surface();
    client->setMouseTracking(true);
    watchHover(client, QStringLiteral("Form1"));
    client->installEventFilter(this);

    m_openAfterShow = startUp == StartUp::AfterShow;
    openUrl = [this](const QUrl &url) { openInBrowser(url); };

    buildBars();

    Controls &c = m_controls;
    c.senderPageBox = new QGroupBox(client);
    c.senderPageBox->setObjectName(QStringLiteral("GroupBox1"));
    c.recipientPageBox = new QGroupBox(client);
    c.recipientPageBox->setObjectName(QStringLiteral("GroupBox2"));
    watchHover(c.senderPageBox, QStringLiteral("GroupBox1"));
    watchHover(c.recipientPageBox, QStringLiteral("GroupBox2"));

    c.statusPanels = new StatusPanels({260, 260, 0}, client);
    c.statusPanels->setObjectName(QStringLiteral("StatusBar1"));
    c.statusPanels->setText(2, links::helpHint());

    m_busyNotice = new BusyFileNotice(this);
    m_busyNotice->changed = [this](bool waiting) {
        if (waiting)
            m_controls.statusPanels->setText(0, BusyFileNotice::statusText());
        else
            updateClock();
        m_controls.statusPanels->repaint();
    };

    c.helpMenu = new QMenu(this);
    c.helpMenu->setObjectName(QStringLiteral("PopupMenu1"));
    c.helpAction = c.helpMenu->addAction(QStringLiteral("使用帮助"));
    c.contactAction = c.helpMenu->addAction(QStringLiteral("联系我们"));
    c.homePageAction = c.helpMenu->addAction(QStringLiteral("软件主页"));
    c.helpAction->setObjectName(QStringLiteral("N2"));
    c.contactAction->setObjectName(QStringLiteral("N3"));
    c.homePageAction->setObjectName(QStringLiteral("N4"));
    connect(c.helpAction, &QAction::triggered, this, [this] { openHelp(); });
    connect(c.contactAction, &QAction::triggered, this, [this] { openContact(); });
    connect(c.homePageAction, &QAction::triggered, this, [this] { openHomePage(); });

    m_senderPage = new SenderPage(c.senderPageBox, &m_senderQuery, this);
    // Enter in a sender edit saves, as "保 存" does.
    for (QLineEdit *edit : c.senderPageBox->findChildren<QLineEdit *>())
        connect(edit, &QLineEdit::returnPressed, c.saveSender.button, &QToolButton::click);
    RecipientPage::Parts parts;
    parts.window = this;
    parts.pageBox = c.recipientPageBox;
    parts.connection = &m_connection;
    parts.recipientQuery = &m_recipientQuery;
    parts.clearBarHighlight = [this](RecipientPage::BarButton button) {
        const BarButton &b =
            button == RecipientPage::BarButton::Delete ? m_controls.remove : m_controls.importBook;
        b.panel->setColor(buttonFace());
    };
    m_recipientPage = new RecipientPage(parts, this);
    const std::pair<Slot, void (RecipientPage::*)()> recipientBar[] = {
        {bar::add, &RecipientPage::startAdding},
        {bar::modify, &RecipientPage::startModifying},
        {bar::remove, &RecipientPage::deleteRecipient},
        {bar::search, &RecipientPage::startSearching},
        {bar::exportBook, &RecipientPage::exportRecipients},
        {bar::importBook, &RecipientPage::importRecipients}};
    for (const auto &[slot, handler] : recipientBar) {
        connect((c.*slot).button, &QToolButton::clicked, m_recipientPage,
                [page = m_recipientPage, handler = handler] { page->handle(handler); });
    }
    connect(m_recipientPage, &RecipientPage::singlePrintRequested, this,
            [this] { openSingleWaybillWindow(); });
    connect(m_recipientPage, &RecipientPage::batchPrintRequested, this, [this] { openBatchWaybillWindow(); });

    m_serverNotice = new ServerNotice(c.statusPanels, &m_connection, {&m_senderQuery, &m_recipientQuery}, this);
    BookOpening::Parts book;
    book.window = this;
    book.connection = &m_connection;
    book.senderQuery = &m_senderQuery;
    book.recipientQuery = &m_recipientQuery;
    book.senderPage = m_senderPage;
    book.recipientPage = m_recipientPage;
    book.notice = m_serverNotice;
    book.showRecipientPage = [this] { showRecipientPage(); };
    m_book = new BookOpening(book, this);

    c.clockTimer = new QTimer(this);
    c.clockTimer->setObjectName(QStringLiteral("Timer1"));
    c.clockTimer->setInterval(1000);
    connect(c.clockTimer, &QTimer::timeout, this, [this] { updateClock(); });
    c.clockTimer->start();

    setTabOrder();
    // Laid out at once, so the controls stand at their places before the window is shown.
    layout()->activate();
    layoutAreas();
    initialize();
}

MainWindow::~MainWindow() = default;

void MainWindow::setSecondaryWindows(QDialog *backup, QDialog *singlePrint, QDialog *batchPrint)
{
    m_backupWindow = backup;
    m_singleWaybillWindow = singlePrint;
    m_batchWaybillWindow = batchPrint;
}

void MainWindow::buildBars()
{
    Controls &c = m_controls;
    mainbars::build(c, m_surface->surface(), [this](QWidget *w, const QString &name) { watchHover(w, name); });
    // The program's own buttons after the design's.
    auto addButton = [&](const QString &name, const QString &caption, const char *icon, const QString &tip,
                         int left, void (MainWindow::*open)()) {
        const BarButton b = mainbars::addOwnButton(c, name, caption, icon, tip, left);
        connect(b.button, &QToolButton::clicked, this,
                [this, open] { messages::guard(this, [this, open] { (this->*open)(); }); });
        return b;
    };
    c.layout =
        addButton(QStringLiteral("layout"), QStringLiteral("版式设计"), ":/icons/preview_setup.png",
                  QStringLiteral("为新的或别家快递公司的表格设计版式"), 640, &MainWindow::openLayoutEditor);
    c.place = addButton(QStringLiteral("place"), QStringLiteral("数据位置"), ":/icons/folder_open.png",
                        QStringLiteral("数据保存在本机的 data.mdb 中，还是几台电脑共用的数据库服务器上"), 730,
                        &MainWindow::openPlaceDialog);
    // The record navigator whose delete the recipient page uses; never visible.
    auto *navigator = new QWidget(c.mainBar);
    navigator->setObjectName(QStringLiteral("DBNavigator1"));
    navigator->setGeometry(680, 8, 240, 25);
    navigator->hide();

    auto on = [this](FlatButton *button, void (MainWindow::*handler)()) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { messages::guard(this, [&] { (this->*handler)(); }); });
    };
    on(c.recipients.button, &MainWindow::showRecipients);
    on(c.sender.button, &MainWindow::showSender);
    on(c.backup.button, &MainWindow::openBackupWindow);
    on(c.singlePrint.button, &MainWindow::openSingleWaybillWindow);
    on(c.batchPrint.button, &MainWindow::openBatchWaybillWindow);
    on(c.help.button, &MainWindow::openHelpMenu);
    on(c.exit.button, &MainWindow::exitProgram);
    on(c.saveSender.button, &MainWindow::saveSender);
}

void MainWindow::setTabOrder()
{
    // Top to bottom as the clerk sees it: the main bar, the page's bar, the page (its panel's
    // edits and their button, then the grid), and round again. Hidden controls are passed over.
    const Controls &c = m_controls;
    std::vector<QWidget *> order;
    for (Slot slot : {bar::recipients, bar::sender, bar::backup, bar::singlePrint, bar::batchPrint, bar::help,
                      bar::exit, &Controls::layout, &Controls::place, bar::saveSender, bar::add, bar::modify,
                      bar::remove, bar::search, bar::exportBook, bar::importBook})
        order.push_back((c.*slot).button);
    for (QLineEdit *edit : {m_senderPage->companyEdit, m_senderPage->nameEdit, m_senderPage->addressEdit,
                            m_senderPage->postcodeEdit, m_senderPage->phoneEdit, m_senderPage->mobileEdit,
                            m_senderPage->signatureEdit})
        order.push_back(edit);
    for (QWidget *w : m_recipientPage->focusOrder())
        order.push_back(w);
    for (size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void MainWindow::layoutAreas()
{
    const Controls &c = m_controls;
    const QWidget *client = m_surface->surface();
    const int w = client->width();
    c.mainBar->setGeometry(0, 0, w, 37);
    int y = 37;
    for (BevelPanel *bar : {c.senderBar, c.recipientBar}) {
        if (!bar->isHidden()) {
            bar->setGeometry(0, y, w, 30);
            y += 30;
        }
    }
    const int statusTop = client->height() - 22;
    c.statusPanels->setGeometry(0, statusTop, w, 22);
    for (QGroupBox *page : {c.senderPageBox, c.recipientPageBox})
        page->setGeometry(0, y, w, qMax(0, statusTop - y));
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        // Centred on the work area the first time, at the design's size where it fits.
        m_placed = true;
        screenfit::fitWhenShown(this, designSize(), false, true);
    }
    if (m_openAfterShow) {
        m_openAfterShow = false;
        // Once the window manager has put the window up, so that a box the opening shows comes
        // up over it rather than behind it.
        auto *waiting = new QTimer(this);
        waiting->setInterval(20);
        auto *clock = new QElapsedTimer;
        clock->start();
        connect(waiting, &QTimer::timeout, this, [this, waiting, clock] {
            const bool shown = isActiveWindow() || (windowHandle() && windowHandle()->isExposed());
            if (!shown && clock->elapsed() < 1000)
                return;
            waiting->stop();
            waiting->deleteLater();
            delete clock;
            openDatabase();
        });
        waiting->start();
    }
}

void MainWindow::showRecipientPage()
{
    const Controls &c = m_controls;
    c.senderBar->hide();
    c.senderPageBox->hide();
    c.recipientBar->show();
    c.recipientPageBox->show();
    layoutAreas();
}

void MainWindow::initialize()
{
    showRecipientPage();
    if (!m_openAfterShow)
        openDatabase();
}

void MainWindow::openDatabase()
{
    m_book->openAtStart();
    if (afterOpening)
        afterOpening();
}

void MainWindow::showRecipients()
{
    showRecipientPage();
    m_recipientPage->showAddPanel();
    m_book->reopen();
}

void MainWindow::openPlaceDialog()
{
    m_controls.place.panel->setColor(buttonFace());
    m_book->choosePlace();
}

void MainWindow::setPlaceFromCommandLine(bool fromCommandLine)
{
    m_book->setPlaceFromCommandLine(fromCommandLine);
}

void MainWindow::openBookAt(const QString &server)
{
    m_book->openAt(server);
}

void MainWindow::showSender()
{
    const Controls &c = m_controls;
    c.senderBar->show();
    c.senderPageBox->show();
    c.recipientBar->hide();
    c.recipientPageBox->hide();
    layoutAreas();
    if (c.sender.button->hasFocus() || !focusWidget() || !focusWidget()->isVisible())
        m_senderPage->companyEdit->setFocus(Qt::OtherFocusReason);
}

void MainWindow::openBackupWindow()
{
    m_controls.backup.panel->setColor(buttonFace());
    if (m_backupWindow)
        m_backupWindow->exec();
}

void MainWindow::openSingleWaybillWindow()
{
    m_controls.singlePrint.panel->setColor(buttonFace());
    // The window prints the current recipient: it must be the one highlighted.
    if (!m_recipientPage->oneRecipientChosen(recipientchoice::OneOnly::SinglePrint))
        return;
    if (m_singleWaybillWindow)
        m_singleWaybillWindow->exec();
}

void MainWindow::openBatchWaybillWindow()
{
    m_controls.batchPrint.panel->setColor(buttonFace());
    if (m_batchWaybillWindow)
        m_batchWaybillWindow->exec();
}

void MainWindow::openLayoutEditor()
{
    if (auto *window = qobject_cast<WaybillWindow *>(m_singleWaybillWindow))
        window->openLayoutEditor(this);
}

QPoint MainWindow::helpMenuPosition() const
{
    const QRect frame = frameGeometry();
    const BevelPanel *panel = m_controls.help.panel;
    // Where the panel shows in the window: its place on the surface, less how far it is scrolled.
    const QPoint at =
        panel->mapTo(m_surface->surface(), QPoint(0, 0)) -
        QPoint(m_surface->horizontalScrollBar()->value(), m_surface->verticalScrollBar()->value());
    return QPoint(frame.left() + at.x(), frame.top() + at.y() + 2 * panel->height() + 3);
}

void MainWindow::openHelpMenu()
{
    m_controls.help.panel->setColor(buttonFace());
    m_controls.helpMenu->popup(helpMenuPosition());
    // Opened from the keyboard, the menu takes the arrow keys at once.
    if (!m_controls.helpMenu->actions().isEmpty())
        m_controls.helpMenu->setActiveAction(m_controls.helpMenu->actions().first());
}

void MainWindow::exitProgram()
{
    close();
}

void MainWindow::saveSender()
{
    if (m_senderPage->save(this)) {
        m_controls.saveSender.panel->setColor(buttonFace());
        messages::show(this, QStringLiteral("寄件信息保存成功！"));
    }
}

void MainWindow::openInBrowser(const QUrl &url)
{
    browser::open(this, url);
}

void MainWindow::openHelp()
{
    openUrl(links::helpPage());
}

void MainWindow::openContact()
{
    openUrl(links::helpPage());
}

void MainWindow::openHomePage()
{
    openUrl(links::homePage());
}

void MainWindow::updateClock()
{
    if (!BusyFileNotice::waiting())
        m_controls.statusPanels->setText(0, m_serverNotice->panelText());
    // In Qt's pattern MM is the month and mm the minute.
    m_controls.statusPanels->setText(
        1, QDateTime::currentDateTime().toString(QStringLiteral(" 今天是：yyyy年MM月dd日  hh:mm:ss")));
}

void MainWindow::hover(const QString &control)
{
    mainbars::hover(m_controls, control);
}

void MainWindow::watchHover(QWidget *widget, const QString &name)
{
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    m_hoverNames.insert(widget, name);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_surface->surface())
        layoutAreas();
    if (event->type() == QEvent::MouseMove) {
        const auto it = m_hoverNames.constFind(watched);
        if (it != m_hoverNames.constEnd()) {
            // Only moves over the control's own surface count, not moves passed up from a child
            // (a label, an edit, the grid), as each control has its own mouse handling.
            auto *w = static_cast<QWidget *>(watched);
            const auto *me = static_cast<QMouseEvent *>(event);
            if (!w->childAt(me->position().toPoint()))
                hover(it.value());
        }
    }
    return QWidget::eventFilter(watched, event);
}
