#pragma once
// The users' coin balances, shared by every route that spends coins.

#include "TestService.h"

namespace coins {

// The caller's balance; 0 for a user without an entry in "coins".
int balance(const TestService::Call &c);
// Takes amount coins from the caller (a negative amount gives) and puts the
// movement at the top of their history, newest first, with the reason and
// the time: the history's amounts always add up to the balance.
void spend(const TestService::Call &c, int amount, const QString &reason);

} // namespace coins
