/*
 * Reads, checks and writes layout files, and finds a layout by name or path. Reader walks the JSON
 * and throws a Fault with a full message at the first bad value. fromJson catches that Fault; when
 * reading succeeds it goes on to check, which tests the fields against the paper and tests the
 * picture. toJson writes the keys by hand in a fixed order. save runs check, copies an outside
 * picture beside the file, writes the file through CheckedSaveFile and then removes stale picture
 * copies. The rest maps names to files and to the per-window choices kept in QSettings, and
 * collects the fields' horizontal spans for calibration.
 */
#include "printing/LayoutFile.h"

#include "data/CheckedSaveFile.h"
#include "data/DataFolder.h"
#include "printing/WaybillLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>

#include <cmath>
#include <limits>

namespace printing::layoutfile {

namespace {

// Positions are kept to a hundredth of a millimetre; a field may touch the paper's edge within
// that.
constexpr double kEdgeToleranceMm = 0.005;
// The largest paper width or length, in millimetres, that a file may give.
constexpr double kMaxPaperMm = 1000;
// The font sizes, in points, that a file may give for a field.
constexpr double kMinPoints = 4, kMaxPoints = 72;

QString fileText(const QString &file)
{
    // Every message starts with this, and the caller appends the rest so that the whole reads as
    // one sentence.
    return QStringLiteral("版式文件“%1”").arg(QDir::toNativeSeparators(file));
}

QString mmText(double mm)
{
    // Rounds to two decimals for messages, e.g. 3.14159 → "3.14".
    return QString::number(std::round(mm * 100) / 100, 'f', 2);
}

// Shows the offending value in a message. A missing key shows as "（没有）", strings are quoted, and
// arrays and objects are printed as compact JSON.
QString valueText(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("（没有）");
    if (value.isString())
        return QStringLiteral("\"%1\"").arg(value.toString());
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isNull())
        return QStringLiteral("null");
    return QString::fromUtf8(
        QJsonDocument(value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject()))
            .toJson(QJsonDocument::Compact));
}

// Carries a finished message out of Reader. Only fromJson catches it.
struct Fault
{
    QString text;
};

// Reads the parts of a layout file; the first fault ends the reading with its message.
class Reader
{
public:
    Reader(const QString &path) : m_path(path) {}

    // The checks run in the file's own order: the parse, the root object, format, paper, picture
    // and then each field. The first failure throws, so nothing after it is read.
    FormLayout read(const QByteArray &json)
    {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
        // parseError.offset counts from zero, so the message adds one to give a character number a
        // person would count.
        if (parseError.error != QJsonParseError::NoError)
            fail(QStringLiteral("不是有效的 JSON：第 %1 个字符处%2")
                     .arg(parseError.offset + 1)
                     .arg(jsonErrorText(parseError.error)));
        if (!doc.isObject())
            fail(QStringLiteral("的内容不是一个 JSON 对象"));
        const QJsonObject root = doc.object();

        const QJsonValue format = root.value(QLatin1String("format"));
        // The format must be a whole number of at least 1. For example, 1.5, 0 and "1" are all
        // rejected here.
        if (!format.isDouble() || format.toDouble() != std::floor(format.toDouble()) || format.toDouble() < 1)
            fail(QStringLiteral("的 format（格式版本）值 %1 无效，应为 %2")
                     .arg(valueText(format))
                     .arg(FormLayout::kFormatVersion));
        // toInt is safe only because the value is known to be a whole number. Older versions pass
        // and newer ones are refused.
        if (format.toInt() > FormLayout::kFormatVersion)
            fail(QStringLiteral("的格式版本 %1 比本程序能读的版本 %2 新，请升级本程序")
                     .arg(format.toInt())
                     .arg(FormLayout::kFormatVersion));

        FormLayout layout;
        layout.path = m_path;
        // completeBaseName keeps every dot except the last, so "a.b.json" names the layout "a.b".
        layout.name = QFileInfo(m_path).completeBaseName();
        const QJsonValue paper = root.value(QLatin1String("paper"));
        if (!paper.isObject())
            fail(QStringLiteral("的 paper（纸张）值 %1 无效，应为 {\"width\": 宽, \"length\": 长}")
                     .arg(valueText(paper)));
        layout.paperWidth = paperLength(paper.toObject(), QStringLiteral("width"));
        layout.paperLength = paperLength(paper.toObject(), QStringLiteral("length"));

        const QJsonValue picture = root.value(QLatin1String("picture"));
        // A missing key, null and "" all mean that the layout has no picture.
        if (!picture.isUndefined() && !picture.isNull()) {
            if (!picture.isString())
                fail(QStringLiteral("的 picture（底图）值 %1 无效，应为图片文件名").arg(valueText(picture)));
            // A relative name is resolved against the layout file's folder, and an absolute path
            // comes out unchanged.
            if (!picture.toString().isEmpty())
                layout.picture = QFileInfo(m_path).dir().absoluteFilePath(picture.toString());
        }

        const QJsonValue fields = root.value(QLatin1String("fields"));
        if (!fields.isArray())
            fail(QStringLiteral("的 fields（字段）值 %1 无效，应为字段的列表 [...]").arg(valueText(fields)));
        const QJsonArray list = fields.toArray();
        // The index is passed so that messages can count fields from 1.
        for (int i = 0; i < list.size(); ++i)
            layout.fields.push_back(field(i, list.at(i)));
        return layout;
    }

