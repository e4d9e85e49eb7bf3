// The program's debug log: one sink for every log line of the updater, unless a thread routes its
// lines elsewhere (CScopedLogRoute, at the end).
//
// Lines are written exactly as formatted (they carry their own line breaks); there are no levels
// and no time stamps, so that a log read by a person or compared by a test shows the program's
// own texts letter for letter.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

// Receives each formatted log text once, in the order the program wrote them. May be called from
// any thread; calls are serialised, so a sink needs no lock of its own.
using DebugLogSink = std::function<void(std::string_view text)>;

// Replaces the sink; an empty function restores the default (standard error). Returns the sink
// that was in place, so a test can put it back.
DebugLogSink SetDebugLogSink(DebugLogSink sink);

// Whether the default sink writes at all; on until turned off. While it is off and no sink is
// set, a log line is not even formatted. The window turns it off unless asked for: a line per
// step of an update, written and flushed one at a time, costs more than the step.
void SetDefaultDebugLogOn(bool on);

// printf-style; the formatted text goes to the sink as it stands.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes an already formatted text.
void DebugLogText(std::string_view text);

// A log of its own for the threads that work for one controller, when one process updates several
// at once: a sink with its own lock, shared by the threads it routes.
class CLogRoute {
public:
    explicit CLogRoute(DebugLogSink sink) : m_Sink(std::move(sink)) {}
    // Calls of the sink are serialised, as the process sink's are.
    void Write(std::string_view text);

private:
    std::mutex m_Lock;
    DebugLogSink m_Sink;
};
using LogRoute = std::shared_ptr<CLogRoute>;

// The calling thread's route; null when its lines go to the process's sink.
LogRoute CurrentLogRoute();

// While it exists, the calling thread's log lines go to `route` (null: to the process's sink);
// the route before comes back afterwards. A thread that starts another for the same work hands
// its CurrentLogRoute() over, and the new thread sets it with one of these.
class CScopedLogRoute {
public:
    explicit CScopedLogRoute(LogRoute route);
    ~CScopedLogRoute();
    CScopedLogRoute(const CScopedLogRoute&) = delete;
    CScopedLogRoute& operator=(const CScopedLogRoute&) = delete;

private:
    LogRoute m_Previous;
};
