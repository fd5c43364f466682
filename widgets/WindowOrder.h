#pragma once

// Window managers raise the window the user activates, with the windows it owns, but not always
// the modal window that a window it owns has opened (the preview over a print window): activated
// behind that modal window, a window puts it back on top.

class QEvent;
class QWidget;

namespace windoworder {

// From now on, a window of the program that becomes active while a modal window of the program
// waits brings that modal window back on top, with the keyboard.
void keepModalWindowsOnTop();

// Brings a modal window back at once when the window manager minimises it (call from changeEvent).
void restoreIfMinimized(QWidget *window, QEvent *event);

} // namespace windoworder
