// tolvex-update: the updater's window.
#include "ui/qt/update_app.h"

int main(int argc, char** argv) {
    if (const std::optional<int> status = AnswerUpdateAppWithoutWindow(argc, argv)) {
        return *status;
    }
    // QApplication keeps a reference to argc, which as main's parameter outlives app.
    CUpdateApp app(argc, argv);
    return app.InitInstance();
}
