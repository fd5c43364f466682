// Any file as the import opens it: the zip container of .xlsx and .ods included.
#include "fuzzsink.h"
#include "sheets/SpreadsheetFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::TouchingSink sink;
    readSpreadsheet(fuzz::memoryFile(data, size), sink, fuzz::knownHeader, fuzz::fileFailure);
    return 0;
}
