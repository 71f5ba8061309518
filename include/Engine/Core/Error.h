// The process-wide last-error text: failing functions leave their reason here.
#pragma once

namespace Lumen3D
{

constexpr int LAST_ERROR_SIZE = 1024;

/// The last-error text, always zero-terminated.
extern char g_szError[LAST_ERROR_SIZE];

/// Formats the reason into the last-error text (cut to 1023 bytes) and returns false.
bool SetError(const char* szFormat, ...) __attribute__((format(printf, 1, 2)));

/// Empties the last-error text before an operation that may fail.
void ClearError();

/// The current last-error text.
const char* GetLastErrorText();

} // namespace Lumen3D
