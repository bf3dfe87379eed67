#pragma once
// The users' coin balances, shared by every route that spends coins.

#include "TestService.h"

namespace coins {

// The caller's balance; 0 for a user without an entry in "coins".
int balance(const TestService::Call &c);
void setBalance(const TestService::Call &c, int value);

} // namespace coins
