#include "printwindows/LayoutEditor.h"

#include "printing/Fonts.h"
#include "printing/LayoutFile.h"
#include "printwindows/LayoutCanvas.h"
#include "widgets/FlowLayout.h"
#include "widgets/Messages.h"
#include "widgets/WindowOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QUndoCommand>
#include <QVBoxLayout>

using namespace printing;

// One undoable step: the whole layout before and after (a layout is a few dozen fields).
class LayoutChange : public QUndoCommand
{
public:
    LayoutChange(LayoutEditor *editor, const QString &text, FormLayout before, int selectedBefore,
                 FormLayout after, int selectedAfter, int merge)
        : QUndoCommand(text), m_editor(editor), m_before(std::move(before)), m_after(std::move(after)),
          m_selectedBefore(selectedBefore), m_selectedAfter(selectedAfter), m_merge(merge)
    {
    }
    void undo() override { m_editor->restore(m_before, m_selectedBefore); }
    void redo() override { m_editor->restore(m_after, m_selectedAfter); }
    int id() const override { return m_merge > 0 ? m_merge : -1; }
    bool mergeWith(const QUndoCommand *other) override
    {
        const auto *next = static_cast<const LayoutChange *>(other);
        if (next->m_selectedAfter != m_selectedAfter)
            return false;
        m_after = next->m_after;
        return true;
    }

private:
    LayoutEditor *m_editor;
    FormLayout m_before, m_after;
    int m_selectedBefore, m_selectedAfter;
    int m_merge;
};

namespace {

enum Merge {
    NoMerge,
    MergeLeft = 1,
    MergeTop,
    MergeWidth,
    MergeHeight,
    MergeSize,
    MergePitch,
    MergeText,
    MergeFace,
    MergePaperWidth,
    MergePaperLength,
    MergeDrag = 1000 // and up: one for each drag
};

const int kZooms[] = {50, 75, 100, 150, 200};

// The editor's size where the screen has room for it.
constexpr QSize kDesign(1000, 660);

const QString kKeysHelp = QStringLiteral(
    "在版式上按 Tab 选择字段，方向键移动 0.1 mm（加 Ctrl 1 mm），Shift+方向键改变大小；"
    "也可拖动字段和边上的小方块；Delete 删除字段。");

QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QDoubleSpinBox *spin(QWidget *parent, const char *name, double min, double max, const QString &suffix)
{
    auto *s = new QDoubleSpinBox(parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    s->setDecimals(2);
    s->setSingleStep(0.1);
    s->setSuffix(suffix);
    s->setKeyboardTracking(false);
    return s;
}

} // namespace

LayoutEditor::LayoutEditor(const FormLayout &layout, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("layoutEditor"));
    setWindowTitle(QStringLiteral("版式编辑"));
    setFont(fonts::songPixels(12));
    setSizeGripEnabled(true);

