#include "base/debug_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/format_text.h"

namespace {

std::mutex g_LogLock;
DebugLogSink g_LogSink;

void WriteToStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

DebugLogSink SetDebugLogSink(DebugLogSink sink) {
    std::lock_guard lock(g_LogLock);
    return std::exchange(g_LogSink, std::move(sink));
}

void DebugLogText(std::string_view text) {
    std::lock_guard lock(g_LogLock);
    if (g_LogSink) {
        g_LogSink(text);
    } else {
        WriteToStandardError(text);
    }
}

void DebugLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    DebugLogText(text);
}
