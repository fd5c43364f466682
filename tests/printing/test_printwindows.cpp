/*
 * Exercises the waybill print windows against a real main window and a temporary database folder,
 * and reads the pages each window's report generates. The single window prints the main window's
 * current recipient with the saved sender. The batch window prints rows from the whole book, from
 * a search or from a selection. The tests also cover font choice, the hover colour of the print
 * button and the calibration dialog. Each test first fills outrxx with the sender row and inrxx
 * with recipients, then builds a MainWindow and passes its queries, or the window itself, to a
 * print window. A batch window reads the book again only on reopenBook() or on activation, so the
 * tests do one of these before counting pages.
 */
#include "addressbook/RecipientTableModel.h"
#include "printwindows/BatchWaybillWindow.h"
#include "printwindows/LayoutView.h"
#include "printwindows/PreviewWindow.h"
#include "printwindows/PrinterCalibrationDialog.h"
#include "printwindows/SingleWaybillWindow.h"
#include "printwindows/WaybillPrintJob.h"
#include "recipients/RecipientPage.h"
#include "shell/Application.h"
#include "shell/MainWindow.h"
#include "testsupport.h"
#include "widgets/Controls.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

using testsupport::DatabaseFolder;
using testsupport::MessageLog;

namespace {

// Builds a seven-field recipient row from a name: the name with the 公司 and 的地址 suffixes around it,
// two fixed fields, a sixth field ending in the name's length and an empty last field. For
// example, person("乙乙") ends its sixth field in "1392", so names of different lengths never share
// that field.
QStringList person(const QString &name)
{
    return {name + QStringLiteral("公司"),
            name,
            name + QStringLiteral("的地址"),
            QStringLiteral("100000"),
            QStringLiteral("010-1"),
            QStringLiteral("139") + QString::number(name.size()),
            QString()};
}

// The single saved sender row. All seven of its fields are non-empty, which is why a page with no
// recipient carries exactly seven texts.
const QStringList kSender{"朴桥商贸",    "王经理", "北京市朝阳区建国路88号", "100022", "010-8588",
                          "13911112222", "王"};

// The texts printed on each page of a run, in field order (empty fields print nothing).
QVector<QStringList> pageTexts(printing::WaybillReport &report)
{
    // Each call runs generate() again over whatever data the report holds right now, so the batch
    // tests can compare runs before and after a reopen.
    const printing::PageList pages = report.generate();
    QVector<QStringList> out;
    for (const printing::Page &page : pages.pages) {
        QStringList texts;
        for (int i = 0; i < page.itemCount(); ++i)
            texts << page.text(i).toString();
        out << texts;
    }
    return out;
}

// Returns the width of the layout view field whose text equals column, or -1 when no field has
// that text, so a missing column fails the caller's positive-width check.
double fittedWidth(WaybillWindow &window, const QString &column)
{
    for (const LayoutView::Field &f : window.layoutView->fields())
        if (f.text == column)
            return f.rect.width();
    return -1;
}

} // namespace

class TestPrintWindows : public QObject
{
    Q_OBJECT
private slots:
    // Runs app::configure() once before any test, so every window below is built under the same
    // application setup.
    void initTestCase() { app::configure(); }
    void singlePrintsTheSelectedRecipientAndTheSavedSender();
    void singleOnAnEmptyBookPrintsTheSenderOnly();
    void previewOpensAndReturnsWhenClosed();
    void batchPrintsEveryRecipientWhateverTheSearch();
    void batchReadsAfreshAtEveryActivation();
    void batchPrintsTheChosenRowsInTableOrder_data();
    void batchPrintsTheChosenRowsInTableOrder();
    void batchWithoutDatabasePrintsOneBlankPage();
    void fontChoice();
    void hoverOfThePrintButton();
    void calibrationDialogIsAWindowModalChild();
};

