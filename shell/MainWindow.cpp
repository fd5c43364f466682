#include "shell/MainWindow.h"

#include "data/ServerChoice.h"
#include "printing/Fonts.h"
#include "printwindows/WaybillWindow.h"
#include "recipients/RecipientPage.h"
#include "sender/SenderPage.h"
#include "shell/BookPlaceDialog.h"
#include "shell/Links.h"
#include "widgets/BusyFileNotice.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"
#include "widgets/ScreenFit.h"

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

using BarButton = MainWindow::BarButton;
using Controls = MainWindow::Controls;

struct ButtonDef
{
    BarButton Controls::*slot;
    int number; // SpeedButtonN
    int panel;  // PanelN
    int left, top, width, height;
    const char *caption;
    const char *icon;
    int iconSize;
    int gap;
};

const ButtonDef kMainBar[] = {
    {&Controls::recipients, 1, 2, 10, 5, 80, 28, "收件信息", ":/icons/main_recipients.png", 22, 0},
    {&Controls::sender, 2, 3, 100, 5, 80, 28, "寄件信息", ":/icons/main_sender.png", 22, 0},
    {&Controls::backup, 3, 4, 190, 5, 80, 28, "数据备份", ":/icons/main_backup.png", 22, 2},
    {&Controls::singlePrint, 4, 5, 280, 5, 80, 28, "单张打印", ":/icons/main_print_single.png", 22, 2},
    {&Controls::batchPrint, 5, 6, 370, 5, 80, 28, "批量打印", ":/icons/main_print_batch.png", 22, 2},
    {&Controls::help, 6, 7, 460, 5, 80, 28, "帮助主题", ":/icons/main_help.png", 22, 2},
    {&Controls::exit, 7, 8, 550, 5, 80, 28, "退出软件", ":/icons/main_exit.png", 22, 2},
};

const ButtonDef kSenderBar[] = {
    {&Controls::saveSender, 8, 9, 10, 2, 80, 25, "保 存", ":/icons/save.png", 16, 5},
};

const ButtonDef kRecipientBar[] = {
    {&Controls::add, 9, 10, 10, 3, 80, 25, "添 加", ":/icons/add.png", 16, 5},
    {&Controls::modify, 10, 11, 100, 3, 80, 25, "修 改", ":/icons/modify.png", 16, 5},
    {&Controls::remove, 11, 14, 190, 3, 80, 25, "删 除", ":/icons/delete.png", 16, 5},
    {&Controls::search, 12, 15, 280, 3, 80, 25, "查 询", ":/icons/search.png", 16, 5},
    {&Controls::exportBook, 13, 16, 370, 3, 80, 25, "导 出", ":/icons/export.png", 22, 4},
    {&Controls::importBook, 14, 17, 460, 3, 80, 25, "导 入", ":/icons/import.png", 22, 4},
};

using Slot = BarButton Controls::*;

struct HoverRule
{
    const char *control;
    Slot white; // nullptr: none
    std::initializer_list<Slot> reset;
};

// The bar buttons by name, for the tables below.
namespace bar {
constexpr Slot recipients = &Controls::recipients, sender = &Controls::sender, backup = &Controls::backup,
               singlePrint = &Controls::singlePrint, batchPrint = &Controls::batchPrint,
               help = &Controls::help, exit = &Controls::exit, saveSender = &Controls::saveSender,
               add = &Controls::add, modify = &Controls::modify, remove = &Controls::remove,
               search = &Controls::search, exportBook = &Controls::exportBook,
               importBook = &Controls::importBook;
} // namespace bar

