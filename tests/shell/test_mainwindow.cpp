#include "addressbook/RecipientTableModel.h"
#include "printwindows/BatchWaybillWindow.h"
#include "recipients/RecipientPage.h"
#include "sender/SenderPage.h"
#include "shell/Application.h"
#include "shell/MainWindow.h"
#include "testsupport.h"
#include "widgets/Controls.h"
#include "widgets/Messages.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using testsupport::DatabaseFolder;
using testsupport::MessageLog;

namespace {

// A button's panel by its design number, as the hover rules are written.
BevelPanel *panel(const MainWindow &form, int number)
{
    return form.findChild<BevelPanel *>(QStringLiteral("Panel%1").arg(number));
}

// Types text into the focused control, as a keyboard with an input method does.
void typeText(const QString &text)
{
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key_unknown, text, Qt::NoModifier);
}

void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { app::configure(); }
    void startsWithoutDatabase_data();
    void startsWithoutDatabase();
    void startsOnTheRecipientPageAndSwitches();
    void recipientButtonReopensTheDatabase();
    void hoverHighlight_data();
    void hoverHighlight();
    void hoverFollowsThePointer();
    void helpMenuPositionAndPages();
    void clockText();
    void helpThatCannotOpenNamesTheFile();
    void errorInAClickHandlerIsShownAndTheProgramGoesOn();
    void aDayAtTheKeyboard();
    void windowLiesOnASmallScreenAndScrolls();
    void messageBoxesAreWideEnoughForTheirTitle();
    void startUpBoxesComeOnceTheWindowIsUp();
};

void TestMainWindow::startsWithoutDatabase_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no data.mdb") << QByteArray("<none>") << "unable to open database file";
    QTest::newRow("not a database") << QByteArray("PK\x03\x04 this is a zip, not a database").repeated(100)
                                    << "file is encrypted or is not a database";
    // SQLite opens a 0-byte file as an empty database: only the check for the tables finds it.
    QTest::newRow("0-byte data.mdb") << QByteArray() << "缺少 outrxx 或 inrxx 表";
}

void TestMainWindow::startsWithoutDatabase()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    if (file != "<none>") {
        QFile f(dir.filePath(QStringLiteral("data.mdb")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file);
    }
    MessageLog log;
    {
        // As the program starts: the main window, then the batch window with its own connection.
        // One cause, one box, from the main window.
        MainWindow form;
        BatchWaybillWindow batch(&form);
        QCOMPARE(log.errors.size(), 1);
        QVERIFY2(log.errors.first().contains(expected), qPrintable(log.errors.first()));
        QCOMPARE(form.recipientPage()->totalCounter->text(), QString());
        QCOMPARE(form.recipientPage()->positionCounter->text(), QString());
        QCOMPARE(form.findChild<QLineEdit *>(QStringLiteral("Edit2"))->text(), QString());
        QVERIFY(!form.recipientQuery().isActive());
    }
    if (file == "<none>")
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("data.mdb"))));
    QDir::setCurrent(previous);
}

void TestMainWindow::startsOnTheRecipientPageAndSwitches()
{
    DatabaseFolder folder;
    MainWindow form;
    form.show();
    QVERIFY(form.controls().recipientPageBox->isVisible() && form.controls().recipientBar->isVisible());
    QVERIFY(!form.controls().senderPageBox->isVisible() && !form.controls().senderBar->isVisible());
    QCOMPARE(form.controls().recipientBar->y(), 37); // the visible bar sits right under the main bar
    QCOMPARE(form.recipientPage()->totalCounter->text(), QStringLiteral("0"));
    QCOMPARE(form.recipientPage()->positionCounter->text(), QStringLiteral("0"));
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(form.controls().sender.button, Qt::LeftButton);
        QVERIFY(form.controls().senderPageBox->isVisible() && form.controls().senderBar->isVisible());
        QVERIFY(!form.controls().recipientPageBox->isVisible() && !form.controls().recipientBar->isVisible());
        QCOMPARE(form.controls().senderBar->y(), 37);
    }
}