void TestPrintWindows::singlePrintsTheSelectedRecipientAndTheSavedSender()
{
    // Each test gets its own database folder, and the main window and the print windows read the
    // rows inserted here.
    DatabaseFolder folder;
    folder.insert(QStringLiteral("outrxx"), {kSender});
    folder.insert(QStringLiteral("inrxx"), {person("甲"), person("乙"), person("丙")});
    MessageLog log;
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    QCOMPARE(single.windowTitle(), QStringLiteral("单张打印EMS快递单"));
    QCOMPARE(single.size(), QSize(882, 516));
    // Row 1 is the second inserted recipient, so the page must show 乙 and not the first row's 甲.
    form.recipientQuery().setCurrentRow(1);
    // Typed but not saved: the saved sender is printed.
    form.showSender();
    // Edit2 is the sender field whose saved value is printed, as batchReadsAfreshAtEveryActivation
    // shows; its unsaved text here must not reach the page.
    form.findChild<QLineEdit *>(QStringLiteral("Edit2"))->setText(QStringLiteral("未保存的名字"));
    // The report is generated without showing the window, so only the queries' current rows decide
    // what the page holds.
    const auto pages = pageTexts(*single.report());
    QCOMPARE(pages.size(), 1);
    QVERIFY2(pages[0].contains(QStringLiteral("乙")), qPrintable(pages[0].join('|')));
    QVERIFY(!pages[0].contains(QStringLiteral("甲")));
    QVERIFY(pages[0].contains(QStringLiteral("王经理")));
    QVERIFY(!pages[0].contains(QStringLiteral("未保存的名字")));
}

void TestPrintWindows::singleOnAnEmptyBookPrintsTheSenderOnly()
{
    // Only a sender is stored and the recipient table stays empty, yet the run still yields
    // exactly one page.
    DatabaseFolder folder;
    folder.insert(QStringLiteral("outrxx"), {kSender});
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    const auto pages = pageTexts(*single.report());
    QCOMPARE(pages.size(), 1);
    QCOMPARE(pages[0].size(), 7); // the seven sender fields and nothing else
    for (const QString &text : QStringList{"王经理", "13911112222", "朴桥商贸", "100022"})
        QVERIFY(pages[0].contains(text));
}

void TestPrintWindows::previewOpensAndReturnsWhenClosed()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {person("甲")});
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    // The value stays -1 if the timer never fires, which fails the final comparison.
    int pagesShown = -1;
    // The print click below blocks inside the preview until that window closes. This zero-delay
    // timer is therefore the only way to act while the preview is open: it waits for generation,
    // records the page count and closes the preview, which lets the click return.
    QTimer::singleShot(0, this, [&] {
        printing::PreviewWindow *preview = single.report()->previewWindow();
        QVERIFY(preview);
        QTRY_VERIFY(single.report()->isGenerated());
        pagesShown = single.report()->pages().count();
        preview->close();
    });
    QTest::mouseClick(single.printButton, Qt::LeftButton); // returns when the preview closes
    QCOMPARE(pagesShown, 1);
}

void TestPrintWindows::batchPrintsEveryRecipientWhateverTheSearch()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("outrxx"), {kSender});
    folder.insert(QStringLiteral("inrxx"), {person("甲"), person("乙乙"), person("丙丙丙")});
    MainWindow form;
    RecipientPage *page = form.recipientPage();
    // The search narrows the main window's recipient query to the one name containing 乙, as the
    // count check confirms. The batch window must not be affected by it.
    page->searchNameEdit->setText(QStringLiteral("乙"));
    page->searchRecipients();
    QCOMPARE(form.recipientQuery().recordCount(), 1);

    // The window is built after the search, yet reopenBook() still reads the full recipient table
    // in insertion order: one page per recipient, each with the saved sender.
    BatchWaybillWindow batch(&form);
    QCOMPARE(batch.windowTitle(), QStringLiteral("批量打印EMS快递单"));
    batch.reopenBook();
    const auto pages = pageTexts(*batch.report());
    QCOMPARE(pages.size(), 3);
    const QStringList names{"甲", "乙乙", "丙丙丙"};
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(pages[i].contains(names[i]), qPrintable(pages[i].join('|')));
        QVERIFY(pages[i].contains(QStringLiteral("王经理")));
    }
}

