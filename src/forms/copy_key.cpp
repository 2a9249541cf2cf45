/*
 * Reduces a path to a short key by folding case, splitting it into steps, resolving dots and
 * hashing the rejoined text with SHA-256.
 */
#include "forms/copy_key.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace forms {

std::string copy_key(std::string_view absolute_path) {
  const QString path = QString::fromUtf8(absolute_path.data(), static_cast<qsizetype>(absolute_path.size()));
  QStringList steps;
  for (const QString& step : path.toCaseFolded().split(QRegularExpression(R"([\\/])"), Qt::SkipEmptyParts)) {
    if (step == u".") continue;
    if (step == u"..") {
      // The first step stays: C:\a\..\..\b becomes c:\b.
      if (steps.size() > 1) steps.removeLast();  // never above the drive
      continue;
    }
    steps.append(step);
  }
  // A share's path (\\server\share) stays apart from a drive's.
  const QString prefix =
      path.startsWith(u"\\\\") || path.startsWith(u"//") ? QStringLiteral("\\\\") : QString();
  // Sixteen hexadecimal digits keep the first 64 bits of the digest.
  const QByteArray digest =
      QCryptographicHash::hash((prefix + steps.join(u'\\')).toUtf8(), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return "nabelo-" + digest.toStdString();
}

}  // namespace forms