    // The tool bar wraps onto a second row in a narrow window; the canvas and the property panel
    // scroll; so every control stays on a small screen.
    auto *toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("editorToolBar"));
    auto *tools = new FlowLayout(toolBar);
    auto tool = [&](QWidget *w, int width, int height) {
        w->setFixedSize(width, height);
        tools->addWidget(w);
    };
    auto toolButton = [&](const char *name, const QString &caption, int width) {
        QPushButton *b = button(toolBar, name, caption);
        tool(b, width, 28);
        return b;
    };
    layoutChoice = new QComboBox(toolBar);
    layoutChoice->setObjectName(QStringLiteral("layoutChoice"));
    layoutChoice->setToolTip(QStringLiteral("要编辑的版式"));
    tool(layoutChoice, 150, 28);
    saveButton = toolButton("saveButton", QStringLiteral("保存"), 55);
    saveAsButton = toolButton("saveAsButton", QStringLiteral("另存为"), 60);
    pictureButton = toolButton("pictureButton", QStringLiteral("载入底图"), 72);
    addColumnButton = toolButton("addColumnButton", QStringLiteral("添加字段"), 72);
    addTextButton = toolButton("addTextButton", QStringLiteral("添加文字"), 72);
    addDateButton = toolButton("addDateButton", QStringLiteral("添加日期"), 72);
    deleteButton = toolButton("deleteButton", QStringLiteral("删除"), 50);
    undoButton = toolButton("undoButton", QStringLiteral("撤销"), 50);
    redoButton = toolButton("redoButton", QStringLiteral("重做"), 50);
    zoomChoice = new QComboBox(toolBar);
    zoomChoice->setObjectName(QStringLiteral("zoomChoice"));
    for (int z : kZooms)
        zoomChoice->addItem(QStringLiteral("%1%").arg(z), z);
    zoomChoice->setCurrentIndex(2);
    zoomChoice->setToolTip(QStringLiteral("显示比例"));
    tool(zoomChoice, 75, 28);
    testPrintButton = toolButton("testPrintButton", QStringLiteral("试打印"), 70);
    testPrintButton->setToolTip(QStringLiteral("用当前版式打印一个收件人，先显示打印预览"));
    undoButton->setShortcut(QKeySequence::Undo);
    redoButton->setShortcut(QKeySequence::Redo);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("canvasScroll"));
    m_scroll->setFocusPolicy(Qt::NoFocus); // the keys go to the canvas
    m_scroll->setMinimumSize(120, 80);
    m_canvas = new LayoutCanvas;
    m_scroll->setWidget(m_canvas);

    // The selected field's properties, in millimetres and points; the panel scrolls when the
    // window is short.
    auto *panelScroll = new QScrollArea(this);
    panelScroll->setObjectName(QStringLiteral("fieldPanelScroll"));
    panelScroll->setFrameShape(QFrame::NoFrame);
    panelScroll->setFocusPolicy(Qt::NoFocus);
    panelScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panelScroll->setWidgetResizable(true);
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("fieldPanel"));
    int y = 0;
    auto row = [&](const QString &caption, QWidget *control) {
        auto *label = new QLabel(caption, panel);
        label->setGeometry(0, y, 60, 24);
        label->setBuddy(control);
        control->setParent(panel);
        control->setGeometry(62, y, 146, 24);
        y += 30;
    };
    fieldChoice = new QComboBox;
    fieldChoice->setObjectName(QStringLiteral("fieldChoice"));
    fieldChoice->setToolTip(QStringLiteral("选择要修改的字段（也可在版式上按 Tab 逐个选择）"));
    row(QStringLiteral("字段"), fieldChoice);
    y += 6;
    fieldSource = new QComboBox;
    fieldSource->setObjectName(QStringLiteral("fieldSource"));
    fieldSource->addItems(columnSourceNames());
    fieldSource->addItem(fixedTextSourceName());
    fieldSource->addItem(dateSourceName());
    row(QStringLiteral("内容"), fieldSource);
    fieldText = new QLineEdit;
    fieldText->setObjectName(QStringLiteral("fieldText"));
    fieldText->setToolTip(
        QStringLiteral("文字字段打印的文字；日期字段的格式，如 yyyy-MM-dd 或 yyyy年M月d日"));
    row(QStringLiteral("文字/格式"), fieldText);
    fieldLeft = spin(nullptr, "fieldLeft", 0, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("左"), fieldLeft);
    fieldTop = spin(nullptr, "fieldTop", 0, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("上"), fieldTop);
    fieldWidth = spin(nullptr, "fieldWidth", kMinFieldMm, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("宽"), fieldWidth);
    fieldHeight = spin(nullptr, "fieldHeight", kMinFieldMm, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("高"), fieldHeight);
    fieldFace = new QComboBox;
    fieldFace->setObjectName(QStringLiteral("fieldFace"));
    fieldFace->setEditable(true);
    fieldFace->addItems({QStringLiteral("宋体"), QStringLiteral("黑体"), QStringLiteral("楷体"),
                         QStringLiteral("仿宋"), QStringLiteral("DejaVu Sans")});
    row(QStringLiteral("字体"), fieldFace);
    fieldSize = spin(nullptr, "fieldSize", 4, 72, QStringLiteral(" 磅"));
    fieldSize->setDecimals(1);
    fieldSize->setSingleStep(0.5);
    row(QStringLiteral("字号"), fieldSize);
    fieldBold = new QCheckBox(QStringLiteral("粗体"));
    fieldBold->setObjectName(QStringLiteral("fieldBold"));
    row(QString(), fieldBold);
    fieldKind = new QComboBox;
    fieldKind->setObjectName(QStringLiteral("fieldKind"));
    fieldKind->addItems(
        {QStringLiteral("单行"), QStringLiteral("地址（自动换行）"), QStringLiteral("方格（每格一字）")});
    row(QStringLiteral("排列"), fieldKind);
    fieldPitch = spin(nullptr, "fieldPitch", 0.5, 100, QStringLiteral(" mm"));
    fieldPitch->setToolTip(QStringLiteral("方格字段相邻两格的距离"));
    row(QStringLiteral("格距"), fieldPitch);
    y += 20;
    paperWidth = spin(nullptr, "paperWidth", 10, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("纸宽"), paperWidth);
    paperLength = spin(nullptr, "paperLength", 10, 1000, QStringLiteral(" mm"));
    row(QStringLiteral("纸长"), paperLength);
    panel->setMinimumSize(210, y);
    panelScroll->setWidget(panel);
    panelScroll->setFixedWidth(210 + panelScroll->verticalScrollBar()->sizeHint().width() + 2);

    statusLine = new QLabel(this);
    statusLine->setObjectName(QStringLiteral("statusLine"));
    statusLine->setWordWrap(true);
    statusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(8);
    middle->addWidget(m_scroll, 1);
    middle->addWidget(panelScroll);
    auto *rows = new QVBoxLayout(this);
    rows->setContentsMargins(5, 5, 5, 5);
    rows->setSpacing(5);
    rows->addWidget(toolBar);
    rows->addLayout(middle, 1);
    rows->addWidget(statusLine);
    resize(kDesign);
    // The keys work on the form from the start: Tab or an arrow picks a field.
    m_canvas->setFocus(Qt::OtherFocusReason);

    askName = [](QString &name, QWidget *owner) {
        bool ok = false;
        const QString text = QInputDialog::getText(
            owner, QStringLiteral("另存为"), QStringLiteral("版式名称："), QLineEdit::Normal, name, &ok);
        if (ok)
            name = text.trimmed();
        return ok;
    };
    choosePicture = [](QWidget *owner) {
        return QFileDialog::getOpenFileName(owner, QStringLiteral("载入底图"), QString(),
                                            QStringLiteral("表格图片 (*.png *.jpg *.jpeg)"));
    };

    auto guarded = [this](auto handler) { return [this, handler] { messages::guard(this, handler); }; };
    connect(saveButton, &QPushButton::clicked, this, guarded([this] { save(); }));
    // Ctrl+S also on a built-in, whose 保存 is off: it asks for a name, as 另存为 does.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, guarded([this] { save(); }));
    connect(saveAsButton, &QPushButton::clicked, this, guarded([this] { saveAs(); }));
    connect(pictureButton, &QPushButton::clicked, this, guarded([this] { loadPicture(); }));
    connect(addColumnButton, &QPushButton::clicked, this, guarded([this] { addField(FieldSource::Column); }));
    connect(addTextButton, &QPushButton::clicked, this, guarded([this] { addField(FieldSource::Text); }));
    connect(addDateButton, &QPushButton::clicked, this, guarded([this] { addField(FieldSource::Date); }));
    connect(deleteButton, &QPushButton::clicked, this, guarded([this] { deleteField(); }));
    connect(undoButton, &QPushButton::clicked, this, [this] {
        m_canvas->finishDrag();
        m_undo.undo();
    });
    connect(redoButton, &QPushButton::clicked, this, [this] {
        m_canvas->finishDrag();
        m_undo.redo();
    });
    connect(&m_undo, &QUndoStack::canUndoChanged, undoButton, &QWidget::setEnabled);
    connect(&m_undo, &QUndoStack::canRedoChanged, redoButton, &QWidget::setEnabled);
    connect(&m_undo, &QUndoStack::cleanChanged, this, [this] { updateTitle(); });
    connect(testPrintButton, &QPushButton::clicked, this, guarded([this] {
                m_canvas->finishDrag();
                if (testPrint)
                    testPrint(m_layout);
            }));
    connect(zoomChoice, &QComboBox::currentIndexChanged, this,
            [this] { m_canvas->setZoom(zoomChoice->currentData().toInt() / 100.0); });
    connect(layoutChoice, &QComboBox::activated, this, guarded([this] {
                if (!openLayout(layoutChoice->currentText()))
                    fillLayoutChoice();
            }));

    connect(m_canvas, &LayoutCanvas::selectionChanged, this, [this](int index) {
        showProperties();
        // A field chosen from the keyboard or the list comes into view.
        if (index >= 0 && index < int(m_layout.fields.size())) {
            const QRectF r = m_canvas->fieldRectPx(index);
            m_scroll->ensureVisible(int(r.center().x()), int(r.center().y()), int(r.width() / 2) + 20,
                                    int(r.height() / 2) + 20);
        }
    });
    connect(fieldChoice, &QComboBox::activated, this, [this](int index) { selectField(index); });
    // A drag is a step from its first move on, so that it can be undone however it ends.
    connect(m_canvas, &LayoutCanvas::fieldDragged, this, [this](int index, const QRectF &rect, int drag) {
        FormLayout after = m_layout;
        after.fields[size_t(index)].setRectMm(rect);
        change(QStringLiteral("拖动字段"), after, MergeDrag + drag % 1000000);
    });
    connect(m_canvas, &LayoutCanvas::nudged, this, [this](int index, layoutedit::Grip grip, const QPointF &delta) {
        FormLayout after = m_layout;
        LayoutField &f = after.fields[size_t(index)];
        f.setRectMm(layoutedit::dragged(f.rectMm(), grip, delta, after.paperMm()));
        change(grip == layoutedit::Grip::Body ? QStringLiteral("移动字段") : QStringLiteral("改变大小"), after);
    });
    connect(m_canvas, &LayoutCanvas::deleteRequested, this, guarded([this] { deleteField(); }));

    connect(fieldSource, &QComboBox::activated, this, [this](int index) {
        editField(QStringLiteral("改变内容"), NoMerge, [index](LayoutField &f) {
            const FieldSource before = f.source;
            if (index < kColumnSourceCount) {
                f.source = FieldSource::Column;
                f.column = index;
            } else {
                f.source = index == kColumnSourceCount ? FieldSource::Text : FieldSource::Date;
                if (f.source != before)
                    f.text =
                        f.source == FieldSource::Text ? QStringLiteral("文字") : QStringLiteral("yyyy-MM-dd");
            }
        });
    });
    connect(fieldText, &QLineEdit::textEdited, this, [this](const QString &text) {
        editField(QStringLiteral("改变文字"), MergeText, [text](LayoutField &f) {
            if (f.source != FieldSource::Column)
                f.text = text;
        });
    });
    auto place = [this](QDoubleSpinBox *box, Merge merge, Length LayoutField::*member) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, merge, member](double value) {
            editField(QStringLiteral("改变位置"), merge,
                      [&](LayoutField &f) { f.*member = Length::fromMm(value); });
        });
    };
    place(fieldLeft, MergeLeft, &LayoutField::left);
    place(fieldTop, MergeTop, &LayoutField::top);
    place(fieldWidth, MergeWidth, &LayoutField::width);
    place(fieldHeight, MergeHeight, &LayoutField::height);
    place(fieldPitch, MergePitch, &LayoutField::pitch);
    connect(fieldSize, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        editField(QStringLiteral("改变字号"), MergeSize, [value](LayoutField &f) { f.points = value; });
    });
    connect(fieldFace, &QComboBox::currentTextChanged, this, [this](const QString &face) {
        if (!face.trimmed().isEmpty())
            editField(QStringLiteral("改变字体"), MergeFace,
                      [face](LayoutField &f) { f.face = face.trimmed(); });
    });
    connect(fieldBold, &QCheckBox::toggled, this, [this](bool bold) {
        editField(QStringLiteral("改变粗体"), NoMerge, [bold](LayoutField &f) { f.bold = bold; });
    });
    connect(fieldKind, &QComboBox::activated, this, [this](int kind) {
        editField(QStringLiteral("改变排列"), NoMerge, [kind](LayoutField &f) { f.kind = FieldKind(kind); });
    });
    auto paper = [this](QDoubleSpinBox *box, Merge merge, Length FormLayout::*member) {
        connect(box, &QDoubleSpinBox::valueChanged, this, [this, merge, member](double value) {
            if (m_showing)
                return;
            FormLayout after = m_layout;
            after.*member = Length::fromMm(value);
            change(QStringLiteral("改变纸张"), after, merge);
        });
    };
    paper(paperWidth, MergePaperWidth, &FormLayout::paperWidth);
    paper(paperLength, MergePaperLength, &FormLayout::paperLength);

    startEditing(layout);
}

