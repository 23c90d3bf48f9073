/*
 * Builds the Open dialog's filter, keeps the recent-file list, makes paths absolute and words the
 * refusals. The filter is made in two steps: BuildOpenFilter turns a mask of format codes into one
 * string parted by bars, and OpenFilterToQt splits that string into Qt's list. The masks start at
 * zero, so InTraceTypeSet finds no format in them until other code sets them.
 */
#include "app/FileOpening.h"

#include <QDialog>
#include <QFileDialog>
#include <filesystem>
#include <system_error>

#include "app/RegistrySettings.h"
#include "platform/Files.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

uint32_t SupportedTraceTypes = 0;
uint32_t FilterTraceTypes = 0;
uint16_t SupportedWanSubtypes = 0;

// The range test comes first because shifting a 32-bit value by a negative count or by 32 and more
// is undefined. With the mask 0xF5FF65, whose low byte is 0110 0101, code 2 is in the set and code
// 1 is not.
bool InTraceTypeSet(uint32_t set, int code) { return code >= 0 && code < 32 && (set >> code & 1u) != 0; }

namespace {

std::string Extension(TTraceType type, TMediaType media) {
  std::string ext;
  DefaultTraceExtension(type, media, ext);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

bool HasTokenRingExtension(int type) { return type == ttPeek || type == ttHpAdvisorDos || type == ttSnifferDos; }

}  // namespace

QString TooSmallText(const QString& name) { return name + QStringLiteral(" is too small."); }
QString UnknownFormatText(const QString& name) {
  return name + QStringLiteral(" is osbolete, not supported, or not a trace file.");
}
QString UnsupportedInterfaceText(const QString& name) { return name + QStringLiteral(" contains an unsupported interface."); }
QString UnsupportedTopologyText(const QString& name) {
  return name + QStringLiteral(" contains an unsupported analyzer or topology.");
}
QString NoFramesText(const QString& name) { return name + QStringLiteral(" contains no frames."); }

std::string BuildOpenFilter(uint32_t traceTypes) {
  std::string any, entries;
  for (int t = 0; t < kTraceTypeCount; ++t) {
    if (!InTraceTypeSet(traceTypes, t) || t == ttAsciiText) continue;
    const auto type = static_cast<TTraceType>(t);
    std::string patterns = "*." + Extension(type, mtEthernet);
    // Each pattern ends in a semicolon, the last one too; OpenFilterToQt skips the empty part this
    // leaves.
    any += "*." + Extension(type, mtEthernet) + ";";
    if (HasTokenRingExtension(t)) {
      any += "*." + Extension(type, mtTokenRing) + ";";
      patterns += "; *." + Extension(type, mtTokenRing);
    }
    if (t == ttSnoop) {
      any += "*.cap;";
      patterns += "; *.cap";
    }
    entries += "|" + std::string(TraceFormatNames[t]) + " (" + patterns + ")|" + patterns;
  }
  return "Any Trace File|" + any + entries + "|Any File (*.*)|*.*";
}

QStringList OpenFilterToQt(const std::string& filter) {
  const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
  QStringList result;
  // Parts come in pairs, so a description left without patterns is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    // Qt reads the patterns from the last parentheses: drop the ones the
    // description carries and give them in Qt's form.
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QStringLiteral(" ("));
      if (open >= 0) description.truncate(open);
    }
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");  // also names without a dot
      if (pattern.isEmpty()) continue;
      for (const QString& p : {pattern.toLower(), pattern.toUpper()})
        if (!patterns.contains(p)) patterns << p;
    }
    result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

void MRUUpdateList(std::vector<std::string>& recentFiles, const std::string& fileName) {
  std::erase(recentFiles, fileName);
  // One less than the limit leaves room for the new front entry. A shorter list is padded with
  // empty strings, so readers must expect blanks.
  recentFiles.resize(kRecentFileCount - 1);
  recentFiles.insert(recentFiles.begin(), fileName);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  // The file need not exist. From /home/u/b, "../a/x.enc" gives /home/u/a/x.enc; on an error the
  // path comes back as given.
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

TOpenDialogRun RunOpenDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };
