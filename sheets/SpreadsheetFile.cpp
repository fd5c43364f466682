#include "sheets/SpreadsheetFile.h"

#include "sheets/Biff.h"
#include "sheets/CsvReader.h"
#include "sheets/OdsReader.h"
#include "sheets/XlsReader.h"
#include "sheets/XlsxReader.h"
#include "sheets/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What a zip package holds, when it is not a spreadsheet.
QString zipKind(ZipArchive &zip)
{
    QByteArray mimetype;
    if (zip.contains(QStringLiteral("mimetype")) && zip.read(QStringLiteral("mimetype"), mimetype, 256)) {
        if (mimetype.contains("opendocument.text"))
            return QStringLiteral("这是 OpenDocument 文字文档（.odt），不是表格");
        if (mimetype.contains("opendocument.presentation"))
            return QStringLiteral("这是 OpenDocument 演示文稿（.odp），不是表格");
        return QStringLiteral("这是 OpenDocument 文档（%1），不是表格")
            .arg(QString::fromLatin1(mimetype.trimmed()));
    }
    if (zip.contains(QStringLiteral("word/document.xml")))
        return QStringLiteral("这是 Word 文档（.docx），不是表格");
    if (zip.contains(QStringLiteral("ppt/presentation.xml")))
        return QStringLiteral("这是 PowerPoint 演示文稿（.pptx），不是表格");
    if (zip.contains(QStringLiteral("xl/workbook.bin")))
        return QStringLiteral(
            "这是 Excel 二进制工作簿（.xlsb），本程序读不了。请在表格软件中另存为 .xlsx 或 .xls 后再导入");
    return QStringLiteral("这是 ZIP 压缩文件，里面不是表格。请先解压，再导入其中的表格文件");
}

// Names the kind of a file that is neither a workbook nor text, by its first bytes.
QString otherKind(const QByteArray &head)
{
    struct Magic
    {
        const char *bytes;
        int length;
        const char *kind;
    };
    static const Magic magics[] = {
        {"%PDF", 4, "PDF 文件"},
        {"\x89PNG", 4, "PNG 图片"},
        {"\xFF\xD8\xFF", 3, "JPEG 图片"},
        {"GIF8", 4, "GIF 图片"},
        {"{\\rtf", 5, "RTF 文档"},
        {"Rar!", 4, "RAR 压缩文件"},
        {"7z\xBC\xAF", 4, "7z 压缩文件"},
        {"\x1F\x8B", 2, "gzip 压缩文件"},
        {"SQLite format 3", 15, "SQLite 数据库"},
        {"\x09\x00\x04\x00", 4, "Excel 2.1 工作表"},
        {"\x09\x02\x06\x00", 4, "Excel 3.0 工作表"},
        {"\x09\x04\x06\x00", 4, "Excel 4.0 工作表"},
    };
    for (const Magic &m : magics)
        if (head.startsWith(QByteArrayView(m.bytes, m.length)))
            return QString::fromUtf8(m.kind);
    return QString();
}

} // namespace

SpreadsheetRead readSpreadsheet(const QString &path, sheets::RowSink &sink,
                                bool (*isKnownHeader)(const QString &), FileFailureText fileFailure)
{
    SpreadsheetRead out;
    const QString shown = QDir::toNativeSeparators(path);
    auto cannot = [&](const QString &why) {
        out.error = QStringLiteral("无法读取 %1：%2").arg(shown, why);
        return out;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.error = fileFailure(QStringLiteral("打开"), file);
        return out;
    }
    if (file.size() == 0)
        return cannot(QStringLiteral("文件是空的（0 字节）"));
    const QByteArray head = file.peek(64 * 1024);

    if (head.startsWith(QByteArrayView(ole2::kSignature, ole2::kSignatureSize))) {
        // Mapped rather than read: the pages come and go as the kernel likes.
        const uchar *mapped = file.map(0, file.size());
        QByteArray copy;
        if (!mapped) {
            copy = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                out.error = fileFailure(QStringLiteral("读取"), file);
                return out;
            }
        }
        const QByteArrayView bytes = mapped ? QByteArrayView(mapped, file.size()) : QByteArrayView(copy);
        const QString error = xls::readWorkbook(bytes, sink);
        if (!error.isEmpty())
            return cannot(error);
        return out;
    }
    if (head.startsWith("PK\x03\x04")) {
        file.close();
        ZipArchive zip;
        if (!zip.open(path))
            return cannot(
                QStringLiteral("它像是 .xlsx、.ods 或其他压缩格式的文件，但压缩数据已损坏或不完整"));
        QByteArray mimetype;
        QString error;
        if (zip.contains(QStringLiteral("mimetype")) && zip.read(QStringLiteral("mimetype"), mimetype, 256) &&
            mimetype.trimmed() == "application/vnd.oasis.opendocument.spreadsheet")
            error = readOds(zip, sink);
        else if (zip.contains(QStringLiteral("xl/workbook.xml")) ||
                 (zip.contains(QStringLiteral("[Content_Types].xml")) && zipKind(zip).contains(u"ZIP")))
            error = readXlsx(zip, sink);
        else
            error = zipKind(zip);
        if (!error.isEmpty())
            return cannot(error);
        return out;
    }
    const QString other = otherKind(head);
    if (!other.isEmpty())
        return cannot(QStringLiteral("这是%1，不是表格").arg(other));
    const QByteArray start = head.left(512).trimmed().toLower();
    if (start.startsWith("<html") || start.startsWith("<!doctype html") || start.startsWith("<table") ||
        (start.startsWith("<?xml") && head.contains("urn:schemas-microsoft-com:office:spreadsheet")))
        return cannot(QStringLiteral("这是网页或 XML 格式的表格（扩展名虽是 %1），本程序读不了。"
                                     "请在表格软件中打开它，另存为 .xlsx、.xls 或 CSV 文件后再导入")
                          .arg(QFileInfo(path).suffix().isEmpty()
                                   ? QStringLiteral("空")
                                   : QLatin1Char('.') + QFileInfo(path).suffix()));
    const bool utf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF");
    if (!utf16 && head.contains('\0'))
        return cannot(QStringLiteral("它既不是表格文件（.xls、.xlsx、.ods），也不是 CSV 文本文件"));

    const csv::Format format = csv::read(file, QFileInfo(path).completeBaseName(), isKnownHeader, sink);
    if (file.error() != QFileDevice::NoError) {
        out.error = fileFailure(QStringLiteral("读取"), file);
        return out;
    }
    if (!format.error.isEmpty())
        return cannot(format.error);
    if (format.separator == QChar(0xFF0C))
        out.note = QStringLiteral("文件的各列以全角逗号“，”分隔。");
    return out;
}