LayoutEditor::~LayoutEditor()
{
    // The canvas goes with the window's children, after the undo stack: a drag it ends then has
    // nowhere to go.
    disconnect(m_canvas, nullptr, this, nullptr);
}

int LayoutEditor::selectedField() const
{
    return m_canvas->selected();
}

void LayoutEditor::selectField(int index)
{
    m_canvas->setSelected(index);
    showProperties();
}

void LayoutEditor::startEditing(const FormLayout &layout)
{
    m_layout = layout;
    m_undo.clear();
    m_canvas->setSelected(-1);
    m_canvas->setFormLayout(&m_layout);
    fillLayoutChoice();
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    showProperties();
    updateTitle();
}

void LayoutEditor::fillLayoutChoice()
{
    const QSignalBlocker quiet(layoutChoice);
    layoutChoice->clear();
    layoutChoice->addItems(layoutfile::builtInNames() + layoutfile::userNames());
    const int index = layoutChoice->findText(m_layout.name);
    if (index < 0 && !m_layout.name.isEmpty())
        layoutChoice->addItem(m_layout.name);
    layoutChoice->setCurrentIndex(layoutChoice->findText(m_layout.name));
}

void LayoutEditor::updateTitle()
{
    QString title = QStringLiteral("版式编辑");
    saveButton->setEnabled(!m_layout.builtIn);
    saveButton->setToolTip(
        m_layout.builtIn ? QStringLiteral("内置版式是只读的，请用“另存为”保存一份自己的版式")
                         : QStringLiteral("保存 (Ctrl+S)"));
    statusLine->setText(
        m_done +
        (m_layout.builtIn
             ? QStringLiteral("内置版式 %1 只读：修改后请“另存为”。").arg(m_layout.name)
             : QStringLiteral("版式 %1%2：%3。")
                   .arg(m_layout.name, m_undo.isClean() ? QString() : QStringLiteral("（未保存）"),
                        QDir::toNativeSeparators(m_layout.path))) +
        kKeysHelp);
    setWindowTitle(title);
}

