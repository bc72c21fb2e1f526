// The server's notices of exam changes, inside the engine: the trigger that sends them in the writing
// transaction (so that only committed changes are told), its installation on a practice made before it,
// and whether a notice came from a connection of this process.
#pragma once

#include "pdb/schema.h"

#include <string>

namespace pdb::engine {

// The trigger function and trigger of the exams file's table (CREATE OR REPLACE: may run again); empty
// for every other file. Part of the statements that make a file's table.
std::string changeNoticeSql(const FileDef& file);

// An SQL condition that holds when the practice's exams table has its trigger, or when there is no exams
// table (nothing to install).
std::string changeNoticesReadySql();

// One statement that installs the trigger where the exams table lacks it and does nothing otherwise (so
// it takes no lock on a table that has it).
std::string installChangeNoticesSql();

// Whether `pid` is the server process of a connection this process has open (kept by the client library
// binding, pg_client.cpp). 0 never is.
bool isOwnServerProcess(int pid);

} // namespace pdb::engine
