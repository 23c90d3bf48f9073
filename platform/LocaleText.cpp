#include "platform/LocaleText.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTime>

#include <cstdlib>

namespace {

// The environment is read again on every call, so a changed one is seen;
// Qt's system locale reads it once, at start.
QLocale TimeLocale() { return QLocale(QString::fromStdString(TimeLocaleName())); }

}  // namespace

std::string TimeLocaleName() {
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::string LongDateFormat() { return TimeLocale().dateFormat(QLocale::LongFormat).toStdString(); }

std::string ShortTimeFormat() { return TimeLocale().timeFormat(QLocale::ShortFormat).toStdString(); }

std::string FormatDateTime(const std::string& picture, const TDateTimeFields& t) {
  // The fields are already local: taken as UTC, Qt shifts none of them.
  const QDateTime when(QDate(t.Year, t.Month, t.Day), QTime(t.Hour, t.Minute, t.Second), Qt::UTC);
  return TimeLocale().toString(when, QString::fromStdString(picture)).toStdString();
}
