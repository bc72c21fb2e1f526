// pdbtool's audit commands: list the trail, verify it, take its digest, show a record's history and write
// an earlier version back.
#pragma once

#include <QStringList>

namespace pdbtool {

// "pdbtool audit ARGS...": the subcommand (verify, digest, history, restore, or the list when none) with
// its arguments. Returns the exit code; a failed operation throws ToolError.
int audit(const QStringList& args);

} // namespace pdbtool