    // Because fail never returns, the code after each check may treat the value as valid.
    [[noreturn]] void fail(const QString &what) const { throw Fault{fileText(m_path) + what}; }

private:
    static QString jsonErrorText(QJsonParseError::ParseError error)
    {
        switch (error) {
        case QJsonParseError::UnterminatedObject:
            return QStringLiteral("缺少 }");
        case QJsonParseError::MissingNameSeparator:
            return QStringLiteral("缺少冒号");
        case QJsonParseError::UnterminatedArray:
            return QStringLiteral("缺少 ]");
        case QJsonParseError::MissingValueSeparator:
            return QStringLiteral("缺少逗号");
        case QJsonParseError::UnterminatedString:
            return QStringLiteral("字符串缺少结尾的引号");
        case QJsonParseError::IllegalUTF8String:
            return QStringLiteral("有非 UTF-8 的文字");
        case QJsonParseError::IllegalNumber:
            return QStringLiteral("数字无效");
        default:
            return QStringLiteral("格式错误");
        }
    }

    // The length must be in (0, kMaxPaperMm] millimetres: 0 is rejected and 1000 is accepted.
    Length paperLength(const QJsonObject &paper, const QString &key) const
    {
        const QJsonValue v = paper.value(key);
        if (!v.isDouble() || v.toDouble() <= 0 || v.toDouble() > kMaxPaperMm)
            fail(QStringLiteral("的 paper 中 %1 值 %2 无效，应为 0 到 %3 之间的毫米数")
                     .arg(key, valueText(v))
                     .arg(kMaxPaperMm));
        return Length::fromMm(v.toDouble());
    }

    LayoutField field(int index, const QJsonValue &value) const
    {
        const QString which = QStringLiteral("第 %1 个字段").arg(index + 1);
        if (!value.isObject())
            fail(QStringLiteral("的%1不是 JSON 对象：%2").arg(which, valueText(value)));
        const QJsonObject o = value.toObject();
        LayoutField f;
        const QJsonValue source = o.value(QLatin1String("source"));
        // A source that is not a string becomes an empty name, which falls through to the column
        // lookup below.
        const QString name = source.toString();
        if (name == fixedTextSourceName()) {
            f.source = FieldSource::Text;
            const QJsonValue text = o.value(QLatin1String("text"));
            if (!text.isString())
                fail(QStringLiteral("的%1（文字）的 text 值 %2 无效，应为要打印的文字")
                         .arg(which, valueText(text)));
            f.text = text.toString();
        } else if (name == dateSourceName()) {
            f.source = FieldSource::Date;
            const QJsonValue format = o.value(QLatin1String("format"));
            // The date format is optional and defaults to "yyyy-MM-dd". When it is given, it must
            // be a non-empty string.
            if (!format.isUndefined() && (!format.isString() || format.toString().isEmpty()))
                fail(QStringLiteral("的%1（日期）的 format 值 %2 无效，应为日期格式，如 \"yyyy-MM-dd\"")
                         .arg(which, valueText(format)));
            f.text = format.isString() ? format.toString() : QStringLiteral("yyyy-MM-dd");
        } else {
            f.column = columnSourceIndex(name);
            if (f.column < 0)
                fail(QStringLiteral("的%1的 source 值 %2 不是已知的数据来源（可用：%3、%4、%5）")
                         .arg(which, valueText(source), columnSourceNames().join(QStringLiteral("、")),
                              fixedTextSourceName(), dateSourceName()));
        }
        // This is built only after the source is known, so every later message names both the
        // field's number and its source.
        const QString named = QStringLiteral("%1（%2）").arg(which, f.sourceName());
        // With positive set, zero is refused as well as negatives. Width and height use it, while
        // left and top may be 0. No upper bound applies here, because check later tests the field
        // against the paper.
        auto number = [&](const char *key, bool positive) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (!v.isDouble() || v.toDouble() < 0 || (positive && v.toDouble() <= 0))
                fail(QStringLiteral("的%1的 %2 值 %3 无效，应为%4毫米数")
                         .arg(named, QLatin1String(key), valueText(v),
                              positive ? QStringLiteral("大于 0 的") : QStringLiteral("不小于 0 的")));
            return Length::fromMm(v.toDouble());
        };
        f.left = number("left", false);
        f.top = number("top", false);
        f.width = number("width", true);
        f.height = number("height", true);