void LayoutEditor::restore(const FormLayout &layout, int selected)
{
    m_done.clear();
    m_layout = layout;
    m_canvas->setFormLayout(&m_layout);
    m_canvas->setSelected(selected < int(m_layout.fields.size()) ? selected : -1);
    showProperties();
    updateTitle();
}

void LayoutEditor::change(const QString &text, const FormLayout &after, int merge)
{
    if (after.sameContent(m_layout))
        return;
    m_undo.push(new LayoutChange(this, text, m_layout, selectedField(), after, selectedField(), merge));
}

void LayoutEditor::editField(const QString &text, int merge, const std::function<void(LayoutField &)> &edit)
{
    const int index = selectedField();
    if (m_showing || index < 0)
        return;
    FormLayout after = m_layout;
    edit(after.fields[size_t(index)]);
    // Typed places stay on the paper, as dragged ones do.
    LayoutField &f = after.fields[size_t(index)];
    f.setRectMm(layoutedit::dragged(f.rectMm(), layoutedit::Grip::Body, QPointF(), after.paperMm()));
    change(text, after, merge);
}

void LayoutEditor::showProperties()
{
    m_showing = true;
    const int index = selectedField();
    const bool has = index >= 0 && index < int(m_layout.fields.size());
    QStringList names;
    for (size_t i = 0; i < m_layout.fields.size(); ++i)
        names << QStringLiteral("%1 %2").arg(i + 1).arg(LayoutCanvas::fieldLabel(m_layout.fields[i]));
    QStringList shown;
    for (int i = 0; i < fieldChoice->count(); ++i)
        shown << fieldChoice->itemText(i);
    if (shown != names) {
        fieldChoice->clear();
        fieldChoice->addItems(names);
    }
    fieldChoice->setCurrentIndex(has ? index : -1);
    fieldChoice->setEnabled(!names.isEmpty());
    for (QWidget *w : std::initializer_list<QWidget *>{fieldSource, fieldText, fieldLeft, fieldTop,
                                                       fieldWidth, fieldHeight, fieldFace, fieldSize,
                                                       fieldBold, fieldKind, fieldPitch, deleteButton})
        w->setEnabled(has);
    if (has) {
        const LayoutField &f = m_layout.fields[size_t(index)];
        fieldSource->setCurrentIndex(f.source == FieldSource::Column ? f.column
                                     : f.source == FieldSource::Text ? kColumnSourceCount
                                                                     : kColumnSourceCount + 1);
        fieldText->setEnabled(f.source != FieldSource::Column);
        if (fieldText->text() != (f.source == FieldSource::Column ? QString() : f.text))
            fieldText->setText(f.source == FieldSource::Column ? QString() : f.text);
        fieldLeft->setValue(f.left.mm());
        fieldTop->setValue(f.top.mm());
        fieldWidth->setValue(f.width.mm());
        fieldHeight->setValue(f.height.mm());
        if (fieldFace->currentText() != f.face)
            fieldFace->setCurrentText(f.face);
        fieldSize->setValue(f.points);
        fieldBold->setChecked(f.bold);
        fieldKind->setCurrentIndex(int(f.kind));
        fieldPitch->setValue(f.pitch.mm());
        fieldPitch->setEnabled(f.kind == FieldKind::Boxed);
    }
    paperWidth->setValue(m_layout.paperWidth.mm());
    paperLength->setValue(m_layout.paperLength.mm());
    m_showing = false;
}

