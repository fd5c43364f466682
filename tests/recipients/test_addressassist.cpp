#include "data/Database.h"
#include "recipients/AddressAssist.h"
#include "recipients/RecipientPage.h"
#include "shell/MainWindow.h"
#include "testsupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using testsupport::DatabaseFolder;
using testsupport::MessageLog;

namespace {

// Typed over what the edit holds, as the clerk would (textEdited follows).
void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, text, Qt::NoModifier);
}

QListWidget *listOf(QLineEdit *address)
{
    return address->findChild<QListWidget *>(QStringLiteral("addressCandidates"));
}

QStringList shown(QListWidget *list)
{
    QStringList names;
    if (list->isVisible())
        for (int i = 0; i < list->count(); ++i)
            names << list->item(i)->text();
    return names;
}

} // namespace

class TestAddressAssist : public QObject
{
    Q_OBJECT
private slots:
    void keyboardChoosesAndNeverChangesTextByItself();
    void enterAndTabStayWithThePanel();
    void chosenAddressIsSavedFromTheModifyPanel();
    void warning_data();
    void warning();
    void shortCodeIsSaidWhenTheFieldIsLeft();
};

void TestAddressAssist::keyboardChoosesAndNeverChangesTextByItself()
{
    DatabaseFolder folder;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    RecipientPage *page = form.recipientPage();
    QLineEdit *address = page->addEdits[2];
    QListWidget *list = listOf(address);
    QVERIFY(list);

    type(address, QStringLiteral("广"));
    QCOMPARE(shown(list), (QStringList{"广东省", "广西壮族自治区", "广州市", "广元市", "广安市"}));
    QCOMPARE(list->currentRow(), -1);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(address, Qt::Key_Down);
    QCOMPARE(list->currentItem()->text(), QStringLiteral("广州市"));
    QCOMPARE(address->text(), QStringLiteral("广")); // highlighting is not choosing
    QTest::keyClick(address, Qt::Key_Up);
    QTest::keyClick(address, Qt::Key_Down);
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(address->text(), QStringLiteral("广州市"));
    QCOMPARE(shown(list).value(3), QStringLiteral("天河区")); // the next level at once
    QTest::keyClick(address, Qt::Key_Escape);
    QVERIFY(!list->isVisible());
    QCOMPARE(address->text(), QStringLiteral("广州市"));

    // A click chooses as Enter does.
    QTest::sendKeyEvent(QTest::Click, address, Qt::Key_unknown, QStringLiteral("天"), Qt::NoModifier);
    QCOMPARE(shown(list), QStringList{QStringLiteral("天河区")});
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(address->text(), QStringLiteral("广州市天河区"));
    QVERIFY(!list->isVisible()); // nothing below a district

    // A text set by the program (a row loaded into the modify panel) opens no list.
    address->setText(QStringLiteral("广东省"));
    QVERIFY(!list->isVisible());
}

void TestAddressAssist::enterAndTabStayWithThePanel()
{
    DatabaseFolder folder;
    MessageLog log;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    RecipientPage *page = form.recipientPage();
    QLineEdit *address = page->addEdits[2];
    QListWidget *list = listOf(address);
    QSignalSpy saved(page->addConfirmButton, &QToolButton::clicked);

    // The list is shown but nothing is highlighted: Enter is the panel's (确 定), the text stays.
    page->addEdits[1]->setText(QStringLiteral("王五"));
    page->addEdits[5]->setText(QStringLiteral("13700003333"));
    type(address, QStringLiteral("广东"));
    QVERIFY(list->isVisible());
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).value(0).value(2), QStringLiteral("广东"));
    QVERIFY(!list->isVisible());

    // Escape closes the list; Enter afterwards is the panel's again.
    page->addEdits[1]->setText(QStringLiteral("赵六"));
    page->addEdits[5]->setText(QStringLiteral("13700004444"));
    type(address, QStringLiteral("广州"));
    QTest::keyClick(address, Qt::Key_Down);
    QTest::keyClick(address, Qt::Key_Escape);
    QVERIFY(!list->isVisible());
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(saved.count(), 2);
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).value(1).value(2), QStringLiteral("广州"));

    // Tab leaves for the postal code and takes the list away.
    type(address, QStringLiteral("广州"));
    QVERIFY(list->isVisible());
    QTest::keyClick(address, Qt::Key_Tab);
    QVERIFY(!list->isVisible());
    QVERIFY(page->addEdits[3]->hasFocus());
    QCOMPARE(address->text(), QStringLiteral("广州"));
}

