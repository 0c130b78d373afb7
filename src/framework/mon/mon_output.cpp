// Console output. Until the monitor task exists, lines go straight to the
// process console.

#include <cstring>
#include <string>

#include "framework/mon/mon.h"
#include "framework/utl/utl.h"
#include "host/console.h"

namespace {

s32 MONOUT_Char(char ch, void* user) {
    auto* line = static_cast<std::string*>(user);
    line->push_back(ch);
    return 0;
}

s32 MONOUT_Format(const char* format, va_list* args, const uword* words) {
    std::string line;
    s32 n = UTL_Format(MONOUT_Char, &line, format, args, words);
    HOST_ConsoleWrite(line.data(), line.size());
    return n;
}

} // namespace

s32 MON_Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    s32 n = MONOUT_Format(format, &args, nullptr);
    va_end(args);
    return n;
}

s32 MON_Vprintf(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    s32 n = MONOUT_Format(format, &copy, nullptr);
    va_end(copy);
    return n;
}

s32 MON_PrintfArgs(const char* format, const uword* words) {
    return MONOUT_Format(format, nullptr, words);
}

s32 MON_Print(const char* text) {
    if (text == nullptr)
        return 0;
    HOST_ConsoleWrite(text, std::strlen(text));
    return static_cast<s32>(std::strlen(text));
}