void TestPrintWindows::batchReadsAfreshAtEveryActivation()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("inrxx"), {person("甲")});
    MessageLog log;
    MainWindow form;
    BatchWaybillWindow batch(&form);
    QVERIFY(batch.connection.isOpen()); // opened as the window was created
    QVERIFY(!batch.recipients.isActive());
    batch.show();
    QVERIFY(QTest::qWaitForWindowActive(&batch)); // activation opens both datasets
    QVERIFY(batch.recipients.isActive() && batch.senders.isActive());
    QCOMPARE(pageTexts(*batch.report()).size(), 1);

    // A recipient added and a sender saved in the main window are printed at the next activation.
    RecipientPage *page = form.recipientPage();
    // The seven add edits take the seven person() fields in order, the same order in which a row
    // is stored.
    const QStringList added = person("新");
    for (int i = 0; i < 7; ++i)
        page->addEdits[size_t(i)]->setText(added.at(i));
    page->addRecipient();
    form.showSender();
    auto edit = [&form](const char *name) { return form.findChild<QLineEdit *>(QString::fromLatin1(name)); };
    edit("Edit2")->setText(QStringLiteral("新寄件人"));
    edit("Edit3")->setText(QStringLiteral("地址"));
    edit("Edit6")->setText(QStringLiteral("1"));
    // No sender row existed before this save; the saved values become the sender for the next
    // read.
    form.saveSender();
    // Still one page: the batch window keeps the datasets it has already read and sees the main
    // window's changes only when it reads again.
    QCOMPARE(pageTexts(*batch.report()).size(), 1);
    // reopenBook() reads both tables afresh. The new recipient becomes the second page, and the
    // new sender appears on the first page as well, so the sender applies to every page.
    batch.reopenBook();
    const auto pages = pageTexts(*batch.report());
    QCOMPARE(pages.size(), 2);
    QVERIFY(pages[1].contains(QStringLiteral("新")));
    QVERIFY(pages[0].contains(QStringLiteral("新寄件人")));
    QVERIFY(log.errors.isEmpty());
}

void TestPrintWindows::batchWithoutDatabasePrintsOneBlankPage()
{
    DatabaseFolder folder;
    folder.insert(QStringLiteral("outrxx"), {kSender});
    folder.insert(QStringLiteral("inrxx"), {person("甲"), person("乙")});
    MessageLog log;
    MainWindow form;
    BatchWaybillWindow batch(&form);
    // Two pages are printed while data.mdb can still be found in the current directory.
    batch.reopenBook();
    QCOMPARE(pageTexts(*batch.report()).size(), 2);

    QTemporaryDir elsewhere; // the current directory no longer holds data.mdb
    // The database file is found through the current directory, so moving away from it makes the
    // reopen at the next activation fail.
    QDir::setCurrent(elsewhere.path());
    batch.show();
    QVERIFY(QTest::qWaitForWindowActive(&batch));
    // Exactly one error is logged for the failed open, and it carries the database driver's
    // message.
    QCOMPARE(log.errors.size(), 1);
    QVERIFY2(log.errors.first().contains(QStringLiteral("unable to open database file")),
             qPrintable(log.errors.first()));
    const auto pages = pageTexts(*batch.report());
    // After the failure the report falls back to one page with no texts, rather than keeping the
    // two earlier pages.
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].isEmpty());
    // The failed open must not leave a new data.mdb behind in the other directory.
    QVERIFY(!QFile::exists(elsewhere.filePath(QStringLiteral("data.mdb"))));
    // Returns the current directory to the database folder, undoing the change made above.
    QDir::setCurrent(folder.path());
}

