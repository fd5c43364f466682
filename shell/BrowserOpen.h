#pragma once

// Opens a local page (the help) or a web address in the system's browser; when that cannot be
// done, a box over owner says so and names the file to open by hand.

class QUrl;
class QWidget;

namespace browser {

void open(QWidget *owner, const QUrl &url);

} // namespace browser
