#include "shell/BookPlaceDialog.h"

#include "widgets/ScreenFit.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

BookPlaceDialog::BookPlaceDialog(const QString &current, bool fromCommandLine, QWidget *parent)
    : QDialog(parent), m_choice(current)
{
    setObjectName(QStringLiteral("bookPlaceDialog"));
    setWindowTitle(QStringLiteral("数据位置"));
    // Everything but the buttons scrolls: a long test result makes the window taller, and where
    // the screen has no more room the lines scroll instead of being squeezed.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("placeScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *intro = new QLabel(QStringLiteral("通讯录和寄件信息保存在哪里："), content);
    layout->addWidget(intro);
    auto *grid = new QGridLayout;
    fileChoice = new QRadioButton(QStringLiteral("本机数据文件 (data.mdb)"), content);
    fileChoice->setObjectName(QStringLiteral("placeFile"));
    grid->addWidget(fileChoice, 0, 0, 1, 2);
    auto *filePath = new QLabel(db::BookPlaceChoice().shownPlace(), content);
    filePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(filePath, 1, 1);
    serverChoice = new QRadioButton(QStringLiteral("数据库服务器(&D)："), content);
    serverChoice->setObjectName(QStringLiteral("placeServer"));
    grid->addWidget(serverChoice, 2, 0, 1, 2);
    serverEdit = new QLineEdit(current, content);
    serverEdit->setObjectName(QStringLiteral("serverUrlEdit"));
    serverEdit->setPlaceholderText(QStringLiteral("postgresql://用户@主机:5432/数据库"));
    serverEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    grid->addWidget(serverEdit, 3, 1);
    auto *hint = new QLabel(QStringLiteral("需要加密连接时在地址后加 ?sslmode=require。本软件不保存密码：\n"
                                           "请把密码写在 ~/.pgpass 中，或在连接时输入。"),
                            content);
    grid->addWidget(hint, 4, 1);
    grid->setColumnMinimumWidth(0, 20);
    layout->addLayout(grid);
    auto *group = new QButtonGroup(this);
    group->addButton(fileChoice);
    group->addButton(serverChoice);
    (current.isEmpty() ? fileChoice : serverChoice)->setChecked(true);
    serverEdit->setEnabled(serverChoice->isChecked());

    if (fromCommandLine) {
        auto *note = new QLabel(QStringLiteral("本次启动用了 --database 参数：以后用同样的参数启动时，"
                                               "仍然使用参数中的服务器。"),
                                content);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    testResult = new QLabel(QStringLiteral("选好位置后，请先“测试连接”，成功后才能保存。"), content);
    testResult->setObjectName(QStringLiteral("testResult"));
    testResult->setWordWrap(true);
    testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testResult->setMinimumHeight(fontMetrics().lineSpacing() * 4);
    testResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(testResult);
    layout->addStretch(1);
    m_scroll->setWidget(content);

    auto *buttons = new QDialogButtonBox(this);
    testButton = buttons->addButton(QStringLiteral("测试连接(&T)"), QDialogButtonBox::ActionRole);
    testButton->setObjectName(QStringLiteral("testButton"));
    saveButton = buttons->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setEnabled(false);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    auto *rows = new QVBoxLayout(this);
    rows->addWidget(m_scroll, 1);
    rows->addWidget(buttons);
    testButton->setDefault(true);

    connect(fileChoice, &QRadioButton::toggled, this, [this] { placeEdited(); });
    connect(serverEdit, &QLineEdit::textChanged, this, [this] { placeEdited(); });
    connect(testButton, &QPushButton::clicked, this, [this] { runTest(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (m_choice.tested())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    placeEdited();
    (serverChoice->isChecked() ? static_cast<QWidget *>(serverEdit) : fileChoice)->setFocus();
    fitContent();
}

void BookPlaceDialog::fitContent()
{
    QWidget *content = m_scroll->widget();
    const QMargins m = layout()->contentsMargins();
    const int least = content->minimumSizeHint().width() + m.left() + m.right();
    // Not shown yet: as wide as the lines want; shown: as wide as the clerk left it.
    const int width = std::max(isVisible() ? this->width() : content->sizeHint().width() + m.left() + m.right(), least);
    const int height = m.top() + content->heightForWidth(width - m.left() - m.right()) + layout()->spacing() +
                       layout()->itemAt(1)->sizeHint().height() + m.bottom();
    if (!isVisible())
        resize(width, height);
    else if (height > this->height() || width > this->width())
        resize(width, std::max(height, this->height()));
    screenfit::fitToScreen(this, size(), false, false);
}

void BookPlaceDialog::placeEdited()
{
    serverEdit->setEnabled(serverChoice->isChecked());
    m_choice.choose(serverChoice->isChecked() ? serverEdit->text() : QString());
    saveButton->setEnabled(m_choice.tested());
    testButton->setDefault(!m_choice.tested());
    saveButton->setDefault(m_choice.tested());
}

void BookPlaceDialog::runTest()
{
    if (serverChoice->isChecked() && serverEdit->text().trimmed().isEmpty()) {
        testResult->setText(
            QStringLiteral("请填写服务器地址，例如 postgresql://waybill@192.168.1.10:5432/waybill"));
        serverEdit->setFocus();
        return;
    }
    testResult->setText(QStringLiteral("正在连接 %1 ……").arg(m_choice.shownPlace()));
    testResult->repaint();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const db::BookPlaceChoice::Outcome outcome = m_choice.test();
    QGuiApplication::restoreOverrideCursor();
    testResult->setText(outcome.ok ? outcome.text
                                   : QStringLiteral("无法使用这个位置，没有保存。\n%1").arg(outcome.text));
    placeEdited();
    fitContent();
    if (outcome.ok)
        saveButton->setFocus();
}
