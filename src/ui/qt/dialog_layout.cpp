#include "ui/qt/dialog_layout.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>

namespace {

int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : -((-product + half) / denominator));
}

// Families that carry the template font's Chinese texts well, best first. SimSun is what the
// template names; the rest are what Linux distributions ship for Simplified Chinese.
const char* const kPreferredFamilies[] = {
    "SimSun",
    "\xE5\xAE\x8B\xE4\xBD\x93",  // SimSun's own name, as the template writes it
    "NSimSun",
    "Noto Sans CJK SC",
    "Noto Serif CJK SC",
    "Source Han Sans SC",
    "Source Han Sans CN",
    "WenQuanYi Micro Hei",
    "WenQuanYi Zen Hei",
    "AR PL UMing CN",
    "AR PL SungtiL GB",
};

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    return {metrics.averageCharWidth(), metrics.height()};
}

QRect MapDialogRect(const DialogUnitRect& rect, DialogBaseUnits units) {
    return QRect(MulDiv(rect.x, units.x, 4), MulDiv(rect.y, units.y, 8), MulDiv(rect.cx, units.x, 4),
                 MulDiv(rect.cy, units.y, 8));
}

QStringList DialogFontFamilies() {
    QStringList families;
    for (const char* family : kPreferredFamilies) {
        families << QString::fromUtf8(family);
    }
    return families;
}

QFont DialogFont() {
    QFont font;
    // The font database resolves each name against all the names a family has, in every
    // language, and takes the first installed one. Comparing with its listing instead goes wrong
    // under a Chinese locale, which lists families by their Chinese names; and listing the
    // families by writing system loads every one of them.
    font.setFamilies(DialogFontFamilies());
    font.setPointSize(DIALOG_FONT_POINT_SIZE);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    if (!QFontDatabase::writingSystems(QFontInfo(font).family())
             .contains(QFontDatabase::SimplifiedChinese)) {
        // None is installed, and the system substituted a family without Chinese for them (for
        // SimSun often a Latin serif face). The toolkit's default family suits the dialog's Latin
        // texts better; the toolkit draws the Chinese ones from its fallback for the script.
        font.setFamily(QFont().family());
    }
    return font;
}
