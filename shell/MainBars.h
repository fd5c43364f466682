#pragma once

// The main window's three bars as the design has them: the main bar, the sender bar and the
// recipient bar, each button a flat button on a panel of its own, and the hover highlight: which
// panels turn white or back to button face as the pointer moves over a control.

#include "shell/MainWindow.h"

#include <functional>

namespace mainbars {

using BarButton = MainWindow::BarButton;
using Controls = MainWindow::Controls;
using Slot = BarButton Controls::*;

// The bar buttons by name.
namespace bar {
constexpr Slot recipients = &Controls::recipients, sender = &Controls::sender, backup = &Controls::backup,
               singlePrint = &Controls::singlePrint, batchPrint = &Controls::batchPrint,
               help = &Controls::help, exit = &Controls::exit, saveSender = &Controls::saveSender,
               add = &Controls::add, modify = &Controls::modify, remove = &Controls::remove,
               search = &Controls::search, exportBook = &Controls::exportBook,
               importBook = &Controls::importBook;
} // namespace bar

// Builds the three bars in client with the design's buttons and separator lines; watch is handed
// each bar and button with its design name.
void build(Controls &c, QWidget *client, const std::function<void(QWidget *, const QString &)> &watch);
// A button of the program's own on the main bar after the design's, on a panel of its own like theirs.
BarButton addOwnButton(Controls &c, const QString &name, const QString &caption, const char *icon,
                       const QString &tip, int left);
// The hover highlight for the control under the pointer, by design name ("SpeedButton9", "Panel13",
// "GroupBox2", "Form1", ...).
void hover(const Controls &c, const QString &control);

} // namespace mainbars
