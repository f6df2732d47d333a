#pragma once

#include <QString>
#include <string>

namespace Korvat {

// Makes sure a core application runs its event loop, on a thread of its own
// when the host application has none. The thread is started once per process
// and reused by every later call.
bool InitializeQt();
bool IsQtInitialized();

// UTF-8 conversions, each up to the first zero character.
QString ToQtString(const std::string& text);
std::string ToStdString(const QString& text);

}  // namespace Korvat
