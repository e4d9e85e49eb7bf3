// tolvex-update: the updater's window.
#include "ui/qt/update_app.h"

int main(int argc, char** argv) {
    CUpdateApp app(argc, argv);
    return app.InitInstance();
}