// Which button's panel turns white and which go back to button face, per control under the
// pointer. The sets are fixed per control; they follow no rule.
const HoverRule kHoverRules[] = {
    {"SpeedButton1", bar::recipients, {bar::sender, bar::saveSender, bar::add, bar::modify}},
    {"SpeedButton2",
     bar::sender,
     {bar::recipients, bar::backup, bar::saveSender, bar::add, bar::modify, bar::remove}},
    {"SpeedButton3", bar::backup, {bar::sender, bar::singlePrint, bar::modify, bar::remove, bar::search}},
    {"SpeedButton4", bar::singlePrint, {bar::backup, bar::batchPrint, bar::search, bar::exportBook}},
    {"SpeedButton5", bar::batchPrint, {bar::singlePrint, bar::help, bar::search, bar::exportBook}},
    {"SpeedButton6", bar::help, {bar::batchPrint, bar::exit, bar::exportBook}},
    {"SpeedButton7", bar::exit, {bar::help, bar::saveSender}},
    {"SpeedButton8", bar::saveSender, {bar::recipients, bar::sender}},
    {"SpeedButton9", bar::add, {bar::recipients, bar::sender, bar::modify}},
    {"SpeedButton10", bar::modify, {bar::recipients, bar::sender, bar::backup, bar::add, bar::remove}},
    {"SpeedButton11", bar::remove, {bar::sender, bar::backup, bar::singlePrint, bar::modify, bar::search}},
    {"SpeedButton12",
     bar::search,
     {bar::backup, bar::singlePrint, bar::batchPrint, bar::remove, bar::exportBook}},
    {"SpeedButton13",
     bar::exportBook,
     {bar::singlePrint, bar::batchPrint, bar::help, bar::search, bar::importBook}},
    {"SpeedButton14", bar::importBook, {bar::batchPrint, bar::help, bar::exit, bar::exportBook}},
    {"Form1",
     nullptr,
     {bar::recipients, bar::sender, bar::backup, bar::singlePrint, bar::batchPrint, bar::help, bar::exit,
      bar::saveSender, bar::add}},
    {"Panel1",
     nullptr,
     {bar::recipients, bar::sender, bar::backup, bar::singlePrint, bar::batchPrint, bar::help, bar::exit,
      bar::saveSender, bar::add}},
    {"Panel12",
     nullptr,
     {bar::recipients, bar::sender, bar::backup, bar::singlePrint, bar::batchPrint, bar::help, bar::exit,
      bar::saveSender, bar::add, bar::modify}},
    {"GroupBox1", nullptr, {bar::saveSender}},
    {"Panel13", nullptr, {bar::remove, bar::search, bar::exportBook, bar::importBook}},
    {"GroupBox2",
     nullptr,
     {bar::add, bar::modify, bar::remove, bar::search, bar::exportBook, bar::importBook}},
};

