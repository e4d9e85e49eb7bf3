/*
 * Turns the logic's UTF-8 strings into QStrings, one function for labels and message boxes, the
 * other for the file dialog's filter; neither keeps state between calls.
 */
#include "ui/qt/display_text.h"

#include <QStringList>

QString ToDisplayText(const std::string& text) {
    QString display = QString::fromStdString(text);
    display.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return display;
}

QString ToQtFileFilter(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList entries;
    // Pairs until the first empty label: "||" ends the list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString label = parts[i];
        QString pattern = parts[i + 1].trimmed();
        if (label.isEmpty() || pattern.isEmpty()) {
            break;
        }
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QLatin1Char('(') + pattern + QLatin1Char(')');
        // For "Data|*.dat;*.bin||" the only entry is "Data (*.dat *.bin)"; the next label is empty
        // and ends the loop.
        entries << (label.endsWith(suffix) ? label : label + QLatin1Char(' ') + suffix);
    }
    return entries.join(QLatin1String(";;"));
}