        const QJsonValue kind = o.value(QLatin1String("kind"));
        // A missing kind means fitted. A kind that is not a string reads as empty and fails below.
        const QString kindName = kind.isUndefined() ? QStringLiteral("fitted") : kind.toString();
        if (kindName == QLatin1String("fitted"))
            f.kind = FieldKind::Fitted;
        else if (kindName == QLatin1String("address"))
            f.kind = FieldKind::Address;
        else if (kindName == QLatin1String("boxed"))
            f.kind = FieldKind::Boxed;
        else
            fail(QStringLiteral("的%1的 kind 值 %2 无效，应为 \"fitted\"、\"address\" 或 \"boxed\"")
                     .arg(named, valueText(kind)));
        // Pitch is read only for boxed fields. The other kinds keep the 5 mm default, and toJson
        // never writes it for them.
        if (f.kind == FieldKind::Boxed)
            f.pitch = number("pitch", true);

        // The font object and each of its keys are optional. A missing key keeps the LayoutField
        // default.
        const QJsonValue font = o.value(QLatin1String("font"));
        if (!font.isUndefined()) {
            if (!font.isObject())
                fail(QStringLiteral(
                         "的%1的 font 值 %2 无效，应为 {\"face\": 字体, \"size\": 磅数, \"bold\": false}")
                         .arg(named, valueText(font)));
            const QJsonObject fo = font.toObject();
            const QJsonValue face = fo.value(QLatin1String("face"));
            if (!face.isUndefined()) {
                // A face made only of spaces is refused, just like an empty one.
                if (!face.isString() || face.toString().trimmed().isEmpty())
                    fail(QStringLiteral("的%1的 font 中 face 值 %2 无效，应为字体名称")
                             .arg(named, valueText(face)));
                f.face = face.toString();
            }
            const QJsonValue size = fo.value(QLatin1String("size"));
            if (!size.isUndefined()) {
                if (!size.isDouble() || size.toDouble() < kMinPoints || size.toDouble() > kMaxPoints)
                    fail(QStringLiteral("的%1的 font 中 size 值 %2 无效，应为 %3 到 %4 磅")
                             .arg(named, valueText(size))
                             .arg(kMinPoints)
                             .arg(kMaxPoints));
                f.points = size.toDouble();
            }
            const QJsonValue bold = fo.value(QLatin1String("bold"));
            if (!bold.isUndefined()) {
                if (!bold.isBool())
                    fail(QStringLiteral("的%1的 font 中 bold 值 %2 无效，应为 true 或 false")
                             .arg(named, valueText(bold)));
                f.bold = bold.toBool();
            }
        }
        return f;
    }

    QString m_path;
};

// Gives the value that toJson writes, so check judges sizes as a reloaded file would see them.
double rounded(Length length)
{
    return std::round(length.mm() * 100) / 100;
}

} // namespace

