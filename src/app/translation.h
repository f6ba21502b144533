#pragma once
// Qt's own texts (the folder dialog's, the message boxes' buttons) in Turkish,
// like the program's.
#include <QString>

class QCoreApplication;

namespace app {

// Installs Qt's Turkish translation on the application. It is looked for
// beside the executable first (the Windows installation ships qtbase_tr.qm
// there), then in Qt's own translations folder. Returns the file loaded, or
// an empty text when there is none: Qt's texts then stay in English.
QString InstallQtTranslation(QCoreApplication& application);

}  // namespace app
