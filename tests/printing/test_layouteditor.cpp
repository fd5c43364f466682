// The layout editor and the print windows' layout choice: dragging, handles, arrow keys, boxes in
// millimetres, adding and deleting fields, undo and redo, 另存为 of a built-in, a picture, the
// choice kept per window, a bad stored layout, and a test print through the preview.

#include "printing/LayoutEdit.h"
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
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegion>
#include <QScrollArea>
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
        QTest::keyClick(editor.canvas(), Qt::Key_Down, Qt::ControlModifier);
        QTest::keyClick(editor.canvas(), Qt::Key_Left, Qt::ControlModifier);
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
        const QString firstCopy = saved.layout.picture;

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
        // The copy of the built-in's JPEG went with the new picture.
        QVERIFY(firstCopy.endsWith(QStringLiteral(".jpg")));
        QVERIFY(!QFileInfo::exists(firstCopy));
        // The built-in is untouched.
        QCOMPARE(int(builtInLayout(PositionSet::Single).fields.size()), 13);
    }

    // From the keyboard alone: the editor opens with the keys on the form, Tab picks a field
    // (the panel comes alive), the arrows move it, Shift with an arrow resizes it, Ctrl makes the
    // step 1 mm; each key is one step to undo.
    void keyboardAlone_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QRectF>("change"); // left, top, width, height in mm
        const int shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("right") << int(Qt::Key_Right) << 0 << QRectF(0.1, 0, 0, 0);
        QTest::newRow("up") << int(Qt::Key_Up) << 0 << QRectF(0, -0.1, 0, 0);
        QTest::newRow("ctrl+left") << int(Qt::Key_Left) << ctrl << QRectF(-1, 0, 0, 0);
        QTest::newRow("ctrl+down") << int(Qt::Key_Down) << ctrl << QRectF(0, 1, 0, 0);
        QTest::newRow("shift+right") << int(Qt::Key_Right) << shift << QRectF(0, 0, 0.1, 0);
        QTest::newRow("shift+up") << int(Qt::Key_Up) << shift << QRectF(0, 0, 0, -0.1);
        QTest::newRow("ctrl+shift+down") << int(Qt::Key_Down) << (ctrl | shift) << QRectF(0, 0, 0, 1);
        QTest::newRow("ctrl+shift+left") << int(Qt::Key_Left) << (ctrl | shift) << QRectF(0, 0, -1, 0);
    }

    void keyboardAlone()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QRectF, change);
        LayoutEditor editor(builtInLayout(PositionSet::Single));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QApplication::setActiveWindow(&editor);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor.canvas()));
        QCOMPARE(editor.selectedField(), -1);
        QVERIFY(!editor.fieldLeft->isEnabled());
        // Tab walks the fields, then leaves the form for the field list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(editor.selectedField(), 0);
        QVERIFY(editor.fieldLeft->isEnabled());
        for (int i = 1; i <= kName; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(editor.selectedField(), kName);
        QCOMPARE(editor.fieldChoice->currentIndex(), kName);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor.canvas()));

        const QRectF before = editor.formLayout().fields[kName].rectMm();
        QTest::keyClick(editor.canvas(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QRectF after = editor.formLayout().fields[kName].rectMm();
        QCOMPARE(after.left(), hundredths(before.left() + change.left()));
        QCOMPARE(after.top(), hundredths(before.top() + change.top()));
        QCOMPARE(after.width(), hundredths(before.width() + change.width()));
        QCOMPARE(after.height(), hundredths(before.height() + change.height()));
        QCOMPARE(editor.fieldLeft->value(), after.left());
        QCOMPARE(editor.fieldWidth->value(), after.width());
        QCOMPARE(editor.undoStack().count(), 1);
        editor.undoStack().undo();
        QCOMPARE(editor.formLayout().fields[kName].rectMm(), before);

        // Past the last field Tab goes on to the field list, which picks a field as well.
        const int count = int(editor.formLayout().fields.size());
        for (int i = kName + 1; i < count; ++i)
            QTest::keyClick(editor.canvas(), Qt::Key_Tab);
        QCOMPARE(editor.selectedField(), count - 1);
        QTest::keyClick(editor.canvas(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor.fieldChoice));
        QCOMPARE(editor.fieldChoice->count(), count);
        QTest::keyClick(editor.fieldChoice, Qt::Key_Home);
        QCOMPARE(editor.selectedField(), 0);
        QTest::keyClick(editor.fieldChoice, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(editor.canvas()));
        QCOMPARE(editor.selectedField(), 0);
    }

    // A field's label is drawn inside its box, never over the form around it: outside the boxes
    // the paper stays white.
    void labelsStayInsideTheirBoxes_data()
    {
        QTest::addColumn<int>("zoom");
        for (int zoom : {50, 100, 200})
            QTest::addRow("%d%%", zoom) << zoom;
    }

    void labelsStayInsideTheirBoxes()
    {
        QFETCH(int, zoom);
        FormLayout layout = builtInLayout(PositionSet::Single);
        layout.picture.clear();
        LayoutField text = layoutedit::newField(FieldSource::Text);
        text.text = QStringLiteral("很长很长的一段固定文字，远比它的框宽");
        layout.fields.push_back(text);
        LayoutEditor editor(layout);
        editor.zoomChoice->setCurrentIndex(editor.zoomChoice->findData(zoom));
        LayoutCanvas *canvas = editor.canvas();
        const QImage image = canvas->grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        QRegion boxes;
        for (int i = 0; i < int(layout.fields.size()); ++i)
            boxes += canvas->fieldRectPx(i).adjusted(-1, -1, 1, 1).toAlignedRect();
        const QRectF paper(canvas->toPixels(QPointF(0, 0)), canvas->toPixels(QPointF(230, 126)));
        int stray = 0;
        for (int y = int(paper.top()) + 1; y < int(paper.bottom()) - 1; ++y)
            for (int x = int(paper.left()) + 1; x < int(paper.right()) - 1; ++x)
                if (!boxes.contains(QPoint(x, y)) &&
                    image.pixel(int(x * ratio), int(y * ratio)) != qRgb(255, 255, 255))
                    ++stray;
        QCOMPARE(stray, 0);
        // The whole label is there for the asking.
        QVERIFY(LayoutCanvas::fieldLabel(editor.formLayout().fields.back()).endsWith(text.text));
    }

    // A drag whose button release never arrives still becomes one step to undo, however it ends:
    // the pointer comes back with no button, the form loses the keyboard, undo or save is used.
    void dragWithoutARelease_data()
    {
        QTest::addColumn<QString>("end");
        for (const char *end : {"move", "focus", "press", "undo", "save"})
            QTest::newRow(end) << QString::fromLatin1(end);
    }

    void dragWithoutARelease()
    {
        QFETCH(QString, end);
        MessageLog log;
        FormLayout start = builtInLayout(PositionSet::Single);
        QVERIFY(layoutfile::save(start, layoutfile::userPath(QStringLiteral("lost"))).isEmpty());
        LayoutEditor editor(start);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        LayoutCanvas *canvas = editor.canvas();
        const QPointF from = canvas->fieldRectPx(kName).center();
        mouse(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(canvas, QEvent::MouseMove, from + QPointF(20, 10), Qt::LeftButton);
        const QRectF moved = editor.formLayout().fields[kName].rectMm();
        QVERIFY(moved != start.fields[kName].rectMm());
        if (end == QLatin1String("move")) {
            QMouseEvent event(QEvent::MouseMove, from + QPointF(30, 10), canvas->mapToGlobal(from),
                              Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &event);
        } else if (end == QLatin1String("focus")) {
            QApplication::setActiveWindow(&editor);
            canvas->setFocus();
            QTRY_VERIFY(canvas->hasFocus());
            editor.fieldLeft->setFocus();
        } else if (end == QLatin1String("press")) {
            mouse(canvas, QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton);
            mouse(canvas, QEvent::MouseButtonRelease, QPointF(2, 2), Qt::NoButton);
        } else if (end == QLatin1String("undo")) {
            editor.undoButton->click();
            QVERIFY(editor.formLayout().sameContent(start));
            QVERIFY(editor.undoStack().isClean());
            editor.redoButton->click();
        } else {
            QVERIFY(editor.save());
            QVERIFY(layoutfile::find(QStringLiteral("lost")).layout.sameContent(editor.formLayout()));
        }
        QVERIFY(!canvas->dragging());
        QCOMPARE(editor.undoStack().count(), 1);
        QCOMPARE(editor.formLayout().fields[kName].rectMm(), moved);
        editor.undoButton->click();
        QVERIFY(editor.formLayout().sameContent(start));
        QVERIFY(log.messages.isEmpty());
    }

    // On a small screen the editor's frame lies on the screen and every control can be reached:
    // the tool bar wraps, the form and the property panel scroll.
    void fitsASmallScreen()
    {
        LayoutEditor editor(builtInLayout(PositionSet::Single));
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        for (const QSize &size : {QSize(500, 360), QSize(1000, 660)}) {
            editor.resize(size);
            QTRY_COMPARE(editor.size(), size);
            const QList<QWidget *> controls = editor.findChildren<QWidget *>();
            for (QWidget *w : controls) {
                if (!w->isVisibleTo(&editor) || w->focusPolicy() == Qt::NoFocus || !w->objectName().size() ||
                    w->inherits("QScrollBar"))
                    continue;
                // Inside the window, or inside a scroll area that can bring it into view.
                QWidget *area = w->parentWidget();
                while (area && area != &editor && !qobject_cast<QScrollArea *>(area->parentWidget()))
                    area = area->parentWidget();
                const QRect inWindow(w->mapTo(&editor, QPoint(0, 0)), w->size());
                QVERIFY2(area != &editor ? true : editor.rect().contains(inWindow),
                         qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in a window of %6x%7")
                                        .arg(w->objectName())
                                        .arg(inWindow.x())
                                        .arg(inWindow.y())
                                        .arg(inWindow.width())
                                        .arg(inWindow.height())
                                        .arg(size.width())
                                        .arg(size.height())));
            }
            QVERIFY(editor.rect().contains(QRect(editor.statusLine->mapTo(&editor, QPoint(0, 0)),
                                                 editor.statusLine->size())));
        }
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
