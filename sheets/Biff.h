#pragma once

// What the .xls writer and reader both know of the format: BIFF record types and the compound
// document (OLE2) file around the workbook stream.

#include <QtGlobal>

namespace biff {

enum Record : quint16 {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kFont = 0x0031,
    kContinue = 0x003C,
    kWindow1 = 0x003D,
    kCodepage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kDbCell = 0x00D7,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kExtSst = 0x00FF,
    kDimensions = 0x0200,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kWindow2 = 0x023E,
    kRk = 0x027E,
    kStyle = 0x0293,
    kFormat = 0x041E,
    kBof = 0x0809,
};

// BOF versions and substream kinds.
constexpr quint16 kBiff8 = 0x0600;
constexpr quint16 kBiff5 = 0x0500;
constexpr quint16 kGlobalsKind = 0x0005;
constexpr quint16 kWorksheetKind = 0x0010;

// The most data one record holds; longer data continues in CONTINUE records.
constexpr int kMaxRecordData = 8224;

// Columns A to IV: Excel 97-2003 and every program saving its format stop there.
constexpr int kMaxColumns = 256;

// CODEPAGE value of a BIFF8 workbook: texts are UTF-16.
constexpr quint16 kUtf16Codepage = 1200;

} // namespace biff

namespace ole2 {

constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr int kSignatureSize = 8;

// Sector ids with a meaning of their own in the allocation tables.
constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;

// FAT sectors listed in the header itself; more are listed in DIFAT sectors.
constexpr int kHeaderFatIds = 109;
constexpr int kDirectoryEntrySize = 128;
// Streams shorter than this live in the mini stream (64-byte sectors).
constexpr quint32 kMiniStreamCutoff = 0x1000;

enum EntryType : quint8 { kEmptyEntry = 0, kStorageEntry = 1, kStreamEntry = 2, kRootEntry = 5 };

} // namespace ole2
