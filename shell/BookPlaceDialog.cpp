#include "shell/BookPlaceDialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

BookPlaceDialog::BookPlaceDialog(const QString &current, bool fromCommandLine, QWidget *parent)
    : QDialog(parent), m_choice(current)
{
    setObjectName(QStringLiteral("bookPlaceDialog"));
    setWindowTitle(QStringLiteral("数据位置"));
    auto *layout = new QVBoxLayout(this);
    // Grows with a long test result instead of squeezing the lines above it.
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    auto *intro = new QLabel(QStringLiteral("通讯录和寄件信息保存在哪里："), this);
    layout->addWidget(intro);
    auto *grid = new QGridLayout;
    fileChoice = new QRadioButton(QStringLiteral("本机数据文件 (data.mdb)"), this);
    fileChoice->setObjectName(QStringLiteral("placeFile"));
    grid->addWidget(fileChoice, 0, 0, 1, 2);
    auto *filePath = new QLabel(db::BookPlaceChoice().shownPlace(), this);
    filePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(filePath, 1, 1);
    serverChoice = new QRadioButton(QStringLiteral("数据库服务器(&D)："), this);
    serverChoice->setObjectName(QStringLiteral("placeServer"));
    grid->addWidget(serverChoice, 2, 0, 1, 2);
    serverEdit = new QLineEdit(current, this);
    serverEdit->setObjectName(QStringLiteral("serverUrlEdit"));
    serverEdit->setPlaceholderText(QStringLiteral("postgresql://用户@主机:5432/数据库"));
    serverEdit->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
    grid->addWidget(serverEdit, 3, 1);
    auto *hint = new QLabel(QStringLiteral("需要加密连接时在地址后加 ?sslmode=require。本软件不保存密码：\n"
                                           "请把密码写在 ~/.pgpass 中，或在连接时输入。"),
                            this);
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
                                this);
        note->setWordWrap(true);
        layout->addWidget(note);
    }

    testResult = new QLabel(QStringLiteral("选好位置后，请先“测试连接”，成功后才能保存。"), this);
    testResult->setObjectName(QStringLiteral("testResult"));
    testResult->setWordWrap(true);
    testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testResult->setMinimumHeight(fontMetrics().lineSpacing() * 4);
    testResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(testResult);

    auto *buttons = new QDialogButtonBox(this);
    testButton = buttons->addButton(QStringLiteral("测试连接(&T)"), QDialogButtonBox::ActionRole);
    testButton->setObjectName(QStringLiteral("testButton"));
    saveButton = buttons->addButton(QStringLiteral("保存(&S)"), QDialogButtonBox::AcceptRole);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setEnabled(false);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(buttons);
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
    if (outcome.ok)
        saveButton->setFocus();
}
