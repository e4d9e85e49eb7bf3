// Qt's own texts (the file dialog's and the message boxes' buttons) in the window's language:
// Chinese from Qt's translations under a Chinese interface language, Qt's English otherwise.
#include <QLibraryInfo>
#include <QTranslator>

#include <optional>

#include "support/image_builder.h"
#include "support/locale_scope.h"
#include "ui/qt/update_app.h"
#include "window_fixture.h"

namespace {

class QtTextsTest : public WindowTest {
protected:
    void TearDown() override {
        WindowTest::TearDown();
        qApp->removeTranslator(&m_Translator);
        m_Locale.reset();
    }

    // The interface language, then Qt's translations as the program loads them.
    bool UseLanguage(const char* lang) {
        m_Locale.emplace(nullptr, nullptr, nullptr, lang);
        if (!LoadQtTranslations(m_Translator)) {
            return false;
        }
        qApp->installTranslator(&m_Translator);
        return true;
    }

    // The window's file dialog and, for the image chosen, the confirmation box, both left with
    // Cancel.
    void ShowFileDialogAndConfirmation() {
        Start(3);
        answerer.ChooseFile(image.Path());
        answerer.Press(QMessageBox::Cancel);
        ASSERT_TRUE(ClickAndFinish());
        ASSERT_EQ(answerer.Seen().size(), 2u);
    }

    QTranslator m_Translator;
    std::optional<LocaleScope> m_Locale;
    TempImageFile image{ImageBytes({PatternSection(105, 64)})};
};

TEST_F(QtTextsTest, ChineseUnderAChineseInterfaceLanguage) {
    ASSERT_TRUE(UseLanguage("zh_CN.UTF-8"))
        << "no qtbase_zh_CN.qm in "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString()
        << " (the package qt6-translations-l10n, which scripts/install-deps installs)";
    ShowFileDialogAndConfirmation();
    const SeenModal& files = answerer.Seen()[0];
    const SeenModal& confirmation = answerer.Seen()[1];
    ASSERT_EQ(files.kind, SeenModal::File);
    EXPECT_TRUE(files.buttonTexts.contains(QStringLiteral("取消"))) << files.buttonTexts.join(", ").toStdString();
    EXPECT_FALSE(files.buttonTexts.contains(QStringLiteral("Cancel")));
    EXPECT_TRUE(confirmation.buttonTexts.contains(QStringLiteral("取消")))
        << confirmation.buttonTexts.join(", ").toStdString();
    EXPECT_FALSE(confirmation.buttonTexts.contains(QStringLiteral("OK")));
}

TEST_F(QtTextsTest, QtsEnglishUnderAnyOtherLanguage) {
    EXPECT_FALSE(UseLanguage("en_US.UTF-8"));
    EXPECT_TRUE(m_Translator.isEmpty());
    ShowFileDialogAndConfirmation();
    EXPECT_TRUE(answerer.Seen()[0].buttonTexts.contains(QStringLiteral("Cancel")));
    EXPECT_TRUE(answerer.Seen()[1].buttonTexts.contains(QStringLiteral("OK")));
}

}  // namespace