void TestMainWindow::recipientButtonReopensTheDatabase()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {{"", "甲", "地址", "", "", "1", ""}});
    MainWindow form;
    QCOMPARE(form.recipientQuery().recordCount(), 1);
    folder.insert(QStringLiteral("inrxx"), {{"", "乙", "地址", "", "", "2", ""}});
    form.recipientQuery().setSql(QStringLiteral("select * from inrxx where 收件人姓名 = ?"),
                                 {QStringLiteral("乙")});
    form.recipientQuery().open();
    form.showRecipients();
    QCOMPARE(form.recipientQuery().sql(), QStringLiteral("select * from inrxx"));
    QCOMPARE(form.recipientQuery().recordCount(), 2);
    // The counters count the list shown, standing on its first row.
    QCOMPARE(form.recipientPage()->totalCounter->text(), QStringLiteral("2"));
    QCOMPARE(form.recipientPage()->positionCounter->text(), QStringLiteral("1"));
    QVERIFY(form.recipientPage()->addPanel->isVisibleTo(form.controls().recipientPageBox));
}

void TestMainWindow::hoverHighlight_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("white");
    QTest::addColumn<QList<int>>("reset");
    QTest::newRow("收件信息") << "SpeedButton1" << 2 << QList<int>{3, 9, 10, 11};
    QTest::newRow("寄件信息") << "SpeedButton2" << 3 << QList<int>{2, 4, 9, 10, 11, 14};
    QTest::newRow("数据备份") << "SpeedButton3" << 4 << QList<int>{3, 5, 11, 14, 15};
    QTest::newRow("单张打印") << "SpeedButton4" << 5 << QList<int>{4, 6, 15, 16};
    QTest::newRow("批量打印") << "SpeedButton5" << 6 << QList<int>{5, 7, 15, 16};
    QTest::newRow("帮助主题") << "SpeedButton6" << 7 << QList<int>{6, 8, 16};
    QTest::newRow("退出软件") << "SpeedButton7" << 8 << QList<int>{7, 9};
    QTest::newRow("保 存") << "SpeedButton8" << 9 << QList<int>{2, 3};
    QTest::newRow("添 加") << "SpeedButton9" << 10 << QList<int>{2, 3, 11};
    QTest::newRow("修 改") << "SpeedButton10" << 11 << QList<int>{2, 3, 4, 10, 14};
    QTest::newRow("删 除") << "SpeedButton11" << 14 << QList<int>{3, 4, 5, 11, 15};
    QTest::newRow("查 询") << "SpeedButton12" << 15 << QList<int>{4, 5, 6, 14, 16};
    QTest::newRow("导 出") << "SpeedButton13" << 16 << QList<int>{5, 6, 7, 15, 17};
    QTest::newRow("导 入") << "SpeedButton14" << 17 << QList<int>{6, 7, 8, 16};
    QTest::newRow("window") << "Form1" << 0 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("main bar") << "Panel1" << 0 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10};
    QTest::newRow("sender bar") << "Panel12" << 0 << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    QTest::newRow("sender page") << "GroupBox1" << 0 << QList<int>{9};
    QTest::newRow("recipient bar") << "Panel13" << 0 << QList<int>{14, 15, 16, 17};
    QTest::newRow("recipient page") << "GroupBox2" << 0 << QList<int>{10, 11, 14, 15, 16, 17};
}

void TestMainWindow::hoverHighlight()
{
    QFETCH(QString, control);
    QFETCH(int, white);
    QFETCH(QList<int>, reset);
    DatabaseFolder folder;
    MainWindow form;
    const QList<int> all{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17};
    const QColor marker(1, 2, 3);
    for (int n : all)
        panel(form, n)->setColor(marker);
    form.hover(control);
    for (int n : all) {
        const QColor expected = n == white ? QColor(Qt::white) : reset.contains(n) ? buttonFace() : marker;
        QVERIFY2(panel(form, n)->color() == expected, qPrintable(QStringLiteral("Panel%1").arg(n)));
    }
}

