#pragma once

// Layouts as files: JSON with a format version, checked as they are read so that a file that
// cannot be used says in Chinese which file, which field and which value is wrong. User layouts
// live in the user's data folder; the two built-in layouts are always there and read-only.

#include "printing/FormLayout.h"
#include "printing/PrinterCalibration.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace printing::layoutfile {

struct Loaded
{
    FormLayout layout;
    QString error; // empty when the layout can be used

    bool ok() const { return error.isEmpty(); }
};

// Reads a layout from JSON; path names the file in messages and is where a relative picture
// path starts from.
Loaded fromJson(const QByteArray &json, const QString &path);
// The layout as JSON; a picture in the same folder as path is written by its file name only.
QByteArray toJson(const FormLayout &layout, const QString &path);

// Reads and checks a layout file.
Loaded load(const QString &path);
// Checks a layout and writes it to path whole or not at all. A picture from outside the file's
// folder is copied beside it first, so that the layout travels with its picture. Returns an
// error text, empty on success; layout.path and layout.picture follow the saved file.
QString save(FormLayout &layout, const QString &path);

// What is wrong with a layout (the first fault), or an empty string; file names it in the text.
QString check(const FormLayout &layout, const QString &file);

// The folder of the user's layouts: layouts/ in the user's data folder.
QString userFolder();
// The names of the built-in layouts, then of the user's layouts (*.json in userFolder()), sorted.
QStringList builtInNames();
QStringList userNames();
// A user layout's file: userFolder()/NAME.json.
QString userPath(const QString &name);
// Whether a name can be a user layout's: not empty, not a built-in's, no path separators.
QString checkNewName(const QString &name);

// The print windows' names, under which they keep their choice.
inline constexpr const char *kSingleWindow = "StForm";
inline constexpr const char *kBatchWindow = "plstForm";

// The layout a print window uses (by the window's name), kept in the user's settings; empty when
// none was chosen.
QString storedChoice(const QString &window);
void storeChoice(const QString &window, const QString &name);

// A layout by name ("ems-single", "ems-batch", a user layout's name) or by file path (an existing
// file, or anything holding a '/' or ending in ".json").
Loaded find(const QString &nameOrFile);

// The layouts the print windows print with (each window's choice, or its built-in layout when it
// has none or it cannot be read) and the built-in ones waybillctl prints with, each once, with
// the span of their fields across the paper: the field boxes hold every text.
std::vector<calibration::InkSpan> layoutsInUse();

} // namespace printing::layoutfile