// Tests the fields in order and then the picture, returning only the first fault.
QString check(const FormLayout &layout, const QString &file)
{
    const double paperWidth = layout.paperWidth.mm(), paperLength = layout.paperLength.mm();
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const LayoutField &f = layout.fields[i];
        const QString named = QStringLiteral("第 %1 个字段（%2）").arg(i + 1).arg(f.sourceName());
        // As the file keeps it: a width that rounds below the minimum would not be read back.
        if (rounded(f.width) < kMinFieldMm || rounded(f.height) < kMinFieldMm)
            return fileText(file) + QStringLiteral("的%1太小：宽 %2 mm、高 %3 mm，每边至少应有 %4 mm")
                                        .arg(named, mmText(f.width.mm()), mmText(f.height.mm()),
                                             mmText(kMinFieldMm));
        // The tolerance lets an edge that rounds onto the paper's edge pass. For example, on 100
        // mm paper, left 70.004 plus width 30 gives 100.004, which is within 100.005.
        if (f.left.mm() + f.width.mm() > paperWidth + kEdgeToleranceMm)
            return fileText(file) + QStringLiteral("的%1超出纸张右边：left %2 + width %3 = %4 mm，纸宽 %5 mm")
                                        .arg(named, mmText(f.left.mm()), mmText(f.width.mm()),
                                             mmText(f.left.mm() + f.width.mm()), mmText(paperWidth));
        if (f.top.mm() + f.height.mm() > paperLength + kEdgeToleranceMm)
            return fileText(file) + QStringLiteral("的%1超出纸张下边：top %2 + height %3 = %4 mm，纸长 %5 mm")
                                        .arg(named, mmText(f.top.mm()), mmText(f.height.mm()),
                                             mmText(f.top.mm() + f.height.mm()), mmText(paperLength));
    }
    // The picture must exist, and QImageReader must judge it PNG or JPEG by its content.
    if (!layout.picture.isEmpty()) {
        const QFileInfo info(layout.picture);
        if (!info.exists())
            return fileText(file) + QStringLiteral("的 picture（底图）“%1”找不到")
                                        .arg(QDir::toNativeSeparators(layout.picture));
        QImageReader reader(layout.picture);
        if (!reader.canRead() || (reader.format() != "png" && reader.format() != "jpeg"))
            return fileText(file) + QStringLiteral("的 picture（底图）“%1”不是可读的 PNG 或 JPEG 图片")
                                        .arg(QDir::toNativeSeparators(layout.picture));
    }
    return QString();
}

// If read throws, check never runs and out.layout stays a default FormLayout, so callers must test
// ok() before using it.
Loaded fromJson(const QByteArray &json, const QString &path)
{
    Loaded out;
    try {
        out.layout = Reader(path).read(json);
        out.error = check(out.layout, path);
    } catch (const Fault &fault) {
        out.error = fault.text;
    }
    return out;
}

QByteArray toJson(const FormLayout &layout, const QString &path)
{
    // Written by hand rather than through QJsonDocument, which sorts the keys: a person editing
    // the file reads the format and the paper first, and each field on one line in a fixed order.
    auto string = [](const QString &text) {
        // Gets JSON string escaping by writing a one-element array and stripping the brackets:
        // ["a\"b"] becomes "a\"b", quotes included.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(array.mid(1, array.size() - 2));
    };
    // Uses up to ten significant digits with no trailing zeros: 5 → "5" and 123.45 → "123.45".
    auto number = [](double value) { return QString::number(value, 'g', 10); };
    // Always writes the current format version.
    QString out = QStringLiteral("{\n    \"format\": %1,\n").arg(FormLayout::kFormatVersion);
    out += QStringLiteral("    \"paper\": {\"width\": %1, \"length\": %2},\n")
               .arg(number(rounded(layout.paperWidth)), number(rounded(layout.paperLength)));
    if (!layout.picture.isEmpty()) {
        const QFileInfo picture(layout.picture);
        // A picture in the same folder as the file is written by name alone, so the folder can
        // move as a whole. With an empty path, the full path is always written.
        const bool beside = !path.isEmpty() && picture.absoluteDir() == QFileInfo(path).absoluteDir();
        out += QStringLiteral("    \"picture\": %1,\n")
                   .arg(string(beside ? picture.fileName() : layout.picture));
    }
    out += QStringLiteral("    \"fields\": [");
    // Indexed by FieldKind in declaration order: Fitted, Address, Boxed.
    static const char *const kinds[] = {"fitted", "address", "boxed"};
    for (size_t i = 0; i < layout.fields.size(); ++i) {
        const LayoutField &f = layout.fields[i];
        // Every field but the first is preceded by a comma, so the list has no trailing comma.
        out += i == 0 ? QStringLiteral("\n") : QStringLiteral(",\n");
        out += QStringLiteral("        {\"source\": %1").arg(string(f.sourceName()));
        if (f.source == FieldSource::Text)
            out += QStringLiteral(", \"text\": %1").arg(string(f.text));
        else if (f.source == FieldSource::Date)
            out += QStringLiteral(", \"format\": %1").arg(string(f.text));
        out += QStringLiteral(", \"left\": %1, \"top\": %2, \"width\": %3, \"height\": %4, \"kind\": \"%5\"")
                   .arg(number(rounded(f.left)), number(rounded(f.top)), number(rounded(f.width)),
                        number(rounded(f.height)), QLatin1String(kinds[int(f.kind)]));
        if (f.kind == FieldKind::Boxed)
            out += QStringLiteral(", \"pitch\": %1").arg(number(rounded(f.pitch)));
        // The font is always written with all three keys. The size is written as it is, without
        // rounding to hundredths.
        out += QStringLiteral(", \"font\": {\"face\": %1, \"size\": %2, \"bold\": %3}}")
                   .arg(string(f.face), number(f.points),
                        f.bold ? QStringLiteral("true") : QStringLiteral("false"));
    }
    out += QStringLiteral("\n    ]\n}\n");
    return out.toUtf8();
}