const QString kWelcome = QStringLiteral(" 欢迎使用朴桥EMS快递单打印软件！");

} // namespace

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

    // The server connection as the first status panel tells it; the clock takes it back.
    m_serverNoticeEnd = new QTimer(this);
    m_serverNoticeEnd->setSingleShot(true);
    connect(m_serverNoticeEnd, &QTimer::timeout, this, [this] { setServerNotice(QString(), QString()); });
    connect(&m_connection, &db::Connection::connectionLost, this, [this](const QString &why) {
        setServerNotice(QStringLiteral(" 与服务器的连接已断开，正在重新连接…"), why);
    });
    connect(&m_connection, &db::Connection::reconnected, this, [this] {
        setServerNotice(QStringLiteral(" 已重新连接到服务器"), m_connection.shownPath(), 3000);
    });
    // A failed read after another desk's change: said in passing, the list stays as it was.
    for (db::Dataset *query : {&m_senderQuery, &m_recipientQuery}) {
        connect(query, &db::Dataset::readFailed, this, [this](const QString &why) {
            if (m_serverNoticeEnd->isActive() || m_serverNotice.isEmpty())
                setServerNotice(QStringLiteral(" 其他电脑的修改暂未显示（见提示）"), why, 10000);
        });
    }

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
    QWidget *client = m_surface->surface();
    c.mainBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.mainBar->setObjectName(QStringLiteral("Panel1"));
    c.senderBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.senderBar->setObjectName(QStringLiteral("Panel12"));
    c.recipientBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.recipientBar->setObjectName(QStringLiteral("Panel13"));
    watchHover(c.mainBar, QStringLiteral("Panel1"));
    watchHover(c.senderBar, QStringLiteral("Panel12"));
    watchHover(c.recipientBar, QStringLiteral("Panel13"));

    const QFont buttonFont = fonts::songPixels(13);
    auto build = [&](BevelPanel *bar, const ButtonDef *defs, int count) {
        for (int i = 0; i < count; ++i) {
            const ButtonDef &d = defs[i];
            auto *panel = new BevelPanel(BevelPanel::Bevel::None, bar);
            panel->setObjectName(QStringLiteral("Panel%1").arg(d.panel));
            panel->setGeometry(d.left, d.top, d.width, d.height);
            auto *button = new FlatButton(QString::fromUtf8(d.caption), QString::fromLatin1(d.icon),
                                          d.iconSize, d.gap, panel);
            button->setObjectName(QStringLiteral("SpeedButton%1").arg(d.number));
            button->setFont(buttonFont);
            button->setGeometry(0, 0, d.width, d.height);
            watchHover(button, button->objectName());
            c.*d.slot = BarButton{panel, button};
        }
    };
    build(c.mainBar, kMainBar, 7);
    build(c.senderBar, kSenderBar, 1);
    build(c.recipientBar, kRecipientBar, 6);

    for (int x : {5, 95, 185, 275, 365, 455, 545, 635, 725, 815})
        new SeparatorLine(x, 3, 31, c.mainBar);
    // The program's own buttons after the design's, each on a panel of its own like theirs.
    auto addButton = [&](const QString &name, const QString &caption, const char *icon, const QString &tip,
                         int left, void (MainWindow::*open)()) {
        auto *panel = new BevelPanel(BevelPanel::Bevel::None, c.mainBar);
        panel->setObjectName(name + QStringLiteral("Panel"));
        panel->setGeometry(left, 5, 80, 28);
        auto *button = new FlatButton(caption, QString::fromLatin1(icon), 16, 2, panel);
        button->setObjectName(name + QStringLiteral("Button"));
        button->setToolTip(tip);
        button->setFont(buttonFont);
        button->setGeometry(0, 0, 80, 28);
        connect(button, &QToolButton::clicked, this,
                [this, open] { messages::guard(this, [this, open] { (this->*open)(); }); });
        return BarButton{panel, button};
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
    for (int x : {5, 95})
        new SeparatorLine(x, 2, 26, c.senderBar);
    for (int x : {5, 95, 185, 275, 365, 455, 545})
        new SeparatorLine(x, 2, 26, c.recipientBar);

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
    // An error here (for example no data.mdb) is shown and ends the start-up sequence; the
    // window opens all the same with empty fields and blank counters.
    messages::guard(this, [this] {
        try {
            db::runOpenSequence(m_connection, m_senderQuery, m_recipientQuery, false);
        } catch (...) {
            db::typedpasswords::forget(m_connection.shownPath());
            throw;
        }
        followBook();
        m_senderPage->load();
        m_recipientPage->setTotalCounter();
        m_recipientPage->setPositionCounter();
        // Said at once, not at the first save that fails.
        const QString readOnly = m_connection.readOnlyReason();
        if (!readOnly.isEmpty())
            messages::show(this, QStringLiteral("数据库只能读取，所做的修改无法保存！\n%1").arg(readOnly));
    });
    m_recipientPage->focusFirstEdit();
    if (afterOpening)
        afterOpening();
}

void MainWindow::showRecipients()
{
    showRecipientPage();
    m_recipientPage->showAddPanel();
    db::runOpenSequence(m_connection, m_senderQuery, m_recipientQuery, true);
    followBook();
}

void MainWindow::followBook()
{
    const bool live = m_connection.isOpen() && m_connection.followsOtherDesks();
    if (live)
        db::typedpasswords::confirm(m_connection.shownPath());
    m_senderQuery.setFollowChanges(live);
    m_recipientQuery.setFollowChanges(live);
    m_senderPage->setFollowing(live);
    m_recipientPage->setFollowing(live);
    if (!live)
        setServerNotice(QString(), QString());
}

