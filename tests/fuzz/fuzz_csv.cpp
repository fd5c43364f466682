// The CSV reader on any text: encodings, separators, quotes and line breaks.
#include "fuzzsink.h"
#include "sheets/CsvReader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    fuzz::TouchingSink sink;
    csv::read(buffer, QStringLiteral("fuzz"), fuzz::knownHeader, sink);
    return 0;
}
