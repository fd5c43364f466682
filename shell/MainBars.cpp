#include "shell/MainBars.h"

#include "printing/Fonts.h"
#include "widgets/Controls.h"

namespace mainbars {

namespace {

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

struct HoverRule
{
    const char *control;
    Slot white; // nullptr: none
    std::initializer_list<Slot> reset;
};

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

} // namespace

void build(Controls &c, QWidget *client, const std::function<void(QWidget *, const QString &)> &watch)
{
    c.mainBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.mainBar->setObjectName(QStringLiteral("Panel1"));
    c.senderBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.senderBar->setObjectName(QStringLiteral("Panel12"));
    c.recipientBar = new BevelPanel(BevelPanel::Bevel::RaisedInnerLoweredOuter, client);
    c.recipientBar->setObjectName(QStringLiteral("Panel13"));
    watch(c.mainBar, QStringLiteral("Panel1"));
    watch(c.senderBar, QStringLiteral("Panel12"));
    watch(c.recipientBar, QStringLiteral("Panel13"));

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
            watch(button, button->objectName());
            c.*d.slot = BarButton{panel, button};
        }
    };
    build(c.mainBar, kMainBar, 7);
    build(c.senderBar, kSenderBar, 1);
    build(c.recipientBar, kRecipientBar, 6);

    for (int x : {5, 95, 185, 275, 365, 455, 545, 635, 725, 815})
        new SeparatorLine(x, 3, 31, c.mainBar);
    for (int x : {5, 95})
        new SeparatorLine(x, 2, 26, c.senderBar);
    for (int x : {5, 95, 185, 275, 365, 455, 545})
        new SeparatorLine(x, 2, 26, c.recipientBar);
}

BarButton addOwnButton(Controls &c, const QString &name, const QString &caption, const char *icon,
                       const QString &tip, int left)
{
    auto *panel = new BevelPanel(BevelPanel::Bevel::None, c.mainBar);
    panel->setObjectName(name + QStringLiteral("Panel"));
    panel->setGeometry(left, 5, 80, 28);
    auto *button = new FlatButton(caption, QString::fromLatin1(icon), 16, 2, panel);
    button->setObjectName(name + QStringLiteral("Button"));
    button->setToolTip(tip);
    button->setFont(fonts::songPixels(13));
    button->setGeometry(0, 0, 80, 28);
    return BarButton{panel, button};
}

void hover(const Controls &c, const QString &control)
{
    for (const HoverRule &rule : kHoverRules) {
        if (control != QLatin1String(rule.control))
            continue;
        if (rule.white)
            (c.*rule.white).panel->setColor(Qt::white);
        for (Slot slot : rule.reset)
            (c.*slot).panel->setColor(buttonFace());
        return;
    }
}

} // namespace mainbars
