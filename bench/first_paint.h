// The first frame of a window, seen from inside the process: the first paint event a top-level
// widget of the wanted kind gets. The time is CLOCK_MONOTONIC (steady_clock on Linux) in
// nanoseconds, so that the bench, which noted the same clock just before it started the process,
// can take the difference.
#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

inline long long MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints "first_paint_ns=N" and ends the process at the first paint of a window that `wanted`
// accepts: nothing after the frame is part of what is measured, so nothing after it is run.
class CFirstPaintExit : public QObject {
public:
    explicit CFirstPaintExit(std::function<bool(QWidget*)> wanted) : m_Wanted(std::move(wanted)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow() && m_Wanted(widget)) {
                std::printf("first_paint_ns=%lld\n", MonotonicNs());
                std::fflush(stdout);
                std::_Exit(0);
            }
        }
        return false;
    }

private:
    std::function<bool(QWidget*)> m_Wanted;
};