bool LayoutEditor::save()
{
    m_canvas->finishDrag();
    if (m_layout.builtIn || m_layout.path.isEmpty())
        return saveAs();
    FormLayout saved = m_layout;
    const QString error = layoutfile::save(saved, saved.path);
    if (!error.isEmpty()) {
        messages::show(this, error);
        return false;
    }
    m_layout.picture = saved.picture;
    m_undo.setClean();
    m_done = QStringLiteral("已保存。");
    updateTitle();
    emit layoutSaved(m_layout.name);
    return true;
}

bool LayoutEditor::saveAs()
{
    m_canvas->finishDrag();
    QString name = m_layout.builtIn ? m_layout.name + QStringLiteral("-副本") : m_layout.name;
    for (;;) {
        if (!askName(name, this))
            return false;
        const QString problem = layoutfile::checkNewName(name);
        if (problem.isEmpty())
            break;
        messages::show(this, problem);
    }
    const QString path = layoutfile::userPath(name);
    if (QFileInfo::exists(path) && path != m_layout.path &&
        !messages::confirm(this, QStringLiteral("已有名为“%1”的版式，要替换它吗？").arg(name),
                           QStringLiteral("替换"), QStringLiteral("取消")))
        return false;
    FormLayout saved = m_layout;
    const QString error = layoutfile::save(saved, path);
    if (!error.isEmpty()) {
        messages::show(this, error);
        return false;
    }
    // The copy is what is edited from now on; the built-in stays as it was.
    const int selected = selectedField();
    startEditing(saved);
    selectField(selected);
    m_done = QStringLiteral("已另存为“%1”。").arg(saved.name);
    updateTitle();
    emit layoutSaved(saved.name);
    return true;
}

