// What the PDB_* layer (engine.cpp) tells the library's other files about its state: the reasons of the
// last failures, which the administration calls (practice_db.h) hand on.
#pragma once

#include <cstdint>
#include <string>

namespace pdb::engine {

// The reason the last PDB_InitDataBase of this process gave an answer other than 1; empty after success.
std::string lastInitErrorText();
// The storage's own text of the session's last storage failure (error 20, 22, 23); empty when there was
// none or there is no such session.
std::string lastStorageErrorOf(uint16_t session);

} // namespace pdb::engine
