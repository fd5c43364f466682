// The .ods reader's XML: the input is content.xml, packed with the OpenDocument mimetype into an
// uncompressed zip, so the mutations reach the parser instead of breaking the compression.
#include "fuzzsink.h"
#include "sheets/SpreadsheetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::TouchingSink sink;
    readSpreadsheet(fuzz::zipPackage(
                        {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                         {"content.xml", QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))}}),
                    sink, fuzz::knownHeader, fuzz::fileFailure);
    return 0;
}
