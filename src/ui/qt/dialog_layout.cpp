#include "ui/qt/dialog_layout.h"

#include <QFontDatabase>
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

QString ChooseDialogFontFamily(const QStringList& installed, const QStringList& simplifiedChinese) {
    for (const char* family : kPreferredFamilies) {
        const QString name = QString::fromUtf8(family);
        if (installed.contains(name, Qt::CaseInsensitive)) {
            return name;
        }
    }
    // A monospaced variant renders the Latin texts too wide for the template's controls.
    for (const QString& family : simplifiedChinese) {
        if (!family.contains(QLatin1String("Mono"), Qt::CaseInsensitive)) {
            return family;
        }
    }
    return simplifiedChinese.value(0);
}

QFont DialogFont() {
    QFont font;
    const QString family = ChooseDialogFontFamily(
        QFontDatabase::families(), QFontDatabase::families(QFontDatabase::SimplifiedChinese));
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    font.setPointSize(DIALOG_FONT_POINT_SIZE);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}
