// The layout editor and the print windows' layout choice: dragging, handles, arrow keys, boxes in
// millimetres, adding and deleting fields, undo and redo, 另存为 of a built-in, a picture, the
// choice kept per window, a bad stored layout, and a test print through the preview.

#include "printing/LayoutFile.h"
#include "printing/WaybillLayout.h"
#include "printwindows/BatchWaybillWindow.h"
#include "printwindows/LayoutCanvas.h"
#include "printwindows/LayoutEditor.h"
#include "printwindows/PreviewWindow.h"
#include "printwindows/SingleWaybillWindow.h"
#include "printwindows/WaybillPrintJob.h"
#include "shell/Application.h"
#include "shell/MainWindow.h"
#include "testsupport.h"
#include "widgets/Controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace printing;
using testsupport::DatabaseFolder;
using testsupport::MessageLog;

namespace {

constexpr int kName = 7; // 收件人姓名 in the built-in layouts

void mouse(QWidget *w, QEvent::Type type, const QPointF &pos, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at from, moves to to in a few steps, lets go.
void drag(QWidget *w, const QPointF &from, const QPointF &to)
{
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        mouse(w, QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

double hundredths(double mm)
{
    return std::round(mm * 100) / 100;
}

} // namespace

class TestLayoutEditor : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;

private slots:
    void initTestCase()
    {
        app::configure();
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_home.filePath(QStringLiteral("config")));
    }

    void dragHandlesAndUndo()
    {
        const LayoutField built = builtInLayout(PositionSet::Single).fields[kName];
        LayoutEditor editor(builtInLayout(PositionSet::Single));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        LayoutCanvas *canvas = editor.canvas();
        const double ppm = canvas->pixelsPerMm();
        QCOMPARE(ppm, 96 / 25.4);

        // By its body: the field moves as far as the pointer did.
        const QRectF px = canvas->fieldRectPx(kName);
        drag(canvas, px.center(), px.center() + QPointF(38, 19));
        QCOMPARE(editor.selectedField(), kName);
        const LayoutField &moved = editor.formLayout().fields[kName];
        QCOMPARE(moved.left.mm(), hundredths(129.12 + 38 / ppm));
        QCOMPARE(moved.top.mm(), hundredths(32.54 + 19 / ppm));
        QCOMPARE(moved.width.mm(), built.width.mm());
        QCOMPARE(editor.fieldLeft->value(), moved.left.mm());
        QCOMPARE(editor.undoStack().count(), 1);

        // By the bottom-right handle: the size changes, the corner stays.
        const QRectF after = canvas->fieldRectPx(kName);
        drag(canvas, after.bottomRight(), after.bottomRight() + QPointF(19, 38));
        const LayoutField &resized = editor.formLayout().fields[kName];
        QCOMPARE(resized.left.mm(), moved.left.mm());
        QCOMPARE(resized.width.mm(), hundredths(built.width.mm() + 19 / ppm));
        QCOMPARE(resized.height.mm(), hundredths(built.height.mm() + 38 / ppm));

        // A field is never dragged off the paper.
        drag(canvas, canvas->fieldRectPx(0).center(), canvas->fieldRectPx(0).center() + QPointF(-500, -500));
        QCOMPARE(editor.formLayout().fields[0].left.mm(), 0.0);
        QCOMPARE(editor.formLayout().fields[0].top.mm(), 0.0);

        editor.undoStack().undo();
        editor.undoStack().undo();
        QCOMPARE(editor.formLayout().fields[kName].height.mm(), built.height.mm());
        QCOMPARE(editor.formLayout().fields[kName].left.mm(), hundredths(129.12 + 38 / ppm));
        editor.undoButton->click();
        QVERIFY(editor.formLayout().sameContent(builtInLayout(PositionSet::Single)));
        editor.redoButton->click();
        QCOMPARE(editor.formLayout().fields[kName].left.mm(), hundredths(129.12 + 38 / ppm));
    }

    void keysAndBoxes()
    {
        LayoutEditor editor(builtInLayout(PositionSet::Batch));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        editor.selectField(kName);
        editor.canvas()->setFocus();
        QTest::keyClick(editor.canvas(), Qt::Key_Right);
        QTest::keyClick(editor.canvas(), Qt::Key_Right);
        QTest::keyClick(editor.canvas(), Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(editor.canvas(), Qt::Key_Left, Qt::ShiftModifier);
        const LayoutField &f = editor.formLayout().fields[kName];
        QCOMPARE(f.left.mm(), hundredths(129.12 + 0.2 - 1.0));
        QCOMPARE(f.top.mm(), hundredths(33.34 + 1.0));
        QCOMPARE(editor.undoStack().count(), 4);

        // The boxes change the selected field; typing into one box is one step.
        editor.fieldTop->setValue(50.25);
        editor.fieldTop->setValue(50.5);
        editor.fieldWidth->setValue(30);
        editor.fieldSize->setValue(12);
        editor.fieldBold->setChecked(true);
        QCOMPARE(f.top.mm(), 50.5);
        QCOMPARE(f.width.mm(), 30.0);
        QCOMPARE(f.points, 12.0);
        QVERIFY(f.bold);
        QCOMPARE(editor.undoStack().count(), 8);
        // At 200 % a millimetre is twice as many pixels, and the field is drawn where it is.
        editor.zoomChoice->setCurrentIndex(editor.zoomChoice->findData(200));
        QCOMPARE(editor.canvas()->pixelsPerMm(), 2 * 96 / 25.4);
        QCOMPARE(editor.canvas()->fieldRectPx(kName).left(),
                 LayoutCanvas::kMargin + f.left.mm() * 2 * 96 / 25.4);
        // A place past the paper's edge is kept on the paper.
        editor.fieldLeft->setValue(225);
        QCOMPARE(f.left.mm(), 200.0);
    }

    void addDeleteAndSaveAs()
    {
        MessageLog log;
        LayoutEditor editor(builtInLayout(PositionSet::Single));
        QVERIFY(!editor.saveButton->isEnabled()); // a built-in is read-only
        editor.addDateButton->click();
        editor.addTextButton->click();
        editor.addColumnButton->click();
        QCOMPARE(int(editor.formLayout().fields.size()), 16);
        QCOMPARE(editor.selectedField(), 15);
        // The new column field becomes a boxed postcode.
        editor.fieldSource->setCurrentIndex(columnSourceIndex(QStringLiteral("收件人邮政编码")));
        emit editor.fieldSource->activated(editor.fieldSource->currentIndex());
        editor.fieldKind->setCurrentIndex(int(FieldKind::Boxed));
        emit editor.fieldKind->activated(int(FieldKind::Boxed));
        editor.fieldPitch->setValue(6.5);
        const LayoutField &boxed = editor.formLayout().fields[15];
        QCOMPARE(boxed.sourceName(), QStringLiteral("收件人邮政编码"));
        QCOMPARE(boxed.kind, FieldKind::Boxed);
        QCOMPARE(boxed.pitch.mm(), 6.5);
        editor.selectField(0);
        QTest::keyClick(editor.canvas(), Qt::Key_Delete);
        QCOMPARE(int(editor.formLayout().fields.size()), 15);

        QStringList answers{QStringLiteral("ems-single"), QStringLiteral("我的EMS")};
        editor.askName = [&](QString &name, QWidget *) {
            if (answers.isEmpty())
                return false;
            name = answers.takeFirst();
            return true;
        };
        QVERIFY(editor.saveAs());
        QCOMPARE(log.messages.size(), 1); // a built-in's name is refused
        QVERIFY(log.messages[0].contains(QStringLiteral("内置版式")));
        QCOMPARE(editor.formLayout().name, QStringLiteral("我的EMS"));
        QVERIFY(!editor.formLayout().builtIn);
        QVERIFY(editor.saveButton->isEnabled());
        QVERIFY(editor.undoStack().isClean());
        const layoutfile::Loaded saved = layoutfile::find(QStringLiteral("我的EMS"));
        QVERIFY2(saved.ok(), qPrintable(saved.error));
        QVERIFY(saved.layout.sameContent(editor.formLayout()));
        // Its picture was copied beside it: the layout travels with the form's picture.
        QCOMPARE(QFileInfo(saved.layout.picture).absolutePath(), layoutfile::userFolder());

        // A picture of the user's own form; a file that is no picture is refused.
        QImage scan(920, 504, QImage::Format_RGB32);
        scan.fill(Qt::white);
        const QString picture = m_home.filePath(QStringLiteral("scan.png"));
        QVERIFY(scan.save(picture));
        editor.choosePicture = [&](QWidget *) { return picture; };
        editor.pictureButton->click();
        QCOMPARE(editor.formLayout().picture, picture);
        editor.choosePicture = [&](QWidget *) { return layoutfile::userPath(QStringLiteral("我的EMS")); };
        editor.pictureButton->click();
        QCOMPARE(editor.formLayout().picture, picture);
        QVERIFY(log.messages.last().contains(QStringLiteral("PNG 或 JPEG")));
        QVERIFY(editor.save());
        QCOMPARE(QFileInfo(layoutfile::find(QStringLiteral("我的EMS")).layout.picture).fileName(),
                 QStringLiteral("我的EMS-底图.png"));
        // The built-in is untouched.
        QCOMPARE(int(builtInLayout(PositionSet::Single).fields.size()), 13);
    }

    void windowsKeepTheirChoice()
    {
        DatabaseFolder folder;
        folder.insert(QStringLiteral("inrxx"), {{"公司", "甲", "地址", "100000", "010-1", "139", ""}});
        MessageLog log;
        FormLayout moved = builtInLayout(PositionSet::Single);
        moved.fields[kName].left = moved.fields[kName].left + Length::fromMm(10);
        QCOMPARE(layoutfile::save(moved, layoutfile::userPath(QStringLiteral("moved"))), QString());

        MainWindow form;
        {
            SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
            QCOMPARE(single.layoutName(), QStringLiteral("ems-single"));
            QVERIFY(single.layoutChoice->findText(QStringLiteral("moved")) >= 0);
            single.layoutChoice->setCurrentText(QStringLiteral("moved"));
            emit single.layoutChoice->activated(single.layoutChoice->currentIndex());
            QCOMPARE(single.layoutName(), QStringLiteral("moved"));
        }
        SingleWaybillWindow single(&form.senderQuery(), &form.recipientQuery(), &form);
        BatchWaybillWindow batch(&form);
        QCOMPARE(single.layoutName(), QStringLiteral("moved"));
        QCOMPARE(batch.layoutName(), QStringLiteral("ems-batch")); // each window its own
        const PageList pages = single.report()->generate();
        bool found = false;
        for (int i = 0; i < pages.pages[0].itemCount(); ++i)
            if (pages.pages[0].text(i) == QStringLiteral("甲")) {
                found = true;
                QCOMPARE(double(pages.pages[0].item(i).left), double(float(129.12 + 10)));
            }
        QVERIFY(found);

        // The chosen layout's file goes bad: the window falls back to its built-in and says why
        // when it is shown.
        QFile file(layoutfile::userPath(QStringLiteral("moved")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("{\"format\": 1,");
        file.close();
        SingleWaybillWindow fallback(&form.senderQuery(), &form.recipientQuery(), &form);
        QCOMPARE(fallback.layoutName(), QStringLiteral("ems-single"));
        QVERIFY(log.messages.isEmpty());
        fallback.show();
        QTRY_COMPARE(log.messages.size(), 1);
        QVERIFY(log.messages[0].contains(layoutfile::userPath(QStringLiteral("moved"))));
        QVERIFY(log.messages[0].contains(QStringLiteral("ems-single")));
        fallback.hide();
    }

    void editorFromTheWindowsAndATestPrint()
    {
        DatabaseFolder folder;
        folder.insert(QStringLiteral("inrxx"), {{"公司", "甲", "地址", "100000", "010-1", "139", ""},
                                                {"公司", "乙", "地址", "100000", "010-1", "139", ""}});
        MessageLog log;
        MainWindow form;
        auto *single = new SingleWaybillWindow(&form.senderQuery(), &form.recipientQuery(), &form);
        form.setSecondaryWindows(nullptr, single, nullptr);
        form.recipientQuery().setCurrentRow(1);

        form.controls().layout.button->click();
        auto *editor = form.findChild<LayoutEditor *>();
        QVERIFY(editor);
        QCOMPARE(editor->formLayout().name, single->layoutName());
        int previews = 0;
        QStringList printed;
        QTimer::singleShot(0, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *preview = qobject_cast<PreviewWindow *>(w); preview && preview->isVisible()) {
                    ++previews;
                    QTRY_COMPARE(preview->pageCount(), 1);
                    preview->close();
                }
        });
        editor->fieldLeft->setValue(editor->fieldLeft->value()); // nothing changes, nothing to save
        editor->testPrintButton->click();                        // returns when the preview is closed
        QCOMPARE(previews, 1);
        editor->close();

        single->layoutButton->click();
        QVERIFY(single->findChild<LayoutEditor *>());
    }
};

QTEST_MAIN(TestLayoutEditor)
#include "test_layouteditor.moc"