void MainWindow::openPlaceDialog()
{
    m_controls.place.panel->setColor(buttonFace());
    BookPlaceDialog dialog(db::serverUrl(), m_placeFromCommandLine, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    openBookAt(dialog.choice().place());
    const QString notSaved = dialog.choice().save();
    const QString shown = dialog.choice().shownPlace();
    if (notSaved.isEmpty())
        messages::show(this, QStringLiteral("数据位置已保存，现在使用：\n%1").arg(shown));
    else
        messages::showError(
            this, QStringLiteral("现在使用：%1\n但%2，下次启动时仍使用原来的位置。").arg(shown, notSaved));
}

void MainWindow::openBookAt(const QString &server)
{
    const QString before = db::serverUrl();
    db::setServerUrl(server);
    try {
        db::runOpenSequence(m_connection, m_senderQuery, m_recipientQuery, true);
    } catch (...) {
        // The connection stays where it stood when the new place could not be opened.
        db::setServerUrl(before);
        followBook();
        throw;
    }
    followBook();
    // Another book: the sender and the recipient panels start from it.
    showRecipientPage();
    m_recipientPage->startOver();
    m_senderPage->load();
    m_recipientPage->setTotalCounter();
    m_recipientPage->setPositionCounter();
    m_recipientPage->focusFirstEdit();
}

void MainWindow::setServerNotice(const QString &shortText, const QString &fullText, int ms)
{
    m_serverNoticeEnd->stop();
    if (ms > 0 && !shortText.isEmpty())
        m_serverNoticeEnd->start(ms);
    m_controls.statusPanels->panel(0)->setToolTip(fullText);
    // The clock's own text comes back at its next tick.
    if (shortText == m_serverNotice)
        return;
    m_serverNotice = shortText;
    if (!BusyFileNotice::waiting())
        m_controls.statusPanels->setText(0, shortText.isEmpty() ? kWelcome : shortText);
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
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        showOpenFailure(url, QStringLiteral("找不到这个文件，软件可能没有装完整。"));
        return;
    }
#ifdef Q_OS_LINUX
    // xdg-open reports with its exit code whether a browser took the page; a failure shows
    // within a moment, while a browser it hands over to may run for hours.
    auto *opener = new QProcess(this);
    auto *clock = new QElapsedTimer;
    clock->start();
    connect(opener, &QProcess::errorOccurred, this, [this, url, opener](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            showOpenFailure(url, QStringLiteral("系统中没有找到打开网页的程序（xdg-open）。"));
            opener->deleteLater();
        }
    });
    connect(opener, &QProcess::finished, this,
            [this, url, opener, clock](int exitCode, QProcess::ExitStatus status) {
                if ((exitCode != 0 || status != QProcess::NormalExit) && clock->elapsed() < 10000)
                    showOpenFailure(url, QStringLiteral("系统中没有可用的浏览器。"));
                delete clock;
                opener->deleteLater();
            });
    opener->start(QStringLiteral("xdg-open"), {url.toString()});
#else
    if (!QDesktopServices::openUrl(url))
        showOpenFailure(url, QString());
#endif
}

void MainWindow::showOpenFailure(const QUrl &url, const QString &why)
{
    messages::show(
        this,
        QStringLiteral("无法在浏览器中打开帮助页面。%1\n请在文件管理器中找到并双击打开这个文件：\n%2")
            .arg(why, url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : url.toString()));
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
        m_controls.statusPanels->setText(0, m_serverNotice.isEmpty() ? kWelcome : m_serverNotice);
    // In Qt's pattern MM is the month and mm the minute.
    m_controls.statusPanels->setText(
        1, QDateTime::currentDateTime().toString(QStringLiteral(" 今天是：yyyy年MM月dd日  hh:mm:ss")));
}

void MainWindow::hover(const QString &control)
{
    for (const HoverRule &rule : kHoverRules) {
        if (control != QLatin1String(rule.control))
            continue;
        if (rule.white)
            (m_controls.*rule.white).panel->setColor(Qt::white);
        for (Slot slot : rule.reset)
            (m_controls.*slot).panel->setColor(buttonFace());
        return;
    }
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
