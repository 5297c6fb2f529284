// SPDX-License-Identifier: MIT
// echoinput's failure line for any error number, moment and buffer size:
// it always fits and ends in its one newline; at full size, the stamp is the
// civil date and time of the moment (in UTC here) and the description is
// the system's with at most its first letter's case changed.
#define ECHOINPUT_NO_MAIN
// The program's helpers that this file does not call are unused here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include "../../echoinput/main.cpp"
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

// Days since 1970-01-01 to year, month, day, computed without the C library.
static void civil_from_days(int64_t z, int64_t *y, unsigned *m, unsigned *d)
{
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = (int64_t)yoe + era * 400 + (*m <= 2);
}

static std::string expected_stamp(int64_t when)
{
    int64_t y;
    unsigned m, d;
    civil_from_days(when / 86400, &y, &m, &d);
    int64_t s = when % 86400;
    char text[32];
    snprintf(text, sizeof text, "%04lld/%02u/%02u %02lld:%02lld:%02lld ", (long long)y, m, d,
             (long long)(s / 3600), (long long)(s / 60 % 60), (long long)(s % 60));
    return text;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setenv("TZ", "UTC", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider provider(data, size);
    int err = provider.ConsumeIntegralInRange<int>(-5, 300);
    // Up to the last moment of year 9999, the last with a four-digit year.
    int64_t when = provider.ConsumeIntegralInRange<int64_t>(0, 253402300799);
    bool writing = provider.ConsumeBool();
    size_t room = provider.ConsumeIntegralInRange<size_t>(1, 512);
    const char *op = writing ? "write" : "read";
    const char *path = writing ? "/dev/stdout" : "input.txt";

    std::vector<char> line(room);
    size_t n = failure_line(line.data(), room, (time_t)when, op, path, err);
    std::string text(line.data(), n);
    if (n == 0 || n > room || text.back() != '\n' || text.find('\n') != n - 1)
        __builtin_trap();
    if (room < 512)
        return 0;

    std::string system = strerror(err);
    std::string head = expected_stamp(when) + op + " " + path + ": ";
    if (text.size() != head.size() + system.size() + 1 || text.compare(0, head.size(), head) != 0 ||
        text.compare(head.size() + 1, system.size() - 1, system, 1) != 0 ||
        tolower((unsigned char)text[head.size()]) != tolower((unsigned char)system[0]))
        __builtin_trap();
    return 0;
}
