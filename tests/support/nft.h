#pragma once
// Loads nft rules (nft -f -) in the test's own network namespace; true when nft took them.

#include "tests/support/run_program.h"

#include <QString>

inline bool nft(const QString& rules) {
    return runProgram({"nft", "-f", "-"}, rules.toUtf8()).exitCode == 0;
}