void TestMainWindow::hoverFollowsThePointer()
{
    // "添 加" stays lit over the recipient bar's background (which resets 14..16 only), and
    // "修 改" then clears it.
    DatabaseFolder folder;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseMove(form.controls().add.button, QPoint(40, 12));
    QCOMPARE(form.controls().add.panel->color(), QColor(Qt::white));
    QTest::mouseMove(form.controls().recipientBar, QPoint(700, 15));
    QCOMPARE(form.controls().add.panel->color(), QColor(Qt::white));
    QTest::mouseMove(form.controls().modify.button, QPoint(40, 12));
    QCOMPARE(form.controls().modify.panel->color(), QColor(Qt::white));
    QCOMPARE(form.controls().add.panel->color(), buttonFace());
}

void TestMainWindow::helpMenuPositionAndPages()
{
    DatabaseFolder folder;
    MainWindow form;
    form.move(100, 50);
    QCOMPARE(form.frameGeometry().topLeft(), QPoint(100, 50));
    QCOMPARE(form.helpMenuPosition(), QPoint(560, 114));

    QList<QUrl> opened;
    form.openUrl = [&](const QUrl &url) { opened << url; };
    form.controls().helpAction->trigger();
    form.controls().contactAction->trigger();
    form.controls().homePageAction->trigger();
    QCOMPARE(opened.size(), 3);
    QVERIFY(opened.at(0).path().endsWith(QLatin1String("/help.htm")));
    QCOMPARE(opened.at(1), opened.at(0));
    QVERIFY(opened.at(2).path().endsWith(QLatin1String("/index.htm")));
    // The status bar tells how to open the help, never a path of the machine.
    QVERIFY2(form.controls().statusPanels->text(2).contains(QStringLiteral("帮助主题")),
             qPrintable(form.controls().statusPanels->text(2)));
    QVERIFY(!form.controls().statusPanels->text(2).contains(QLatin1Char('/')));
    for (QAction *a :
         {form.controls().helpAction, form.controls().contactAction, form.controls().homePageAction})
        QVERIFY(!a->text().contains(QLatin1Char('&')));
}

void TestMainWindow::helpThatCannotOpenNamesTheFile()
{
    DatabaseFolder folder;
    MessageLog log;
    MainWindow form;
    // A missing page, and a page with no program on the PATH to open it.
    const QString missing = folder.path() + QStringLiteral("/nohelp.htm");
    form.openInBrowser(QUrl::fromLocalFile(missing));
    QCOMPARE(log.messages.size(), 1);
    QVERIFY2(log.messages.last().contains(missing), qPrintable(log.messages.last()));

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", folder.path().toLocal8Bit());
    form.openInBrowser(QUrl::fromLocalFile(folder.databasePath()));
    qputenv("PATH", path);
    QTRY_COMPARE(log.messages.size(), 2);
    QVERIFY2(log.messages.last().contains(folder.databasePath()), qPrintable(log.messages.last()));
    QVERIFY(log.messages.last().contains(QStringLiteral("无法在浏览器中打开")));
}

void TestMainWindow::clockText()
{
    DatabaseFolder folder;
    MainWindow form;
    QCOMPARE(form.controls().statusPanels->text(0), QString());
    QCOMPARE(form.controls().statusPanels->text(1), QString());
    QCOMPARE(form.controls().clockTimer->interval(), 1000);
    QVERIFY(form.controls().clockTimer->isActive());
    form.updateClock();
    QCOMPARE(form.controls().statusPanels->text(0), QStringLiteral(" 欢迎使用朴桥EMS快递单打印软件！"));
    static const QRegularExpression pattern(
        QStringLiteral("^ 今天是：(\\d{4})年(\\d{2})月(\\d{2})日  (\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = pattern.match(form.controls().statusPanels->text(1));
    QVERIFY2(m.hasMatch(), qPrintable(form.controls().statusPanels->text(1)));
    QCOMPARE(m.captured(1).toInt(), QDate::currentDate().year());
    QVERIFY(m.captured(2).toInt() >= 1 && m.captured(2).toInt() <= 12); // month, not minutes
}

void TestMainWindow::errorInAClickHandlerIsShownAndTheProgramGoesOn()
{
    DatabaseFolder folder;
    MessageLog log;
    MainWindow form;
    form.show();
    form.connection().close();
    // Saving the sender with the database closed: the error box, no success message.
    QTest::mouseClick(form.controls().sender.button, Qt::LeftButton);
    form.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("a"));
    form.findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("b"));
    form.findChild<QLineEdit *>(QStringLiteral("Edit6"))->setText(QStringLiteral("c"));
    QTest::mouseClick(form.controls().saveSender.button, Qt::LeftButton);
    QCOMPARE(log.errors.size(), 1);
    QVERIFY(log.messages.isEmpty());
    QVERIFY(form.isVisible());
}