void TestPrintWindows::fontChoice()
{
    DatabaseFolder folder;
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    BatchWaybillWindow batch(&form);
    QFont offered;
    bool confirm = false;
    QFont answer;
    // chooseFont is replaced by a callable that records the font it is offered. Only when confirm
    // is set does it write answer back and report acceptance.
    single.chooseFont = [&](QFont &font, QWidget *) {
        offered = font;
        if (confirm)
            font = answer;
        return confirm;
    };
    // The width of the layout view field labelled 寄件人姓名 grows with the field font, so this test
    // uses it to measure a font change.
    const double before = fittedWidth(single, QStringLiteral("寄件人姓名"));
    QVERIFY(before > 0);

    single.chooseFieldFont(); // cancelled: nothing changes
    // The first offer is the 8 pt font checked here, not the report's 10 pt field font. On cancel,
    // neither the layout nor the report changes.
    QCOMPARE(offered.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(offered.pointSizeF(), 8.0);
    QCOMPARE(fittedWidth(single, QStringLiteral("寄件人姓名")), before);
    QCOMPARE(single.report()->layout().fieldFont().pointSizeF(), 10.0);

    confirm = true;
    answer = QFont(QStringLiteral("宋体"), 16);
    single.chooseFieldFont();
    // 16 pt against 10 pt would widen the label about 1.6 times; the 1.4 bound leaves room for
    // rounding in the fitted width.
    QVERIFY(fittedWidth(single, QStringLiteral("寄件人姓名")) > before * 1.4);
    QCOMPARE(single.report()->layout().fieldFont().pointSizeF(), 16.0);
    QCOMPARE(batch.report()->layout().fieldFont().pointSizeF(), 10.0); // each window its own
    single.chooseFieldFont();
    QCOMPARE(offered.pointSizeF(), 16.0); // the dialog starts from the last choice

    // The next run prints with the new font.
    const printing::PageList pages = single.report()->generate();
    QCOMPARE(pages.fonts.font(0).pointSizeF(), 16.0);
}

void TestPrintWindows::hoverOfThePrintButton()
{
    DatabaseFolder folder;
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    single.show();
    QVERIFY(QTest::qWaitForWindowExposed(&single));
    // Inside the print button, the panel behind it turns white.
    QTest::mouseMove(single.printButton, QPoint(40, 12));
    QCOMPARE(single.printPanel->color(), QColor(Qt::white));
    // A point on the button bar outside the print button restores the button face colour.
    QTest::mouseMove(single.buttonBar, QPoint(500, 15));
    QCOMPARE(single.printPanel->color(), buttonFace());
    // The hover state is set directly here; the move that follows shows that passing over the
    // layout view also clears it.
    single.hoverPrintButton();
    QTest::mouseMove(single.layoutView, QPoint(20, 300)); // the picture, away from every field
    QCOMPARE(single.printPanel->color(), buttonFace());
}

// "校 准" sits beside "打 印" and opens the calibration dialog as a window-modal child of the
// print window, so that a window manager keeps it on top of that window.
void TestPrintWindows::calibrationDialogIsAWindowModalChild()
{
    DatabaseFolder folder;
    MainWindow form;
    SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
    BatchWaybillWindow batch(&form);
    // Both window types derive from WaybillWindow, so the same checks run on each. Each window is
    // hidden before the next one is shown.
    for (WaybillWindow *window :
         {static_cast<WaybillWindow *>(&single), static_cast<WaybillWindow *>(&batch)}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->calibrateButton->text(), QStringLiteral("校 准"));
        const QRect print(window->printButton->mapTo(window, QPoint()), window->printButton->size());
        const QRect calibrate(window->calibrateButton->mapTo(window, QPoint()),
                              window->calibrateButton->size());
        // The calibrate button sits on the print button's row and starts right of it, with a gap
        // under 20 pixels.
        QCOMPARE(calibrate.top(), print.top());
        QVERIFY(calibrate.left() > print.right() && calibrate.left() - print.right() < 20);
        QTest::mouseClick(window->calibrateButton, Qt::LeftButton);
        // The dialog must be a child of the print window that opened it, a top-level window, and
        // modal to that window only.
        auto *dialog = window->findChild<printing::PrinterCalibrationDialog *>();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), window);
        QVERIFY(dialog->isWindow());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->testPageButton->text(), QStringLiteral("打印校准页"));
        // dxBox shows 0.0 when the dialog first opens.
        QCOMPARE(dialog->dxBox->text(), QStringLiteral("0.0"));
        dialog->closeButton->click();
        // The test waits with QTRY_VERIFY until findChild no longer finds the dialog, so closing
        // must destroy it, not merely hide it.
        QTRY_VERIFY(!window->findChild<printing::PrinterCalibrationDialog *>());
        window->hide();
    }
}

