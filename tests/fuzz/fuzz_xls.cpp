// The .xls reader (compound file, BIFF8 and BIFF5 records) on any bytes.
#include "fuzzsink.h"
#include "sheets/XlsReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::TouchingSink sink;
    xls::readWorkbook(QByteArrayView(data, qsizetype(size)), sink);
    return 0;
}
