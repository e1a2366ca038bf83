// The INDIVIDUALINFO record of an entry, and the MS-DOS times it and extraction report.
#include "lzh/facade.h"

#include <string.h>

namespace {

// Writes an entry's listing record at fixed offsets, low byte first, and converts between Unix
// seconds and MS-DOS date and time words. Both conversions count days in years that begin in
// March, and neither applies a time zone. FillIndividualInfo uses one direction and
// FacadeExtractMem the other, each when the entry lacks the form it reports.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int32_t DaysFromCivil(int32_t y, unsigned m, unsigned d) {
    // January and February go to the year before, which puts the leap day last, so the month
    // formula needs no leap test.
    y -= m <= 2;
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Days are counted from 1 March of year 0; 719468 of them come before 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + static_cast<int32_t>(doe) - 719468;
}

} // namespace

uint32_t UnixToDosTime(uint32_t seconds) {
    uint32_t days = seconds / 86400;
    uint32_t rest = seconds % 86400;
    // Civil date from days since 1970 (proleptic Gregorian).
    int32_t z = static_cast<int32_t>(days) + 719468;
    int32_t era = z / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int32_t year = static_cast<int32_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned day = doy - (153 * mp + 2) / 5 + 1;
    unsigned month = mp < 10 ? mp + 3 : mp - 9;
    year += month <= 2;
    if (year < 1980)
        return (1u << 21) | (1u << 16); // MS-DOS dates begin in 1980
    if (year > 2107)
        year = 2107;
    // For example, 315532800 seconds is day 3652: March-based year 1979, day 306, month index 10,
    // so 1 January 1980 and a date word of 0x0021.
    uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
    uint32_t time = ((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2);
    return (date << 16) | time;
}

uint32_t DosToUnixTime(uint32_t dos) {
    unsigned date = dos >> 16;
    unsigned time = dos & 0xFFFF;
    unsigned month = (date >> 5) & 15;
    unsigned day = date & 31;
    // A zero stamp has month 0 and day 0, which name no date, so the result is 0.
    if (month < 1 || month > 12 || day < 1)
        return 0;
    int32_t days = DaysFromCivil(1980 + static_cast<int32_t>(date >> 9), month, day);
    return static_cast<uint32_t>(days) * 86400u + (time >> 11) * 3600u + ((time >> 5) & 63) * 60u +
           (time & 31) * 2u;
}

void FillIndividualInfo(const LzhEntry* entry, uint8_t* info) {
    // info must hold UNLHA_INFO_SIZE bytes; the zeros also end the name copied below.
    memset(info, 0, UNLHA_INFO_SIZE);
    const uint64_t big = 0xFFFFFFFFu;
    uint64_t original = entry->originalSize;
    uint64_t packed = entry->packedSize;
    // Sizes past 32 bits are reported as 0xFFFFFFFF, not as their low half.
    Put32(info + UNLHA_INFO_ORIGINAL, static_cast<uint32_t>(original < big ? original : big));
    Put32(info + UNLHA_INFO_PACKED, static_cast<uint32_t>(packed < big ? packed : big));
    Put32(info + UNLHA_INFO_CRC, entry->crc);
    Put32(info + UNLHA_INFO_OS, entry->osId);
    // Packed size per mille of the original size.
    uint32_t ratio = original == 0 ? 0 : static_cast<uint32_t>((packed * 1000) / original);
    // 500 packed bytes of 2000 give 250; an empty original gives 0 without dividing.
    Put16(info + UNLHA_INFO_RATIO, ratio > 0xFFFF ? 0xFFFF : ratio);
    uint32_t dos = entry->hasDosTime ? entry->dosTime : UnixToDosTime(entry->unixTime);
    Put16(info + UNLHA_INFO_DATE, dos >> 16);
    Put16(info + UNLHA_INFO_TIME, dos & 0xFFFF);
    size_t n = entry->nameLength < UNLHA_INFO_NAME_BYTES - 1 ? entry->nameLength
                                                             : UNLHA_INFO_NAME_BYTES - 1;
    memcpy(info + UNLHA_INFO_NAME, entry->name, n);
    // Attribute letters: read-only, hidden, system, archive.
    static const char letters[4] = {'R', 'H', 'S', 'A'};
    static const uint8_t bits[4] = {0x01, 0x02, 0x04, 0x20};
    for (int i = 0; i < 4; ++i) {
        // Attribute 0x21 gives R--A.
        info[UNLHA_INFO_ATTRIBUTE + i] =
            static_cast<uint8_t>((entry->attribute & bits[i]) ? letters[i] : '-');
    }
    memcpy(info + UNLHA_INFO_METHOD, entry->method, 5);
}