void TestMainWindow::aDayAtTheKeyboard()
{
    // Without a mouse: the keyboard starts in the add panel, Tab reaches every button, Enter in an
    // edit presses its panel's button and Enter on a button presses it.
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {{"", "甲", "地址甲", "", "", "1", ""}});
    MessageLog log;
    MainWindow form;
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    RecipientPage *page = form.recipientPage();
    const MainWindow::Controls &c = form.controls();
    QCOMPARE(QApplication::focusWidget(), page->addEdits[0]);

    // Add: Tab through the seven fields to 确 定, and Enter on it.
    const QStringList first{"公司", "乙", "地址乙", "100000", "010", "2", "备注"};
    for (int i = 0; i < 7; ++i) {
        QCOMPARE(QApplication::focusWidget(), page->addEdits[size_t(i)]);
        typeText(first.at(i));
        press(Qt::Key_Tab);
    }
    QCOMPARE(QApplication::focusWidget(), page->addConfirmButton);
    press(Qt::Key_Return);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).size(), 2);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).last(), first);
    // The fields are empty again, the keyboard in the first one; Enter in a field adds.
    QCOMPARE(QApplication::focusWidget(), page->addEdits[0]);
    const QStringList second{"", "丙", "地址丙", "", "", "3"};
    for (int i = 0; i < second.size(); ++i) {
        if (i > 0)
            press(Qt::Key_Tab);
        if (!second.at(i).isEmpty())
            typeText(second.at(i));
    }
    press(Qt::Key_Return);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).size(), 3);
    QCOMPARE(page->totalCounter->text(), QStringLiteral("3"));

    // Past 确 定 comes the grid; Enter on a row opens it in the modify panel, Enter saves it.
    for (int i = 0; i < 8; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page->recipientGrid);
    press(Qt::Key_Up);
    press(Qt::Key_Return);
    QVERIFY(page->modifyPanel->isVisible());
    QCOMPARE(QApplication::focusWidget(), page->modifyEdits[0]);
    QCOMPARE(page->modifyEdits[1]->text(), QStringLiteral("乙"));
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    press(Qt::Key_A, Qt::ControlModifier);
    typeText(QStringLiteral("乙的新地址"));
    press(Qt::Key_Return);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).at(1).at(2), QStringLiteral("乙的新地址"));

    // Past the grid, Tab comes round to the main bar and then the recipient bar.
    page->recipientGrid->setFocus();
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.recipients.button);
    for (const MainWindow::BarButton &b : {c.sender, c.backup, c.singlePrint, c.batchPrint, c.help, c.exit,
                                           c.layout, c.place, c.add, c.modify, c.remove, c.search}) {
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), b.button);
    }
    // 查 询 by Enter, a name, Enter.
    press(Qt::Key_Return);
    QVERIFY(page->searchPanel->isVisible());
    QCOMPARE(QApplication::focusWidget(), page->searchNameEdit);
    typeText(QStringLiteral("丙"));
    press(Qt::Key_Return);
    QCOMPARE(page->model->rowCount(), 1);

    // 寄件信息 is reached by Tab too; Enter in its page's edits saves the sender, and 保 存 lies
    // right before them.
    for (int i = 0; i < 40 && QApplication::focusWidget() != c.sender.button; ++i)
        press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), c.sender.button);
    press(Qt::Key_Return);
    SenderPage *sender = form.senderPage();
    QCOMPARE(QApplication::focusWidget(), sender->companyEdit);
    press(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), c.saveSender.button);
    press(Qt::Key_Tab);
    for (const QString &text :
         {QStringLiteral("本店"), QStringLiteral("王经理"), QStringLiteral("本店地址")}) {
        typeText(text);
        press(Qt::Key_Tab);
    }
    for (int i = 0; i < 2; ++i)
        press(Qt::Key_Tab);
    typeText(QStringLiteral("13800000000"));
    press(Qt::Key_Return);
    QCOMPARE(log.messages, QStringList{QStringLiteral("寄件信息保存成功！")});
    QCOMPARE(folder.rows(QStringLiteral("outrxx")).size(), 1);
    QCOMPARE(folder.rows(QStringLiteral("outrxx")).first().at(1), QStringLiteral("王经理"));
    QVERIFY(log.errors.isEmpty());
}