// If the file cannot be opened, the message includes the system's reason. Otherwise the file's
// bytes go to fromJson.
Loaded load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {FormLayout(), fileText(path) + QStringLiteral("无法读取：%1").arg(file.errorString())};
    return fromJson(file.readAll(), path);
}

namespace {

// Whether a layout file in folder other than self names the picture file ("另存为" keeps the
// picture of the layout it was saved from).
bool usedByAnotherLayout(const QDir &folder, const QString &picture, const QString &self)
{
    // Fully loads every other .json file in the folder. A broken one yields a default layout with
    // no picture and so never counts.
    for (const QFileInfo &info : folder.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        if (info.fileName() == self)
            continue;
        const Loaded other = load(info.absoluteFilePath());
        // Only file names are compared, since a picture beside its layout reads back as an
        // absolute path in this same folder.
        if (QFileInfo(other.layout.picture).fileName() == picture)
            return true;
    }
    return false;
}

} // namespace

// The disk is touched only after check passes, and layout is replaced only after the file is
// committed.
QString save(FormLayout &layout, const QString &path)
{
    const QString fault = check(layout, path);
    if (!fault.isEmpty())
        return fault;
    const QFileInfo target(path);
    if (!QDir().mkpath(target.absolutePath()))
        return QStringLiteral("无法创建文件夹“%1”").arg(QDir::toNativeSeparators(target.absolutePath()));
    // Works on a copy, so that any early return leaves the caller's layout as it was. The saved
    // file is always a user layout.
    FormLayout saved = layout;
    saved.builtIn = false;
    // The layout's own copy of its picture: NAME-底图.png or .jpg beside the file.
    const QString ownBase = target.completeBaseName() + QStringLiteral("-底图.");
    const QDir folder = target.absoluteDir();
    // A picture from elsewhere (a scan on the desktop, the built-in form) is copied beside the
    // file, so that moving or deleting the original does not break the layout.
    QString newCopy;
    // A picture already in the target folder is kept under its own name and is not copied.
    if (!saved.picture.isEmpty() && QFileInfo(saved.picture).absoluteDir() != folder) {
        // The suffix follows the content rather than the name. check has already limited the
        // picture to PNG or JPEG, so anything not PNG gets .jpg.
        const QString suffix =
            QImageReader(saved.picture).format() == "png" ? QStringLiteral("png") : QStringLiteral("jpg");
        const QString copy = folder.filePath(ownBase + suffix);
        const bool existed = QFileInfo::exists(copy);
        // An old copy is removed first because QFile::copy does not replace an existing file.
        QFile::remove(copy);
        if (!QFile::copy(saved.picture, copy))
            return QStringLiteral("无法把底图“%1”复制到“%2”")
                .arg(QDir::toNativeSeparators(saved.picture), QDir::toNativeSeparators(copy));
        // Only a copy that this save created is recorded, so a failed write deletes nothing that
        // was there before.
        if (!existed)
            newCopy = copy;
        saved.picture = copy;
    }
    try {
        // Any files::FileError from create, write or commit ends the save with its message.
        files::CheckedSaveFile file(path);
        file.create();
        file.write(toJson(saved, path));
        file.commit();
    } catch (const files::FileError &e) {
        if (!newCopy.isEmpty())
            QFile::remove(newCopy);
        return e.message();
    }
    // A copy of an earlier picture of another kind (a JPEG replaced by a PNG) is no longer used,
    // unless another layout saved from this one still names it.
    for (const QString &old : {QStringLiteral("png"), QStringLiteral("jpg")}) {
        const QString stale = folder.filePath(ownBase + old);
        // The copy the saved file now names is kept, and so is a copy that another layout in the
        // folder still names.
        if (QFileInfo(stale).absoluteFilePath() != QFileInfo(saved.picture).absoluteFilePath() &&
            QFileInfo::exists(stale) && !usedByAnotherLayout(folder, ownBase + old, target.fileName()))
            QFile::remove(stale);
    }
    // Path and name follow the saved file only after everything has succeeded.
    saved.path = target.absoluteFilePath();
    saved.name = target.completeBaseName();
    layout = saved;
    return QString();
}