void TestAddressAssist::chosenAddressIsSavedFromTheModifyPanel()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {{"单位", "甲", "旧地址", "510000", "", "13900001111", ""}});
    MessageLog log;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    RecipientPage *page = form.recipientPage();
    page->startModifying();
    QCOMPARE(page->modifyEdits[2]->text(), QStringLiteral("旧地址"));
    QLineEdit *address = page->modifyEdits[2];
    type(address, QStringLiteral("广东省"));
    QTest::keyClick(address, Qt::Key_Down);
    QTest::keyClick(address, Qt::Key_Return);
    QCOMPARE(address->text(), QStringLiteral("广东省广州市"));
    QTest::keyClick(address, Qt::Key_Escape);
    QTest::keyClick(address, Qt::Key_Return); // 确 定
    QCOMPARE(folder.rows(QStringLiteral("inrxx")).value(0).value(2), QStringLiteral("广东省广州市"));
    QVERIFY(log.errors.isEmpty());
}

void TestAddressAssist::warning_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("warning");
    QTest::newRow("beijing code, guangzhou address") << "广州市天河区体育西路1号"
                                                     << "100022"
                                                     << "邮政编码 100022 属于北京市，地址写的是广东省";
    QTest::newRow("longest names") << "广西南宁市"
                                   << "830000"
                                   << "邮政编码 830000 属于新疆维吾尔自治区，地址写的是广西壮族自治区";
    QTest::newRow("agrees") << "广州市天河区"
                            << "510000"
                            << "";
    QTest::newRow("hong kong") << "广州市天河区"
                               << "999077"
                               << "";
    QTest::newRow("no code") << "广州市天河区"
                             << ""
                             << "";
}

void TestAddressAssist::warning()
{
    QFETCH(QString, address);
    QFETCH(QString, code);
    QFETCH(QString, warning);
    DatabaseFolder folder;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    RecipientPage *page = form.recipientPage();
    // Both panels, whichever field changes last.
    for (auto [panel, edits] :
         {std::pair{page->addPanel, page->addEdits}, std::pair{page->modifyPanel, page->modifyEdits}}) {
        if (panel == page->modifyPanel)
            page->showModifyPanel();
        auto *label = panel->findChild<QLabel *>(QStringLiteral("postalCodeWarning"));
        QVERIFY(label);
        edits[3]->setText(code);
        edits[2]->setText(address);
        QCOMPARE(label->isVisible(), !warning.isEmpty());
        QCOMPARE(label->text(), warning);
        // Whole on the panel, left of nothing it could cover.
        if (!warning.isEmpty()) {
            QVERIFY(label->fontMetrics().horizontalAdvance(warning) <= label->width());
            QVERIFY(panel->rect().contains(label->geometry()));
        }
        edits[2]->clear();
        edits[3]->setText(code);
        edits[2]->setText(address);
        QCOMPARE(label->text(), warning);
    }
}

void TestAddressAssist::shortCodeIsSaidWhenTheFieldIsLeft()
{
    DatabaseFolder folder;
    MainWindow form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    RecipientPage *page = form.recipientPage();
    auto *label = page->addPanel->findChild<QLabel *>(QStringLiteral("postalCodeWarning"));
    QLineEdit *code = page->addEdits[3];
    type(code, QStringLiteral("1000"));
    QVERIFY(code->hasFocus());
    QVERIFY(!label->isVisible()); // still being typed
    QTest::keyClick(code, Qt::Key_Tab);
    QVERIFY(!code->hasFocus());
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("邮政编码 1000 不是六位数字"));
}

QTEST_MAIN(TestAddressAssist)
#include "test_addressassist.moc"
