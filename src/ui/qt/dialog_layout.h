// Dialog 102 laid out as its template describes it: positions and sizes in dialog units, turned
// into pixels with the metrics of the dialog's font, so the window keeps its proportions whatever
// font the system offers.
#pragma once

#include <QFont>
#include <QRect>
#include <QStringList>

struct DialogUnitRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

// The template's client area and controls, in dialog units.
inline constexpr DialogUnitRect DLG_102_CLIENT = {0, 0, 244, 138};
inline constexpr DialogUnitRect DLG_102_PROGRESS = {7, 7, 230, 14};
inline constexpr DialogUnitRect DLG_102_USB_UPDATE = {7, 109, 230, 22};
inline constexpr DialogUnitRect DLG_102_DONE_TEXT = {59, 91, 85, 12};
inline constexpr DialogUnitRect DLG_102_HINT = {7, 25, 230, 55};
// Where the notice line stands when it says why an update failed or why a controller cannot be
// opened: such a sentence is longer than the success notice's 85 units, so it spans the client
// width between the hint and the button, up to three lines.
inline constexpr DialogUnitRect DLG_102_WIDE_NOTICE = {7, 83, 230, 24};

inline constexpr int DIALOG_FONT_POINT_SIZE = 9;

// Pixels per 4 horizontal and per 8 vertical dialog units.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};

// The font's average character width and its height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// Rounded to the nearest pixel, halves away from zero, as the system's MulDiv rounds.
QRect MapDialogRect(const DialogUnitRect& rect, DialogBaseUnits units);

// The families that carry the template's 9-point font, best first: SimSun (by either of its
// names), then the Simplified Chinese families Linux distributions ship.
QStringList DialogFontFamilies();

// The 9-point dialog font: the first of DialogFontFamilies() that the font database resolves,
// whatever language it lists that family in. When none is installed, the family the system
// substitutes for them if it writes Simplified Chinese (under a Chinese locale it usually does),
// else the toolkit's default family, whose Chinese texts the toolkit draws from its fallback for
// the script. The dialog is sized by the metrics of the family taken.
QFont DialogFont();