// QTEST_MAIN supplies main(). The moc include must follow because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestPrintWindows)
#include "test_printwindows.moc"

void TestPrintWindows::batchPrintsTheChosenRowsInTableOrder_data()
{
    // Each row pairs a scope, passed as an int, with the names expected on the pages in order,
    // before the later-added recipient is counted.
    QTest::addColumn<int>("scope");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("all") << int(printing::BatchScope::All)
                         << QStringList{"甲", "乙乙", "丙丙丙", "乙乙乙乙", "戊"};
    // The search for 乙 matches only 乙乙 and 乙乙乙乙.
    QTest::newRow("search") << int(printing::BatchScope::Search) << QStringList{"乙乙", "乙乙乙乙"};
    // The test selects rows 4, 0 and 2 in that order, yet the expected pages follow table order.
    QTest::newRow("selection") << int(printing::BatchScope::Selection) << QStringList{"甲", "丙丙丙", "戊"};
}

void TestPrintWindows::batchPrintsTheChosenRowsInTableOrder()
{
    QFETCH(int, scope);
    QFETCH(QStringList, names);
    DatabaseFolder folder;
    folder.insert(QStringLiteral("outrxx"), {kSender});
    folder.insert(QStringLiteral("inrxx"),
                  {person("甲"), person("乙乙"), person("丙丙丙"), person("乙乙乙乙"), person("戊")});
    MessageLog log;
    MainWindow form;
    RecipientPage *page = form.recipientPage();
    BatchWaybillWindow batch(&form);
    // The batch window reads search and selection row ids through these callables. They are wired
    // to the recipient page so that those scopes follow what the page shows.
    batch.recipientSets.searchRowIds = [page] { return page->searchRowIds(); };
    batch.recipientSets.selectedRowIds = [page] { return page->selectedRowIds(); };
    // The scope choices are enabled one by one through their items, so the cast gives the test
    // access to the Search item.
    auto *items = static_cast<QStandardItemModel *>(batch.recipientScope->model());

    // Selected bottom-up: the pages still come in table order.
    QItemSelectionModel *selection = page->recipientGrid->selectionModel();
    // Whole rows 4, 0 and 2 are added to the selection, in that order.
    for (int row : {4, 0, 2})
        selection->select(page->model->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // The first reopenBook() sees the page as it is at this point: rows selected and no search run
    // yet.
    batch.reopenBook();
    QVERIFY(!items->item(int(printing::BatchScope::Search))->isEnabled()); // no search yet
    if (scope == int(printing::BatchScope::Search)) {
        page->searchNameEdit->setText(QStringLiteral("乙"));
        page->searchRecipients();
        QCOMPARE(form.recipientQuery().recordCount(), 2);
    }
    // A recipient added by another copy of the program since: "all" prints it, the others do not.
    folder.insert(QStringLiteral("inrxx"), {person("己")});
    // The expected list gains 己 last, because the new row follows the existing ones in table
    // order.
    if (scope == int(printing::BatchScope::All))
        names << QStringLiteral("己");

    // The second reopen reads the table with 己 in it, and setScope then picks the rows to print.
    // The count label must match the page count; the search row, for example, shows 共 2 张快递单.
    batch.reopenBook();
    batch.setScope(printing::BatchScope(scope));
    QCOMPARE(batch.scope(), printing::BatchScope(scope));
    QCOMPARE(batch.recipientCount->text(), QStringLiteral("共 %1 张快递单").arg(names.size()));
    const auto pages = pageTexts(*batch.report());
    QCOMPARE(pages.size(), names.size());
    // Page i must carry names[i], which proves the order follows the table and not the order of
    // selection.
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY2(pages[i].contains(names[i]), qPrintable(pages[i].join('|')));
        QVERIFY(pages[i].contains(QStringLiteral("王经理")));
    }
    // Opened again, the window starts from the whole book.
    batch.show();
    QCOMPARE(batch.scope(), printing::BatchScope::All);
    QVERIFY(log.errors.isEmpty());
}