void TestMainWindow::windowLiesOnASmallScreenAndScrolls()
{
    DatabaseFolder folder;
    MainWindow form;
    const QRect area = form.screen()->availableGeometry();
    if (area.width() > MainWindow::designSize().width() + 100 &&
        area.height() > MainWindow::designSize().height() + 100)
        QSKIP("The test screen holds the whole window; the desk test tries small screens");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The whole window, frame included, on the screen.
    QTRY_VERIFY2(area.contains(form.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(form.frameGeometry().x())
                                                                     .arg(form.frameGeometry().y())
                                                                     .arg(form.frameGeometry().width())
                                                                     .arg(form.frameGeometry().height())));
    // The design keeps its size and scrolls; a control the keyboard moves to is scrolled into view.
    auto *scroll = form.findChild<QScrollArea *>(QStringLiteral("Form1Client"));
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    RecipientPage *page = form.recipientPage();
    QCOMPARE(page->recipientGrid->width(), 919);
    page->addConfirmButton->setFocus();
    QTest::keyClick(page->addConfirmButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page->recipientGrid);
    const QRect grid(page->recipientGrid->mapTo(scroll->viewport(), QPoint(0, 0)),
                     page->recipientGrid->size());
    QVERIFY2(scroll->viewport()->rect().intersects(grid),
             qPrintable(QStringLiteral("grid at %1,%2 in a view of %3x%4")
                            .arg(grid.x())
                            .arg(grid.y())
                            .arg(scroll->viewport()->width())
                            .arg(scroll->viewport()->height())));
}

void TestMainWindow::messageBoxesAreWideEnoughForTheirTitle()
{
    // A short text must not make a box too narrow for the window manager's title bar.
    int width = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            width = box->width();
            box->accept();
        }
    });
    poll.start(10);
    messages::show(nullptr, QStringLiteral("数据备份成功！"));
    QVERIFY2(width >= 260, qPrintable(QString::number(width)));
}

void TestMainWindow::startUpBoxesComeOnceTheWindowIsUp()
{
    // No data.mdb: the start-up opening fails once the window is on the screen, so its box comes
    // over the window; what runs after the opening (the batch window's) follows the box.
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    QStringList events;
    messages::setErrorRecorder([&](QWidget *owner, const QString &) {
        events << (owner && owner->isVisible() ? QStringLiteral("box over the shown window")
                                               : QStringLiteral("box over a hidden window"));
    });
    {
        MainWindow form(nullptr, MainWindow::StartUp::AfterShow);
        form.afterOpening = [&] { events << QStringLiteral("after the opening"); };
        QCoreApplication::processEvents();
        QVERIFY(events.isEmpty());
        form.show();
        QTRY_COMPARE(events, (QStringList{"box over the shown window", "after the opening"}));
    }
    messages::setErrorRecorder({});
    QDir::setCurrent(previous);
}

QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