void LayoutEditor::loadPicture()
{
    const QString path = choosePicture(this);
    if (path.isEmpty())
        return;
    QImageReader reader(path);
    if (!reader.canRead() || (reader.format() != "png" && reader.format() != "jpeg")) {
        messages::show(this,
                       QStringLiteral("“%1”不是可读的 PNG 或 JPEG 图片").arg(QDir::toNativeSeparators(path)));
        return;
    }
    FormLayout after = m_layout;
    after.picture = QFileInfo(path).absoluteFilePath();
    change(QStringLiteral("载入底图"), after);
}

void LayoutEditor::addField(FieldSource source)
{
    m_canvas->finishDrag();
    FormLayout after = m_layout;
    after.fields.push_back(layoutedit::newField(source));
    const int index = int(after.fields.size()) - 1;
    m_undo.push(
        new LayoutChange(this, QStringLiteral("添加字段"), m_layout, selectedField(), after, index, NoMerge));
}

void LayoutEditor::deleteField()
{
    m_canvas->finishDrag();
    const int index = selectedField();
    if (index < 0)
        return;
    FormLayout after = m_layout;
    after.fields.erase(after.fields.begin() + index);
    m_undo.push(new LayoutChange(this, QStringLiteral("删除字段"), m_layout, index, after, -1, NoMerge));
}

bool LayoutEditor::mayDiscard()
{
    m_canvas->finishDrag();
    return m_undo.isClean() ||
           messages::confirm(this,
                             QStringLiteral("版式 %1 有未保存的修改，要放弃这些修改吗？").arg(m_layout.name),
                             QStringLiteral("放弃修改"), QStringLiteral("返回"));
}

bool LayoutEditor::openLayout(const QString &name)
{
    if (name == m_layout.name)
        return true;
    if (!mayDiscard())
        return false;
    const layoutfile::Loaded loaded = layoutfile::find(name);
    if (!loaded.ok()) {
        messages::show(this, loaded.error);
        return false;
    }
    startEditing(loaded.layout);
    return true;
}

void LayoutEditor::reject()
{
    if (mayDiscard())
        QDialog::reject();
}

void LayoutEditor::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    windoworder::restoreIfMinimized(this, event);
}
