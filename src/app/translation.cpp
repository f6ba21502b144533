#include "app/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

QString InstallQtTranslation(QCoreApplication& application) {
  // The operator's language whatever the machine's locale says: dialogs
  // follow the default locale for their dates and sizes too.
  QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
  for (const QString& folder :
       {QCoreApplication::applicationDirPath(), QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    auto* translator = new QTranslator(&application);
    if (translator->load(QStringLiteral("qtbase_tr"), folder) && QCoreApplication::installTranslator(translator))
      return translator->filePath();
    delete translator;
  }
  return QString();
}

}  // namespace app
