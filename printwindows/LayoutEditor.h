#pragma once

// The layout editor: a form's layout over the picture of the form. Fields are chosen by a click,
// by Tab on the form or from the field list; they are dragged, resized by their handles, moved
// with the arrow keys and resized with Shift and the arrows (0.1 mm, 1 mm with Ctrl) or typed in
// millimetres; they are added and deleted; every change can be undone (a drag whose button
// release was lost too). The window fits a small screen: its tool bar wraps, its form and its
// property panel scroll. A built-in layout is read-only: "另存为"
// makes the user's own copy in the user's data folder.

#include "printing/FormLayout.h"

#include <QDialog>
#include <QUndoStack>

#include <functional>

class LayoutCanvas;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

class LayoutEditor : public QDialog
{
    Q_OBJECT
public:
    explicit LayoutEditor(const printing::FormLayout &layout, QWidget *parent = nullptr);
    ~LayoutEditor() override;

    const printing::FormLayout &formLayout() const { return m_layout; }
    int selectedField() const;
    void selectField(int index);
    QUndoStack &undoStack() { return m_undo; }
    LayoutCanvas *canvas() const { return m_canvas; }

    // Replaceable in tests: the name for "另存为" (false when cancelled), the picture file to load
    // (empty when cancelled), and the test print of one recipient through the preview.
    std::function<bool(QString &name, QWidget *owner)> askName;
    std::function<QString(QWidget *owner)> choosePicture;
    std::function<void(const printing::FormLayout &layout)> testPrint;

    // The buttons' work.
    bool save();
    bool saveAs();
    void loadPicture();
    void addField(printing::FieldSource source);
    void deleteField();
    // Opens another layout; false when the user keeps the unsaved changes or it cannot be read.
    bool openLayout(const QString &name);

    QComboBox *layoutChoice = nullptr;
    QPushButton *saveButton = nullptr, *saveAsButton = nullptr, *pictureButton = nullptr;
    QPushButton *addColumnButton = nullptr, *addTextButton = nullptr, *addDateButton = nullptr;
    QPushButton *deleteButton = nullptr, *undoButton = nullptr, *redoButton = nullptr;
    QPushButton *testPrintButton = nullptr;
    QComboBox *zoomChoice = nullptr;
    QComboBox *fieldChoice = nullptr;
    QComboBox *fieldSource = nullptr, *fieldFace = nullptr, *fieldKind = nullptr;
    QLineEdit *fieldText = nullptr;
    QDoubleSpinBox *fieldLeft = nullptr, *fieldTop = nullptr, *fieldWidth = nullptr, *fieldHeight = nullptr;
    QDoubleSpinBox *fieldSize = nullptr, *fieldPitch = nullptr, *paperWidth = nullptr, *paperLength = nullptr;
    QCheckBox *fieldBold = nullptr;
    QLabel *statusLine = nullptr;

signals:
    // A layout was written to the user's folder under this name.
    void layoutSaved(const QString &name);

protected:
    void reject() override;
    void changeEvent(QEvent *event) override;

private:
    friend class LayoutChange;
    // Makes a change an undoable step; merge joins it to the step before with the same key (typing
    // into one box), 0 never merges.
    void change(const QString &text, const printing::FormLayout &after, int merge = 0);
    // Shows a layout state (undo, redo, a change).
    void restore(const printing::FormLayout &layout, int selected);
    void startEditing(const printing::FormLayout &layout);
    void showProperties();
    void editField(const QString &text, int merge, const std::function<void(printing::LayoutField &)> &edit);
    void updateTitle();
    bool mayDiscard();
    void fillLayoutChoice();

    printing::FormLayout m_layout;
    QUndoStack m_undo;
    LayoutCanvas *m_canvas = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_showing = false; // filling the boxes: their signals are not edits
    QString m_done; // what the last save did, until the next change
};
