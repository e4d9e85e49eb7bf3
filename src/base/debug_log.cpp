/*
 * Sends a log line to the calling thread's route if it has one, otherwise to the process sink, or
 * to standard error when no sink is set and the default is on. Formatting comes first, outside the
 * locks.
 */
#include "base/debug_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "base/format_text.h"

namespace {

std::mutex g_LogLock;
DebugLogSink g_LogSink;
// Whether a line goes anywhere: a sink is set or the default one is on. Read without the lock
// only to skip formatting; the lock decides.
std::atomic<bool> g_DefaultOn{true};
std::atomic<bool> g_LogWanted{true};
thread_local LogRoute t_Route;

void WriteToStandardError(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

DebugLogSink SetDebugLogSink(DebugLogSink sink) {
    std::lock_guard lock(g_LogLock);
    DebugLogSink previous = std::exchange(g_LogSink, std::move(sink));
    // Both setters recompute this under the lock: no sink and the default off gives false, so
    // unrouted lines skip formatting.
    g_LogWanted = g_LogSink || g_DefaultOn.load();
    return previous;
}

void SetDefaultDebugLogOn(bool on) {
    std::lock_guard lock(g_LogLock);
    g_DefaultOn = on;
    g_LogWanted = g_LogSink || on;
}

void CLogRoute::Write(std::string_view text) {
    std::lock_guard lock(m_Lock);
    if (m_Sink) {
        m_Sink(text);
    }
}

LogRoute CurrentLogRoute() { return t_Route; }

CScopedLogRoute::CScopedLogRoute(LogRoute route) : m_Previous(std::exchange(t_Route, std::move(route))) {}

// Nested scopes must end in reverse order, on the thread that made them, or the wrong route comes
// back.
CScopedLogRoute::~CScopedLogRoute() { t_Route = std::move(m_Previous); }

void DebugLogText(std::string_view text) {
    if (t_Route) {
        t_Route->Write(text);
        return;
    }
    // Held while the sink runs, so the sink must not log through this path or replace itself.
    std::lock_guard lock(g_LogLock);
    if (g_LogSink) {
        g_LogSink(text);
    } else if (g_DefaultOn.load()) {
        WriteToStandardError(text);
    }
}

void DebugLog(const char* format, ...) {
    if (!t_Route && !g_LogWanted.load(std::memory_order_relaxed)) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    DebugLogText(text);
}