QString userFolder()
{
    return db::userDataFolder() + QStringLiteral("/layouts");
}

QStringList builtInNames()
{
    return {builtInLayoutName(PositionSet::Single), builtInLayoutName(PositionSet::Batch)};
}

// Gives base names sorted by QDir::Name, e.g. "快递.json" gives "快递".
QStringList userNames()
{
    QStringList names;
    for (const QFileInfo &info :
         QDir(userFolder()).entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        names << info.completeBaseName();
    return names;
}

QString userPath(const QString &name)
{
    return userFolder() + QLatin1Char('/') + name + QStringLiteral(".json");
}

// Returns an error text, or an empty string when the name is usable. The name is trimmed first. An
// existing layout of that name is not treated as an error.
QString checkNewName(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("请输入版式名称");
    if (builtInNames().contains(trimmed))
        return QStringLiteral("“%1”是内置版式的名称，请换一个名称").arg(trimmed);
    if (trimmed.contains(QLatin1Char('/')) || trimmed.contains(QLatin1Char('\\')) ||
        trimmed.startsWith(QLatin1Char('.')))
        return QStringLiteral("版式名称“%1”不能含有 / 或 \\，也不能以 . 开头").arg(trimmed);
    return QString();
}

namespace {
// The same file as the printers' calibration.
QSettings settings()
{
    // An INI file in the user scope, under "waybill" as both organisation and application.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("waybill"),
                     QStringLiteral("waybill"));
}
} // namespace

QString storedChoice(const QString &window)
{
    // Kept under "layouts/<window>". A key that was never stored reads as an empty string.
    return settings().value(QStringLiteral("layouts/") + window).toString();
}

void storeChoice(const QString &window, const QString &name)
{
    QSettings s = settings();
    s.setValue(QStringLiteral("layouts/") + window, name);
    // Writes to disk before returning rather than waiting for the object to be destroyed.
    s.sync();
}

// Built-in names are tried first, so a user file named like a built-in is never found by that
// name.
Loaded find(const QString &nameOrFile)
{
    if (nameOrFile == builtInLayoutName(PositionSet::Single))
        return {builtInLayout(PositionSet::Single), QString()};
    if (nameOrFile == builtInLayoutName(PositionSet::Batch))
        return {builtInLayout(PositionSet::Batch), QString()};
    // Anything ending in ".json", even without a '/', is taken as a path, relative to the working
    // folder.
    if (nameOrFile.contains(QLatin1Char('/')) || nameOrFile.endsWith(QLatin1String(".json")) ||
        QFileInfo(nameOrFile).isFile())
        return load(nameOrFile);
    const QString path = userPath(nameOrFile);
    if (QFileInfo::exists(path))
        return load(path);
    return {FormLayout(), QStringLiteral("找不到版式“%1”：内置版式有 %2，用户版式在 %3")
                              .arg(nameOrFile, builtInNames().join(QStringLiteral("、")),
                                   QDir::toNativeSeparators(userFolder()))};
}

std::vector<calibration::InkSpan> layoutsInUse()
{
    std::vector<calibration::InkSpan> spans;
    QStringList names = builtInNames();
    // The built-ins are always included, and each window's stored choice is added when it has one.
    for (const char *window : {kSingleWindow, kBatchWindow})
        if (const QString chosen = storedChoice(QString::fromLatin1(window)); !chosen.isEmpty())
            names << chosen;
    // A window that chose a built-in, or two windows with the same choice, yield that layout only
    // once.
    names.removeDuplicates();
    for (const QString &name : names) {
        const Loaded loaded = find(name);
        // Layouts that cannot be read, and layouts with no fields, add no span.
        if (!loaded.ok() || loaded.layout.fields.empty())
            continue;
        calibration::InkSpan span{QStringLiteral("版式“%1”").arg(loaded.layout.name),
                                  std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
        for (const LayoutField &field : loaded.layout.fields) {
            span.leftMm = std::min(span.leftMm, field.left.mm());
            // Only the horizontal extent is gathered, from each field's left edge to its left plus
            // width.
            span.rightMm = std::max(span.rightMm, field.left.mm() + field.width.mm());
        }
        spans.push_back(span);
    }
    return spans;
}

} // namespace printing::layoutfile
